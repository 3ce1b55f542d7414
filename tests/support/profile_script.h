// A small script language for the profile functions, run alike through kernel32 (under Wine)
// and through our stand-ins, so that the two sets of answers can be compared line by line.
//
// One step per line, fields separated by one space. A text field is "-" for a null pointer, or
// "x" followed by its bytes in hexadecimal ("x" alone is the empty text).
//
//   file TEXT                     the next case file: a new file holding those bytes, or, for
//                                 "-", a name where no file is
//   get SECTION KEY DEFAULT SIZE  GetPrivateProfileStringA on the case file; prints the count
//                                 and the buffer up to the last byte the call wrote
//   put SECTION KEY TEXT          WritePrivateProfileStringA on the case file; prints 1 when
//                                 it reported success, else 0
//   bytes                         prints the case file's bytes, or "-" when it does not exist
//
// Each case file has a name of its own ("case<N>.ini"), since Wine keeps the files it read
// in memory and knows a changed one only by its time, which a quick rewrite may not move.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/private_profile/private_profile.h"

namespace kelvane::profile_script {

// A text field: "-" for nothing, else "x" and the bytes in hexadecimal.
inline std::string Field(const std::optional<std::string>& text) {
  if (!text) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string field = "x";
  for (const char c : *text) {
    field += kDigits[static_cast<unsigned char>(c) >> 4];
    field += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return field;
}

inline std::optional<std::string> Parse(const std::string& field) {
  if (field.empty() || field[0] != 'x') return std::nullopt;
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string text;
  for (size_t i = 1; i + 1 < field.size(); i += 2) {
    text += static_cast<char>(digit(field[i]) * 16 + digit(field[i + 1]));
  }
  return text;
}

inline const char* Pointer(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// Runs a script on case files in folder, whose name ends with the platform's separator.
// Returns one line of output per "get", "put" and "bytes" step.
inline std::string Run(std::istream& script, const std::string& folder) {
  std::ostringstream out;
  std::string path;
  int serial = 0;
  for (std::string line; std::getline(script, line);) {
    std::istringstream words(line);
    std::string step;
    words >> step;
    if (step == "file") {
      std::string bytes;
      words >> bytes;
      path = folder + "case" + std::to_string(++serial) + ".ini";
      std::remove(path.c_str());
      if (const auto text = Parse(bytes)) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *text;
      }
    } else if (step == "get") {
      std::string section, key, deflt;
      uint32_t size = 0;
      words >> section >> key >> deflt >> size;
      const auto s = Parse(section), k = Parse(key), d = Parse(deflt);
      // A marker byte shows every byte the call wrote and none it left alone.
      std::string buffer(size + 4, '\x7F');
      const uint32_t count = GetPrivateProfileStringA(Pointer(s), Pointer(k), Pointer(d),
                                                      buffer.data(), size, path.c_str());
      const size_t written = buffer.find_last_not_of('\x7F');
      buffer.resize(written == std::string::npos ? 0 : written + 1);
      out << count << ' ' << Field(buffer) << '\n';
    } else if (step == "put") {
      std::string section, key, text;
      words >> section >> key >> text;
      const auto s = Parse(section), k = Parse(key), t = Parse(text);
      out << (WritePrivateProfileStringA(Pointer(s), Pointer(k), Pointer(t), path.c_str()) != 0 ? 1
                                                                                                : 0)
          << '\n';
    } else if (step == "bytes") {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        out << "-\n";
      } else {
        out << Field(std::string(std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()))
            << '\n';
      }
    }
  }
  return out.str();
}

}  // namespace kelvane::profile_script
