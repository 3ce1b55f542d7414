// The encodings of a profile file's text: its own bytes, or UTF-16LE after a byte-order mark,
// which the profile text engine reads and edits as UTF-8 and writes back as it found it.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

// The file's text as its lines are read: the bytes themselves, or for a UTF-16LE file the
// text after the byte-order mark in UTF-8.
struct ProfileText {
  std::string body;
  bool utf16 = false;
  std::string tail;  // the odd last byte of a UTF-16 file, given back as it was
};

// A file's bytes as text. A lone surrogate is kept in the three-byte form of UTF-8, so that
// the file reads back whole.
ProfileText DecodeProfileText(std::string_view file);

// The text that the reads walk: the file's own bytes, or for a UTF-16LE file its text in
// UTF-8, kept in `decoded`. Most files are single bytes and are walked without a copy.
std::string_view ReadableProfileText(std::string_view file, std::string& decoded);

// The bytes of a text in the encoding that it was read from. Bytes of the body that start no
// valid UTF-8 sequence stand for the code point of the same number, so that any text the
// caller writes can be stored.
std::string EncodeProfileText(const ProfileText& text);

}  // namespace kelvane
