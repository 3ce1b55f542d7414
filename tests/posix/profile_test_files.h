// Helpers of the profile function tests: a temporary folder, whole-file reads and writes,
// and a read that shows every byte the call wrote.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "host/private_profile/private_profile.h"
#include "tests/support/temp_folder.h"

namespace kelvane::profile_test {

namespace fs = std::filesystem;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A UTF-16LE file: the byte-order mark, then each code unit low byte first.
inline std::string Utf16(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

// Calls the read with a buffer filled with a marker byte and gives back the count and the
// bytes up to the first byte left unwritten, so that extra or missing NULs show.
struct Answer {
  uint32_t count;
  std::string bytes;
};

inline Answer Get(const char* section, const char* key, const char* deflt, uint32_t size,
                  const char* path) {
  std::string buffer(size + 4, '\x7F');
  const uint32_t count = GetPrivateProfileStringA(section, key, deflt, buffer.data(), size, path);
  buffer.resize(buffer.find_last_not_of('\x7F') + 1);
  return {count, buffer};
}

inline Answer Get(const char* section, const char* key, const char* deflt, uint32_t size,
                  const std::string& path) {
  return Get(section, key, deflt, size, path.c_str());
}

inline const std::string kF1 =
    "[section1]\r\nname1=val1\r\nname2=\"val2\"\r\nname3\r\nname4=a\r\n[section2]\r\n";

}  // namespace kelvane::profile_test
