// Profile text: reads and edits the bytes of an INI-style profile file as Windows does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// Every function here takes the whole file as bytes and never touches a file. A missing
// file is the empty text. The rules are Windows' own:
//
// - Lines end at CR LF, CR or LF. Blanks are space, tab, vertical tab, form feed and Ctrl-Z.
// - A line whose first non-blank character is '[' opens a section. Its name runs to the first
//   ']' or, when there is none, to the line's end; blanks around it are dropped and the rest
//   of the line is ignored. "[]" opens a section named "".
// - A line whose first non-blank character is ';' is a comment. There are no inline comments.
// - Any other line holding '=' is an entry: the key is the text before the first '=', the
//   value the text after it, each without surrounding blanks. Lines without '=' and lines
//   before the first section are part of no section: no name reaches them.
// - A NUL byte ends a section name, a key or a value (after the blanks around the whole
//   text are dropped): the rest of it is not seen. (Ctrl-Z and NUL are read as Wine's kernel32
//   reads them; Windows' own answer there is not known.)
// - Section and key names compare with ASCII letter case ignored. The names that a caller
//   passes lose leading and trailing spaces (spaces only: a tab is part of the name).
// - Only the first section of a name counts, and in it only the first entry of a key.
// - A file that starts with the UTF-16LE byte-order mark (FF FE) is text in UTF-16; its text
//   is handed out and taken in as UTF-8, and edits keep it UTF-16LE. Any other file, one
//   with a UTF-8 or UTF-16BE mark included, is single bytes: a UTF-8 mark is part of line 1.

// The byte-order marks that the rules above name.
inline constexpr std::string_view kUtf16LeByteOrderMark = "\xFF\xFE";
inline constexpr std::string_view kUtf16BeByteOrderMark = "\xFE\xFF";
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Whether the file is text in UTF-16: it starts with the UTF-16LE byte-order mark.
inline bool IsUtf16Profile(std::string_view file) {
  return file.substr(0, kUtf16LeByteOrderMark.size()) == kUtf16LeByteOrderMark;
}

// A value as a read hands it out: one pair of equal outer quote characters (" or ') removed
// when the value starts and ends with it; else the value itself.
std::string_view WithoutOuterQuotes(std::string_view value);

// The value of key in section: blanks around it removed, then one pair of equal outer quote
// characters (" or ') when the value starts and ends with it. Nothing when the section or the
// key is missing; an entry with nothing after '=' gives the empty value.
std::optional<std::string> ProfileValue(std::string_view file, std::string_view section,
                                        std::string_view key);

// The key names of section, in file order, repeated names included. Empty when the section
// is missing or holds no entries.
std::vector<std::string> ProfileKeyNames(std::string_view file, std::string_view section);

// The names of all sections, in file order, repeated names and "" included.
std::vector<std::string> ProfileSectionNames(std::string_view file);

// One line of a profile file's text, as the reads see it: for a check that points at lines.
struct ProfileLine {
  enum class Kind { kBlank, kComment, kHeader, kEntry, kOther };
  int32_t number = 0;  // counted from 1
  Kind kind = Kind::kBlank;
  std::string name;          // a header's section name, an entry's key
  std::string value;         // an entry's value as written: blanks around it removed, quotes kept
  int32_t value_column = 0;  // the byte of the line where an entry's value begins, from 1
};

// Every line of the file's text, in file order, classified by the rules above (a UTF-16LE
// file's in UTF-8). "kOther" is a line that is none of the others: no '=', no '[', no ';'.
std::vector<ProfileLine> ProfileLines(std::string_view file);

// The edits return the file's new bytes. Only the line or lines concerned change; every
// other byte stays as it was. Lines that an edit writes end in CR LF.

// Makes value the value of key in section, written as given (no trimming, quoting or
// escaping). An existing entry keeps its line, its key's spelling and its line end; only the
// text after its '=' changes, and a value equal to the present one (blanks around it
// ignored) changes nothing. A new key goes right after the section's last entry (or its
// header line); a new section goes at the end of the file, after a CR LF when the file is
// not empty and does not end with a line break, with no blank line. The names are written
// without their outer spaces.
std::string SetProfileValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value);

// Removes the line of key from section. No change when the section or key is missing;
// comment lines are never keys.
std::string DeleteProfileKey(std::string_view file, std::string_view section, std::string_view key);

// Removes the section's header line and every line up to the next section, except comment
// lines, which stay where they are. No change when the section is missing.
std::string DeleteProfileSection(std::string_view file, std::string_view section);

// The two profile functions' answers over a file's bytes, as private_profile.h states them.
// AnswerProfileRead fills the caller's buffer as GetPrivateProfileStringA does (a null
// section lists the sections, a null key the section's keys; the buffer's rules) and returns
// its count. EditProfile gives the file's new bytes for WritePrivateProfileStringA's change:
// a null key deletes the section, a null text the key, anything else sets the value; the
// section must not be null.
uint32_t AnswerProfileRead(std::string_view file, const char* section, const char* key,
                           const char* deflt, char* buffer, uint32_t size);
std::string EditProfile(std::string_view file, const char* section, const char* key,
                        const char* text);

}  // namespace kelvane
