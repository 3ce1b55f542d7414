// Profile fuzzing helpers: a second, deliberately naive reading of a profile file that the
// real one is compared with, and the split of a fuzz input into a call and a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::fuzz {

// Ctrl-Z is a blank as well.
inline bool IsProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsProfileBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsProfileBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A name or value read from the file ends at its first NUL, looked for once the blanks
// around the whole text are gone.
inline std::string_view CutAtNul(std::string_view s) {
  const size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// What a name in the file reads as: blanks trimmed, then cut at a NUL.
inline std::string ReadName(std::string_view text) {
  return std::string(CutAtNul(TrimBlanks(text)));
}

// Names passed by a caller lose spaces only.
inline std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// What a reader makes of a value's text: blanks trimmed, cut at a NUL, then one pair of equal
// outer quotes.
inline std::string ReadBack(std::string_view text) {
  text = CutAtNul(TrimBlanks(text));
  if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0]) {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

inline void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of a file: a UTF-16LE file (FF FE first) as UTF-8, a lone surrogate in the
// three-byte form and an odd last byte dropped; any other file as its bytes.
inline std::string FileText(std::string_view file) {
  if (file.size() < 2 || file[0] != '\xFF' || file[1] != '\xFE') return std::string(file);
  std::vector<uint32_t> units;
  for (size_t i = 2; i + 1 < file.size(); i += 2) {
    units.push_back(static_cast<uint8_t>(file[i]) | (static_cast<uint8_t>(file[i + 1]) << 8));
  }
  std::string text;
  for (size_t i = 0; i < units.size(); ++i) {
    const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      PutUtf8(text, 0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      PutUtf8(text, units[i]);
    }
  }
  return text;
}

// Strict UTF-8 without surrogates: the texts that survive a UTF-16 file unchanged.
inline bool IsStrictUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    size_t length = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    if (length == 0 || i + length > s.size()) return false;
    uint32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const uint8_t c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

struct Entry {
  std::string key;
  std::string value;
  bool operator==(const Entry&) const = default;
};

struct Section {
  std::string name;
  std::vector<Entry> entries;
  bool operator==(const Section&) const = default;
};

// Every section of the file in order, each with every entry, duplicates included.
using Model = std::vector<Section>;

inline Model ReadModel(std::string_view file) {
  const std::string text = FileText(file);
  Model model;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = TrimBlanks(std::string_view(text).substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string_view name = line.substr(1, line.find(']') - 1);
      model.push_back({ReadName(name), {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || model.empty()) continue;
    model.back().entries.push_back(
        {ReadName(line.substr(0, equals)), ReadBack(line.substr(equals + 1))});
  }
  return model;
}

// The comment lines of the file, blanks around them removed, in order: no edit removes one.
inline std::vector<std::string> CommentLines(std::string_view file) {
  const std::string text = FileText(file);
  std::vector<std::string> comments;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = TrimBlanks(std::string_view(text).substr(pos, end - pos));
    if (!line.empty() && line[0] == ';') comments.emplace_back(line);
    pos = end + (end < text.size() ? 1 : 0);
  }
  return comments;
}

inline const Section* FindSection(const Model& model, std::string_view name) {
  for (const Section& section : model) {
    if (SameName(section.name, TrimSpaces(name))) return &section;
  }
  return nullptr;
}

inline std::optional<std::string> ModelValue(const Model& model, std::string_view section,
                                             std::string_view key) {
  const Section* found = FindSection(model, section);
  if (found == nullptr) return std::nullopt;
  for (const Entry& entry : found->entries) {
    if (SameName(entry.key, TrimSpaces(key))) return entry.value;
  }
  return std::nullopt;
}

inline std::vector<std::string> ModelKeyNames(const Model& model, std::string_view section) {
  std::vector<std::string> names;
  if (const Section* found = FindSection(model, section)) {
    for (const Entry& entry : found->entries) names.push_back(entry.key);
  }
  return names;
}

inline std::vector<std::string> ModelSectionNames(const Model& model) {
  std::vector<std::string> names;
  for (const Section& section : model) names.push_back(section.name);
  return names;
}

// A fuzz input: a flags byte, two bytes of buffer size (low first), then the section, the
// key and the third text (default or value), each ended by a NUL, then the file's bytes.
// Whatever is missing is 0 or empty.
struct Call {
  uint8_t flags = 0;
  uint32_t size = 0;
  std::string section;
  std::string key;
  std::string text;
  std::string file;
};

inline Call SplitInput(const uint8_t* data, size_t length) {
  const std::string_view input(reinterpret_cast<const char*>(data), length);
  Call call;
  size_t pos = 0;
  if (pos < input.size()) call.flags = static_cast<uint8_t>(input[pos++]);
  if (pos < input.size()) call.size = static_cast<uint8_t>(input[pos++]);
  if (pos < input.size())
    call.size |= static_cast<uint32_t>(static_cast<uint8_t>(input[pos++])) << 8;
  for (std::string* field : {&call.section, &call.key, &call.text}) {
    const size_t end = std::min(input.find('\0', pos), input.size());
    *field = std::string(input.substr(pos, end - pos));
    pos = std::min(end + 1, input.size());
  }
  call.file = std::string(input.substr(pos));
  return call;
}

}  // namespace kelvane::fuzz
