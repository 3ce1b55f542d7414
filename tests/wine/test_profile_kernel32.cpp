// Our profile functions against kernel32's: one table of cases (file bytes and a read, or a
// few writes and the file's bytes afterwards), run natively through our stand-ins and under
// Wine through kernel32 by the probe, with the answers demanded equal.
//
// Wine's kernel32 is not Windows in every detail. Where it is known to answer otherwise than
// Windows, a case carries Windows' answer and the reason, and our stand-ins must give that
// answer; what Wine says there is only shown. A few cases differ by design: this host's
// text is UTF-8 and has no code page to fold letters by; they carry our documented answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/profile_script.h"
#include "tests/support/temp_folder.h"
#include "tests/wine/wine_driver.h"

namespace kelvane {
namespace {

using namespace std::string_literals;
using profile_script::Field;

// An answer that is not Wine's: Windows' where Wine's kernel32 is known to differ from it, or
// ours where this host differs by design. The stand-ins must give it.
struct Expected {
  // The expected bytes must be built with the ""s suffix, as the cases do, because a plain literal
  // would stop at its first embedded NUL and cut the answer short.
  std::string answer;  // in the script's output form, one line per step
  // Shown in the failure message and printed to the log with each run, whether or not the case
  // fails.
  const char* reason;
  bool by_design = false;
};

// One read step: the file's bytes, then one get with these arguments. A null section asks for the
// list of sections and a null key for the list of a section's keys; a null default reads as an
// empty one.
struct ReadCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  const char* deflt;
  // The buffer size handed to the read, in bytes and counting the closing NUL(s); 0 must leave the
  // buffer untouched.
  uint32_t size;
  // Absent: ours must equal whatever Wine's kernel32 answers for the same steps.
  std::optional<Expected> expected = std::nullopt;
};

// One put step. In the cases below, a null text deletes the key, a null key deletes the section, a
// null section makes the write fail, and all three null is the flush call.
struct Write {
  const char* section;
  const char* key;
  // Written as given: the cases expect tabs, line ends and outer spaces in it to reach the file
  // unchanged.
  const char* text;
};

// The file is set up from before, each write runs in order, and then the file's bytes are read
// back as the last line of the answer.
struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // nothing: the file does not exist
  std::vector<Write> writes;
  std::optional<Expected> expected = std::nullopt;
};

// Keeps a null pointer apart from an empty text, so Field can mark an absent name differently from
// "" (the cases test both, e.g. the empty section name versus the section list).
std::optional<std::string> Text(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// The output line of a read that gives count and the buffer bytes.
std::string Read(uint32_t count, const std::string& bytes) {
  // Example: Read(3, "def\0"s) is "3 " followed by the field of the four bytes d, e, f and NUL and
  // a line end. The count comes first as a bare number, which Readable later prints unquoted.
  return std::to_string(count) + " " + Field(bytes) + "\n";
}

// The output lines of writes that all succeed, then the file's bytes (nothing: no file).
std::string Wrote(size_t writes, const std::optional<std::string>& after) {
  // One "1" line per write stands for a write that succeeded; Wrote(2, x) gives "1\n1\n" and then
  // x's field, three lines in all, which is LinesOf's count for a case of two writes.
  std::string out;
  for (size_t i = 0; i < writes; ++i) out += "1\n";
  // A nullopt after is encoded by Field the same way as a before of nullopt, so "no file" and
  // "empty file" give different lines.
  return out + Field(after) + "\n";
}

// The base fixture: a quoted value, a line without '=' and a section without keys.
const std::string kF1 =
    "[section1]\r\nname1=val1\r\nname2=\"val2\"\r\nname3\r\nname4=a\r\n[section2]\r\n";

// Swaps each CR LF pair for end; after a replacement the search resumes just past the inserted
// text, so it never matches inside it. Example: "a\r\nb" with "\n" gives "a\nb", and the next
// search starts one byte on.
std::string WithLineEnds(std::string file, const std::string& end) {
  for (size_t at = 0; (at = file.find("\r\n", at)) != std::string::npos; at += end.size()) {
    file.replace(at, 2, end);
  }
  return file;
}

// The read table. A case with an Expected carries Windows' answer (or ours, by design) where
// Wine's kernel32 is known to differ; every other case is held to Wine's answer.
std::vector<ReadCase> ReadCases() {
  // The base fixture again with CR-only and LF-only line ends, to show that line-end style does
  // not change any lookup.
  const std::string f1_cr = WithLineEnds(kF1, "\r");
  const std::string f1_lf = WithLineEnds(kF1, "\n");
  // Four sections for the cut-list cases: blanks inside the first header's brackets are dropped,
  // so the full section list is section1, section2, section3 and K, each with its NUL plus the
  // closing NUL, 9+9+9+2+1 = 30 bytes.
  const std::string lists = "[ section1 ]\r\n[section2]\r\n[section3]\r\n[K]\r\nab=1\r\n";
  // 300 bytes is longer than the 255-byte buffers used below, while its first 254 bytes plus the
  // NUL fill one exactly.
  const std::string long_value(300, 'v');
  // Reasons shared by several cases, so the log groups each known difference under one text.
  const char* kFirstBracket = "Windows ends a section name at the first ']'; Wine at the last";
  const char* kNoBracket =
      "Windows takes a '[' line without ']' as a header; Wine takes it as a line of the section";
  const char* kCutList = "Windows closes a cut list with two NULs; Wine's A function writes one";
  const char* kComment = "Windows never reads a ';' line as an entry; Wine finds it by its name";
  // Fields in order: what, file, section, key, default, size and, where given, the Expected.
  // Worked cut: section1's keys are name1, name2 and name4 (name3 has no '='), 19 bytes as a list;
  // with 16 bytes the list keeps 14 bytes and two NULs, and counts 14, the size less 2.
  std::vector<ReadCase> cases = {
      {"a plain lookup", kF1, "section1", "name1", "default", 260},
      {"a plain lookup, CR line ends", f1_cr, "section1", "name1", "default", 260},
      {"a plain lookup, LF line ends", f1_lf, "section1", "name1", "default", 260},
      {"a key matches in any letter case", kF1, "section1", "NaMe1", "default", 260},
      {"a section matches in any letter case", kF1, "SECTION1", "name1", "default", 260},
      {"the quotes around a value are dropped", kF1, "section1", "name2", "default", 260},
      {"the quotes around a value are dropped, CR line ends", f1_cr, "section1", "name2", "default",
       260},
      {"a value of one letter", kF1, "section1", "name4", "default", 260},
      {"a missing key gives the default", kF1, "section1", "notakey", "default", 260},
      {"a missing section gives the default", kF1, "notasection", "name1", "default", 260},
      {"a buffer of size 0 is left untouched", kF1, "section1", "name1", "default", 0},
      {"a value too long is cut to size - 1", kF1, "section1", "name1", "default", 4},
      {"a value that just fits is not cut", kF1, "section1", "name1", "default", 5},
      {"a buffer of one byte gets only the NUL", kF1, "section1", "name4", "default", 1},
      {"the key list leaves out a line without '='", kF1, "section1", nullptr, "default", 260},
      {"the key list leaves out a line without '=', CR line ends", f1_cr, "section1", nullptr,
       "default", 260},
      {"a cut key list ends in two NULs", kF1, "section1", nullptr, "default", 16,
       Expected{Read(14, "name1\0name2\0na\0\0"s), kCutList}},
      {"the section list ignores key and default", kF1, nullptr, "name1", "default", 260},
      {"the section list, LF line ends", f1_lf, nullptr, nullptr, nullptr, 260},
      {"a cut section list ends in two NULs", kF1, nullptr, "name1", "default", 16,
       Expected{Read(14, "section1\0secti\0\0"s), kCutList}},
      {"the empty section name finds nothing", kF1, "", "name1", "default", 260},
      {"no default reads as an empty one", kF1, "", "name1", nullptr, 260},
      {"the default loses its trailing spaces", kF1, "", "name1", "default  ", 260},
      {"the default keeps its inner space", kF1, "", "name1", "one two  ", 260},
      {"the empty key name finds nothing", kF1, "section1", "", "default", 260},
      {"the empty key name without default gives an empty text", kF1, "section1", "", nullptr, 260},
      {"a missing key in a section without keys, empty default", kF1, "section2", "DoesntExist", "",
       260},
      {"the key list of a missing section is the default", kF1, "nosuch", nullptr, "default", 260},
      {"the key list of a section without keys is one NUL", kF1, "section2", nullptr, nullptr, 260},
      {"a section list with room to spare", lists, nullptr, nullptr, "def", 31},
      {"a section list that just fits still counts as cut", lists, nullptr, nullptr, "def", 30,
       Expected{Read(28, "section1\0section2\0section3\0K\0\0"s), kCutList}},
      {"a section list cut inside its last name", lists, nullptr, nullptr, "def", 29,
       Expected{Read(27, "section1\0section2\0section3\0\0\0"s), kCutList}},
      {"a section list cut after its first name", lists, nullptr, nullptr, "def", 11,
       Expected{Read(9, "section1\0\0\0"s), kCutList}},
      {"a key list cut to nothing counts 0", lists, "K", nullptr, "def", 2,
       Expected{Read(0, "\0\0"s),
                "Windows gives 0 when nothing of a cut list is left; Wine falls back to the "
                "default"}},
      {"a key list that just fits still counts as cut", lists, "K", nullptr, "def", 4,
       Expected{Read(2, "ab\0\0"s), kCutList}},
      {"the section list of an empty file, buffer of 10", "", nullptr, nullptr, "def", 10},
      {"spaces around key and value are dropped", "[S]\r\n k = v \r\n", "S", "k", "def", 260},
      {"tabs around key and value are dropped", "[S]\r\n\tk\t=\tv\t\r\n", "S", "k", "def", 260},
      {"a tab and a vertical tab around the value are dropped", "[S]\r\nk=\tv\v\r\n", "S", "k",
       "def", 260},
      {"blanks inside a value are kept", "[S]\r\nk=a  b\r\n", "S", "k", "def", 260},
      {"form feeds around key and value are dropped", "[S]\r\n\fk\f=\fv\f\r\n", "S", "k", "def",
       260},
      {"Ctrl-Z around key and value is dropped", "[S]\r\nk=\x1Av\x1A\r\n", "S", "k", "def", 260},
      {"a Ctrl-Z before the key is dropped", "[S]\r\n\x1Ak=v\r\n", "S", "k", "def", 260},
      {"a no-break space (0xA0) around the value", "[S]\r\nk=\xA0v\xA0\r\n", "S", "k", "def", 260},
      {"a no-break space (0xA0) before the key", "[S]\r\n\xA0k=v\r\n", "S", "k", "def", 260},
      {"a NUL inside quotes ends the value", "[S]\r\nk=\"a \0b\"\r\n"s, "S", "k", "def", 260},
      {"a NUL inside the key", "[S]\r\nk\0x=v\r\n"s, "S", "k", "def", 260},
      {"a NUL inside the section name", "[S\0x]\r\nk=v\r\n"s, "S", "k", "def", 260},
      {"a NUL inside the value", "[S]\r\nk=a\0b\r\nn=2\r\n"s, "S", "k", "def", 260},
      {"the key after a value with a NUL", "[S]\r\nk=a\0b\r\nn=2\r\n"s, "S", "n", "def", 260},
      {"the key list after a value with a NUL", "[S]\r\nk=a\0b\r\nn=2\r\n"s, "S", nullptr, "def",
       260},
      {"a value of blanks only is empty, not missing", "[S]\r\nk=   \r\n", "S", "k", "def", 260},
      {"blanks and empty lines before the header are skipped", " \t\v\r\n[S]\r\nk=v\r\n", "S", "k",
       "def", 260},
      {"blanks inside the header's brackets are dropped", "[ S\t]\r\nk=v\r\n", "S", "k", "def",
       260},
      {"spaces around the names asked for are dropped", "[S]\r\nk=v\r\n", "  S  ", "  k  ", "def",
       260},
      {"a tab before the section asked for is kept", "[S]\r\nk=v\r\n", "\tS", "k", "def", 260,
       Expected{Read(3, "def\0"s), "Windows trims only spaces from the names asked for"}},
      {"a tab after the key asked for is kept", "[S]\r\nk=v\r\n", "S", "k\t", "def", 260,
       Expected{Read(3, "def\0"s), "Windows trims only spaces from the names asked for"}},
      {"a space inside a key is part of it", "[S]\r\nkey name=v\r\n", "S", "key name", "def", 260},
      {"double quotes keep the blanks inside", "[S]\r\nk=  \"  v  \"  \r\n", "S", "k", "def", 260},
      {"single quotes keep the blanks inside", "[S]\r\nk=  '  v  '  \r\n", "S", "k", "def", 260},
      {"unlike quotes at the two ends are kept", "[S]\r\nk=\"v'\r\n", "S", "k", "def", 260},
      {"only the outer pair of quotes is dropped", "[S]\r\nk='\"v\"'\r\n", "S", "k", "def", 260},
      {"a single quote first and a double last are kept", "[S]\r\nk='\"v'\"\r\n", "S", "k", "def",
       260},
      {"a pair of quotes alone is an empty value", "[S]\r\nk=\"\"\r\n", "S", "k", "def", 260},
      {"a lone quote is kept", "[S]\r\nk=\"\r\n", "S", "k", "def", 260},
      {"quotes not at the very end are kept", "[S]\r\nk=\"a\" ;c\r\n", "S", "k", "def", 260},
      {"quotes in names are part of the names", "[\"S\"]\r\n'k'=v\r\n", "\"S\"", "'k'", "def", 260},
      {"quoted names are not found without their quotes", "[\"S\"]\r\n'k'=v\r\n", "S", "k", "def",
       260},
      {"a quoted value that just fits comes whole", "[S]\r\nk=\"ABC\"\r\n", "S", "k", "def", 4,
       Expected{Read(3, "ABC\0"s), "Windows copies a quoted value that just fits whole"}},
      {"a quoted value cut to one character", "[S]\r\nk=\"ABC\"\r\n", "S", "k", "def", 2},
      {"a quoted value with room to spare", "[S]\r\nk=\"ABC\"\r\n", "S", "k", "def", 5},
      {"the default keeps its quotes", kF1, "section1", "zz", "\"d\"", 260,
       Expected{Read(3, "\"d\"\0"s), "Windows copies the default as it stands"}},
      {"a turn command with a quoted program path",
       "[Turns]\r\n1=\"C:\\Tools\\r.exe\" \"$AUTOSAVE\"\r\n", "Turns", "1", "", 255},
      {"a ';' line is a comment, not a key named ';k'", "[S]\r\n;k=v\r\n", "S", ";k", "def", 260,
       Expected{Read(3, "def\0"s), kComment}},
      {"a commented-out key is not found", "[S]\r\n;k=v\r\n", "S", "k", "def", 260},
      {"a ';' after a vertical tab still starts a comment", "[S]\r\n\v;k=v\r\n", "S", "k", "def",
       260},
      {"comments are left out of the key list", "[S]\r\n;k=v\r\nk2=v2\r\n", "S", nullptr, "def",
       1000},
      {"'#' starts no comment", "[S]\r\n#k=v\r\n", "S", "#k", "def", 260},
      {"a ';' after a value is part of the value", "[S]\r\npepsi=diet   ;gag\r\n", "S", "pepsi",
       "def", 260},
      {"a value may start with ';'", "[S]\r\nk=;x\r\n", "S", "k", "def", 260},
      {"a key may hold a ';'", "[S]\r\nkey ;x=v\r\n", "S", "key ;x", "def", 260},
      {"a section name may start with ';'", "[;S]\r\nk=v\r\n", ";S", "k", "def", 260},
      {"text after ']' on a header line is ignored", "[S]k=v\r\n", "S", "k", "def", 260},
      {"lines before the first section are out of reach", "k=v\r\n[S]\r\nk2=v2\r\n", "", "k", "def",
       260,
       Expected{Read(3, "def\0"s),
                "on Windows no name reaches the lines before the first section"}},
      {"'[]' is the section with the empty name",
       "\r\nkey=val_no_section\r\n[]\r\nkey=val_e_section\r\n[s]\r\n=val_no_key\r\n", "", "key", "",
       100,
       Expected{Read(13, "val_e_section\0"s),
                "Windows reads '[]' as the section \"\"; Wine gives it the lines before the "
                "first section"}},
      {"'=value' is the key with the empty name", "[s]\r\n=val_no_key\r\n", "s", "", "", 100},
      {"a leading '[]' is read with the empty section name", "[]\r\nk=v\r\n", "", "k", nullptr, 260,
       Expected{Read(1, "v\0"s), "Windows reads '[]' as the section \"\""}},
      {"a key with nothing after '=' is empty, not missing", "[S]\r\nname2=\r\n", "S", "name2",
       "def", 260},
      {"a line without '=' is no key", "[S]\r\nname3\r\n", "S", "name3", "def", 260},
      {"a value is split off at the first '='", "[S]\r\nk=a=b\r\n", "S", "k", "def", 260},
      {"blank lines and lines of blanks are skipped", "\r\n[S]\r\n   \r\n\r\nk=v\r\n", "S", "k",
       "def", 260},
      {"a header without ']' ends at the line end", "[S   \r\nk=v\r\n", "S", "k", "def", 260,
       Expected{Read(1, "v\0"s), kNoBracket}},
      {"a line without '[' is no header", "S]\r\nk=v\r\n", "S", "k", "def", 260},
      {"a second '[' is part of the section name", "[[sec]\r\nk=v\r\n", "[sec", "k", "def", 260},
      {"a section name ends at the first ']'", "[sec]whoops]\r\nk=v\r\n", "sec", "k", "def", 260,
       Expected{Read(1, "v\0"s), kFirstBracket}},
      {"the name up to the last ']' is no section", "[sec]whoops]\r\nk=v\r\n", "sec]whoops", "k",
       "def", 260, Expected{Read(3, "def\0"s), kFirstBracket}},
      {"a second bracketed name on the header line is ignored", "[sec][sec2]]\r\nk=v\r\n", "sec2",
       "k", "def", 260},
      {"a '[' line without ']' opens a section", "[S]\r\n[weird=1\r\nk=v\r\n", "weird=1", "k",
       "def", 260, Expected{Read(1, "v\0"s), kNoBracket}},
      {"a '[' line without ']' ends the section before it", "[S]\r\n[weird=1\r\nk=v\r\n", "S", "k",
       "def", 260, Expected{Read(3, "def\0"s), kNoBracket}},
      {"of two equal keys the first wins", "[S]\r\nk=v1\r\nk=v2", "S", "k", "def", 260},
      {"the key list shows a repeated key twice", "[S]\r\nk=value\r\nk2=value2\r\nk=value3", "S",
       nullptr, "def", 100},
      {"only the first of two equal sections is searched", "[S]\r\n[S]\r\nk=v", "S", "k", "def",
       260},
      {"the section list shows a repeated section twice", "[A]\r\n[B]\r\n[A]\r\n", nullptr, nullptr,
       "def", 100},
      {"LF line ends", "[Test]\nProfileInt=123\n", "Test", "ProfileInt", "def", 260},
      {"a UTF-8 mark spoils the first header", "\xEF\xBB\xBF[S1]\r\nk1=v1\r\n[S2]\r\nk2=v2\r\n",
       "S1", "k1", "def", 260,
       Expected{Read(3, "def\0"s), "Windows' A functions take a UTF-8 mark as part of line 1"}},
      {"a UTF-8 mark leaves the later sections alone",
       "\xEF\xBB\xBF[S1]\r\nk1=v1\r\n[S2]\r\nk2=v2\r\n", "S2", "k2", "def", 260},
      {"a UTF-8 mark on a line of its own harms nothing", "\xEF\xBB\xBF\r\n[S1]\r\nk1=v1\r\n", "S1",
       "k1", "def", 260},
      {"a UTF-16LE file with its mark is read", "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0"s, "S",
       "k", "def", 260},
      {"UTF-16LE text comes back as UTF-8", "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0"s, "S",
       "k", "def", 260,
       Expected{Read(2, "\xC3\xA9\0"s), "this host's text is UTF-8, Windows' the ANSI code page",
                true}},
      {"a UTF-16BE file is not read", "\xFE\xFF\0[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n"s, "S", "k",
       "def", 260,
       Expected{Read(3, "def\0"s), "Windows does not read UTF-16 with the big-endian mark"}},
      {"UTF-8 bytes without a mark come back unchanged", "[S]\r\nk=Unicode\xE2\x9D\xA4\r\n", "S",
       "k", "def", 260},
      {"an empty file gives the default", "", "S", "k", "def", 260},
      {"an empty file lists no section", "", nullptr, nullptr, "def", 10},
      {"a value of 254 characters, buffer of 255",
       "[Turns]\r\n1=" + long_value.substr(0, 254) + "\r\n", "Turns", "1", "", 255},
      {"a value of 300 characters cut to a buffer of 255", "[Turns]\r\n1=" + long_value + "\r\n",
       "Turns", "1", "", 255},
      {"the key list of a scenario's Turns section",
       "; A scenario\r\n[Turns]\r\n120=tools\\r.exe $AUTOSAVE\r\n250=x \"y\"\r\n", "Turns", nullptr,
       nullptr, 8192},
  };
  // Both sides run these cases in this order, each as its own file step, so an earlier case's file
  // never carries into a later one.
  return cases;
}

// The write table. The first three cases start from no file or an empty one; the adding case
// builds exactly three_apps, which the deleting case then starts from.
std::vector<WriteCase> WriteCases() {
  // Three sections as the adding case below leaves them; the deleting case starts from it.
  const std::string three_apps =
      "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
      "[App3]\r\nkey5=string5\r\n";
  // Reasons shared by several write cases, so the log groups each known difference under one text.
  const char* kInPlace = "Windows edits the file in place; Wine writes it anew from what it parsed";
  const char* kComment = "Windows writes a ';' key as a new comment line each time";
  const char* kTabs =
      "Windows trims only spaces from the names it writes; Wine trims leading tabs too";
  // Fields in order: what, the file before (nullopt: none), the writes and, where given, the
  // Expected. The last three cases are writes that fail, so their answers show the failing status
  // instead of "1" and the file as it stood.
  return {
      {"a write creates a missing file", std::nullopt, {{"App", "key", "string"}}},
      {"an empty value is written as 'key='", std::nullopt, {{"App", "key", ""}}},
      {"new keys go at their section's end, new sections at the file's end",
       "",
       {{"App1", "key1", "string1"},
        {"App1", "key2", "string2"},
        {"App1", "key3", "string3"},
        {"App2", "key4", "string4"},
        {"App3", "key5", "string5"}}},
      {"deleting keys and sections leaves an emptied section in place",
       three_apps,
       {{"App1", "key2", nullptr},
        {"App1", "key2", nullptr},
        {"App1", nullptr, "string1"},
        {"App2", nullptr, nullptr},
        {"App3", "key5", nullptr}}},
      {"new keys keep the order they were written in",
       "",
       {{"S", "z", ""}, {"S", "a", ""}, {"S", "y", ""}, {"S", "b", ""}}},
      {"existing keys keep their places",
       "[S]\r\nb=value\r\na=value\r\n",
       {{"S", "z", ""}, {"S", "b", ""}, {"S", "y", ""}, {"S", "a", ""}}},
      {"the file's spelling of section and key is kept",
       "[SectionName]\r\nTestKey=TestValue",
       {{"SECTIONNAME", "TESTKEY", "TestValue2"}}},
      {"a value is written in the letter case given",
       "[SectionName]\r\nTestKey=TestValue",
       {{"SectionName", "TestKey", "TESTVALUE"}}},
      {"bytes before the first section stay, NULs included",
       "Data \0 before \0 first \0 section"s,
       {{"section1", "key1", "string1"}},
       Expected{Wrote(1, "Data \0 before \0 first \0 section\r\n[section1]\r\nkey1=string1\r\n"s),
                kInPlace}},
      {"after a lone UTF-8 mark a line end comes first",
       "\xEF\xBB\xBF",
       {{"S", "k", "v"}},
       Expected{Wrote(1, "\xEF\xBB\xBF\r\n[S]\r\nk=v\r\n"s),
                "Windows' A functions take a UTF-8 mark as text of line 1"}},
      {"after a UTF-8 mark on the header a write adds a second section",
       "\xEF\xBB\xBF[S]\r\nk=v\r\n",
       {{"S", "k", "new"}},
       Expected{Wrote(1, "\xEF\xBB\xBF[S]\r\nk=v\r\n[S]\r\nk=new\r\n"s),
                "Windows' A functions take a UTF-8 mark as text of line 1"}},
      {"a new key goes after the last key, before comments and blank lines",
       "[A]\r\nk=1\r\n;note\r\n\r\n[B]\r\n",
       {{"A", "n", "2"}},
       Expected{Wrote(1, "[A]\r\nk=1\r\nn=2\r\n;note\r\n\r\n[B]\r\n"s), kInPlace}},
      {"a new key in a section without keys goes after its header",
       "[A]\r\n[B]\r\nx=1\r\n",
       {{"A", "k", "v"}}},
      {"a last line without line end gets one before a new key", "[S]\r\nk=v", {{"S", "n", "x"}}},
      {"an LF file keeps its lines; a new line ends in CR LF",
       "[A]\nk=1\n",
       {{"A", "n", "2"}},
       Expected{Wrote(1, "[A]\nk=1\nn=2\r\n"s), kInPlace}},
      {"an entry keeps its spelling up to '='",
       "[S]\r\n  k  =  old  \r\n",
       {{"S", "k", "new"}},
       Expected{Wrote(1, "[S]\r\n  k  =new\r\n"s), kInPlace}},
      {"of two equal keys only the first is changed", "[S]\r\nk=1\r\nk=2\r\n", {{"S", "k", "9"}}},
      {"deleting a section keeps its comment lines",
       ";comment0\r\n[S]\r\n;comment1\r\n[S2]\r\n;comment2\r\n",
       {{"S", nullptr, ""}, {"S2", nullptr, ""}},
       Expected{Wrote(2, ";comment0\r\n;comment1\r\n;comment2\r\n"s),
                "Windows keeps the comment lines of a deleted section"}},
      {"a comment line is not deleted by its name",
       "[S]\r\n;key=v\r\n",
       {{"S", ";key", nullptr}},
       Expected{Wrote(1, "[S]\r\n;key=v\r\n"s), "Windows deletes no comment line by its name"}},
      {"deleting a section of a missing file leaves an empty file",
       std::nullopt,
       {{"App", nullptr, "string"}},
       Expected{Wrote(1, ""s), "Windows leaves an empty file after a delete in a missing one"}},
      {"deleting a key of a missing file leaves an empty file",
       std::nullopt,
       {{"App", "key", nullptr}},
       Expected{Wrote(1, ""s), "Windows leaves an empty file after a delete in a missing one"}},
      {"deleting what is not there changes nothing",
       "[A]\r\nk=v\r\n",
       {{"Z", nullptr, nullptr}, {"Z", "k", nullptr}, {"A", "x", nullptr}}},
      {"the empty section name is written as '[]'",
       "",
       {{"", "key", "v"}},
       Expected{Wrote(1, "[]\r\nkey=v\r\n"s),
                "Windows writes the section \"\" as '[]'; Wine writes before the first section"}},
      {"the empty key name is written as '=value'", std::nullopt, {{"S", "", ";comment"}}},
      {"names lose their outer spaces, the value is written as given",
       std::nullopt,
       {{" sec ", " key ", " value "}},
       Expected{Wrote(1, "[sec]\r\nkey= value \r\n"s),
                "Windows writes the value verbatim and trims both ends of the names"}},
      {"tabs around a section name are kept",
       std::nullopt,
       {{"\tsec\t", "k", "v"}},
       Expected{Wrote(1, "[\tsec\t]\r\nk=v\r\n"s), kTabs}},
      {"tabs around a key are kept",
       std::nullopt,
       {{"S", "\tkey\t", "v"}},
       Expected{Wrote(1, "[S]\r\n\tkey\t=v\r\n"s), kTabs}},
      {"line ends in a value are written as they are",
       std::nullopt,
       {{"S", "k", "\nvalue\n"}},
       Expected{Wrote(1, "[S]\r\nk=\nvalue\n\r\n"s),
                "Windows writes the value verbatim; Wine drops its leading blanks"}},
      {"a section name with ']' is written as it is", std::nullopt, {{"sec]whoops", "k", "v"}}},
      {"a section name starting with ';' is a real section",
       std::nullopt,
       {{";section", "k", "v"}}},
      {"quotes in names are written as they are", std::nullopt, {{"\"S\"", "'k'", "v"}}},
      {"a ';' key is written as a new comment line each time",
       std::nullopt,
       {{"S", ";key", "v"}, {"S", ";key", "v"}},
       Expected{Wrote(2, "[S]\r\n;key=v\r\n;key=v\r\n"s), kComment}},
      {"new lines go after the last key, comments stay in place",
       ";comment0\r\n[S]\r\n;comment1\r\nb=value\r\n;comment2\r\na=value\r\n",
       {{"S", "z", ""}, {"S", ";x", ""}, {"S", "y", ""}, {"S", "a", ""}, {"S", "b", ""}},
       Expected{Wrote(5,
                      ";comment0\r\n[S]\r\n;comment1\r\nb=\r\n;comment2\r\na=\r\nz=\r\ny=\r\n"
                      ";x=\r\n"s),
                kComment}},
      {"writing the value a key already has changes nothing",
       "[S]\r\nk = v \r\n",
       {{"S", "k", "v"}}},
      {"a turn command added to a scenario's Turns section",
       "; A scenario\r\n[Turns]\r\n120=a.exe\r\n",
       {{"Turns", "250", "b.exe $AUTOSAVE"}}},
      // Writes that fail, and leave the file as it was.
      {"a write without a section fails and makes no file",
       std::nullopt,
       {{nullptr, "key", "string"}}},
      {"a write without a section fails and leaves an empty file empty",
       "",
       {{nullptr, "key", "string"}}},
      {"the flush call fails and changes nothing", "", {{nullptr, nullptr, nullptr}}},
  };
}

// The script text of a read case: a "file" step that sets up the bytes, then one "get" step with
// the four fields and the buffer size, each on its own line.
std::string ScriptOf(const ReadCase& c) {
  return "file " + Field(c.file) + "\nget " + Field(Text(c.section)) + " " + Field(Text(c.key)) +
         " " + Field(Text(c.deflt)) + " " + std::to_string(c.size) + "\n";
}

// The script text of a write case: a "file" step (absent before means no file), one "put" step per
// write, then a "bytes" step.
std::string ScriptOf(const WriteCase& c) {
  std::string script = "file " + Field(c.before) + "\n";
  for (const Write& w : c.writes) {
    script += "put " + Field(Text(w.section)) + " " + Field(Text(w.key)) + " " +
              Field(Text(w.text)) + "\n";
  }
  // Reports the file's bytes after all the writes, so every write case ends in the one line that
  // holds its result.
  return script + "bytes\n";
}

// A read case is counted as giving one output line, its count and buffer; this count has to match
// what the script runner prints, or every later case's lines shift.
size_t LinesOf(const ReadCase&) { return 1; }
// One status line per put, plus the bytes line.
size_t LinesOf(const WriteCase& c) { return c.writes.size() + 1; }

// An answer made readable: each output line with its text fields decoded and escaped.
std::string Readable(const std::string& answer) {
  // Turns an answer into one readable line for failure messages: each output line becomes its
  // words followed by "| ".
  std::string out;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      // Each whitespace-separated word is tried as a field; a word that does not parse, such as a
      // count, is shown as it stands.
      const auto text = profile_script::Parse(word);
      if (!text) {
        out += word + " ";
        continue;
      }
      // A decoded field is shown in double quotes, with backslash and quote escaped so the quoting
      // stays unambiguous.
      out += "\"";
      for (const char c : *text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
          out += std::string("\\") + c;
        } else if (u >= 0x20 && u < 0x7F) {
          out += c;
        } else {
          // "\xNN" takes 4 characters and the NUL, so 8 bytes leave room.
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
          out += escaped;
        }
      }
      out += "\" ";
    }
    out += "| ";
  }
  return out;
}

// The answers of both sides for a whole table, one text per case.
struct Answers {
  // One answer per case, in the table's order, so index i in either vector belongs to cases[i].
  std::vector<std::string> ours;
  std::vector<std::string> wine;
};

template <typename Case>
Answers RunBothSides(const std::vector<Case>& cases) {
  // One script holds every case, so Wine and the probe start only once per table.
  std::string script;
  for (const Case& c : cases) script += ScriptOf(c);

  TempFolder folder;
  std::filesystem::create_directory(folder.PathOf("ours"));
  std::filesystem::create_directory(folder.PathOf("wine"));
  std::istringstream native_script(script);
  // The native side reads the script from memory and works under ours/.
  const std::string ours = profile_script::Run(native_script, folder.PathOf("ours") + "/");
  // The probe runs under Wine and reads the script from a file, so it is written out and both
  // paths are turned into Windows paths for it.
  folder.Write("script", script);
  const std::string wine =
      WineRun(KELVANE_WINDOWS_PROBE, "profile " + Quoted(WindowsPath(folder.PathOf("script"))) +
                                         " " + Quoted(WindowsPath(folder.PathOf("wine")) + "\\"));

  Answers answers;
  // Both outputs are read line by line in step, LinesOf(c) lines per case.
  std::istringstream ours_lines(ours), wine_lines(wine);
  for (const Case& c : cases) {
    std::string a, b;
    for (size_t i = 0; i < LinesOf(c); ++i) {
      std::string line;
      // If one side stops early, its remaining answers come out short or empty, so the mismatch
      // shows at the case where it stopped and every case after it.
      if (std::getline(ours_lines, line)) a += line + "\n";
      if (std::getline(wine_lines, line)) b += line + "\n";
    }
    answers.ours.push_back(a);
    answers.wine.push_back(b);
  }
  return answers;
}

// Our answer must be Wine's, or, where Wine is known to differ, the one the case names.
template <typename Case>
void ExpectSameAnswers(const std::vector<Case>& cases) {
  const Answers answers = RunBothSides(cases);
  // The Wine vector holds one entry per case, so an empty last entry means the probe's output ran
  // out before the table's end, for instance when it failed to start or stopped partway.
  ASSERT_FALSE(answers.wine.empty() || answers.wine.back().empty()) << "the probe answered nothing";
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A case with an Expected is held to that answer, not to Wine's; Wine's answer is still shown
    // beside it.
    if (const auto& expected = c.expected) {
      EXPECT_EQ(answers.ours[i], expected->answer)
          << c.what << " (" << expected->reason << ")\n  ours:     " << Readable(answers.ours[i])
          << "\n  expected: " << Readable(expected->answer)
          << "\n  Wine:     " << Readable(answers.wine[i]);
      // The log shows where this Wine differs from Windows, and where it no longer does.
      const char* note = expected->by_design                   ? "By design"
                         : answers.wine[i] == expected->answer ? "Wine now answers as Windows"
                                                               : "Wine differs from Windows";
      // Printed for every case with an Expected, pass or fail, so each run's log lists all the
      // known differences.
      std::printf("%s, %s: %s\n", note, c.what, expected->reason);
    } else {
      // With no Expected, Wine's kernel32 is the reference and ours must match it byte for byte,
      // count included.
      EXPECT_EQ(answers.ours[i], answers.wine[i])
          << c.what << "\n  ours: " << Readable(answers.ours[i])
          << "\n  Wine: " << Readable(answers.wine[i]);
    }
  }
}

// Each read case compares the count the read returns and the buffer bytes it leaves.
TEST(ProfileAgainstKernel32, ReadsGiveTheSameCountAndBuffer) { ExpectSameAnswers(ReadCases()); }

// Each write case compares each write's status and the file's bytes after the last write.
TEST(ProfileAgainstKernel32, WritesLeaveTheSameFile) { ExpectSameAnswers(WriteCases()); }

}  // namespace
}  // namespace kelvane
