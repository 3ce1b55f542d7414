// The encodings of a profile file's text.
#include "profile/text/profile_encoding.h"

#include <cstddef>
#include <cstdint>

#include "host/runtime/utf8.h"
#include "profile/text/profile_text.h"

namespace kelvane {
namespace {

// Reads one code point of UTF-8 at pos. Bytes that start no valid sequence stand for the
// code point of the same number, so that any text the caller writes can be stored.
uint32_t NextCodePoint(std::string_view s, size_t& pos) {
  const uint8_t lead = static_cast<uint8_t>(s[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t length = 0;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
  }
  uint32_t cp = lead & (0x7F >> length);
  bool valid = length != 0 && pos + length <= s.size();
  for (size_t i = 1; valid && i < length; ++i) {
    const uint8_t next = static_cast<uint8_t>(s[pos + i]);
    valid = (next & 0xC0) == 0x80;
    cp = (cp << 6) | (next & 0x3F);
  }
  valid =
      valid && !(length == 3 && cp < 0x800) && !(length == 4 && (cp < 0x10000 || cp > 0x10FFFF));
  if (!valid) {
    ++pos;
    return lead;
  }
  pos += length;
  return cp;
}

}  // namespace

ProfileText DecodeProfileText(std::string_view file) {
  ProfileText text;
  if (!IsUtf16Profile(file)) {
    text.body = std::string(file);
    return text;
  }
  text.utf16 = true;
  const std::string_view units = file.substr(2, (file.size() - 2) & ~size_t{1});
  if (units.size() + 2 < file.size()) text.tail = std::string(file.substr(file.size() - 1));
  auto unit = [&](size_t i) -> uint32_t {
    return static_cast<uint8_t>(units[2 * i]) | (static_cast<uint8_t>(units[2 * i + 1]) << 8);
  };
  const size_t count = units.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < count && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    // A lone surrogate is kept in the three-byte form, so that the file reads back whole.
    text.body += EncodeUtf8(static_cast<char32_t>(u));
  }
  return text;
}

std::string_view ReadableProfileText(std::string_view file, std::string& decoded) {
  if (!IsUtf16Profile(file)) return file;
  decoded = DecodeProfileText(file).body;
  return decoded;
}

std::string EncodeProfileText(const ProfileText& text) {
  if (!text.utf16) return text.body;
  std::string out(kUtf16LeByteOrderMark);
  auto put = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t pos = 0; pos < text.body.size();) {
    const uint32_t cp = NextCodePoint(text.body, pos);
    if (cp < 0x10000) {
      put(cp);
    } else {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out + text.tail;
}

}  // namespace kelvane
