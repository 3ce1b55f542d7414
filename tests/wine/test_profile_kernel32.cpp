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
  std::string answer;  // in the script's output form, one line per step
  const char* reason;
  bool by_design = false;
};

struct ReadCase {
  const char* id;
  std::string file;
  const char* section;
  const char* key;
  const char* deflt;
  uint32_t size;
  std::optional<Expected> expected = std::nullopt;
};

struct Write {
  const char* section;
  const char* key;
  const char* text;
};

struct WriteCase {
  const char* id;
  std::optional<std::string> before;  // nothing: the file does not exist
  std::vector<Write> writes;
  std::optional<Expected> expected = std::nullopt;
};

std::optional<std::string> Text(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// The output line of a read that gives count and the buffer bytes.
std::string Read(uint32_t count, const std::string& bytes) {
  return std::to_string(count) + " " + Field(bytes) + "\n";
}

// The output lines of writes that all succeed, then the file's bytes (nothing: no file).
std::string Wrote(size_t writes, const std::optional<std::string>& after) {
  std::string out;
  for (size_t i = 0; i < writes; ++i) out += "1\n";
  return out + Field(after) + "\n";
}

const std::string kF1 =
    "[section1]\r\nname1=val1\r\nname2=\"val2\"\r\nname3\r\nname4=a\r\n[section2]\r\n";

std::string WithLineEnds(std::string file, const std::string& end) {
  for (size_t at = 0; (at = file.find("\r\n", at)) != std::string::npos; at += end.size()) {
    file.replace(at, 2, end);
  }
  return file;
}

std::vector<ReadCase> ReadCases() {
  const std::string f1_cr = WithLineEnds(kF1, "\r");
  const std::string f1_lf = WithLineEnds(kF1, "\n");
  const std::string lists = "[ section1 ]\r\n[section2]\r\n[section3]\r\n[K]\r\nab=1\r\n";
  const std::string long_value(300, 'v');
  const char* kFirstBracket = "Windows ends a section name at the first ']'; Wine at the last";
  const char* kNoBracket =
      "Windows takes a '[' line without ']' as a header; Wine takes it as a line of the section";
  const char* kCutList = "Windows closes a cut list with two NULs; Wine's A function writes one";
  const char* kComment = "Windows never reads a ';' line as an entry; Wine finds it by its name";
  std::vector<ReadCase> cases = {
      {"R01", kF1, "section1", "name1", "default", 260},
      {"R01 CR", f1_cr, "section1", "name1", "default", 260},
      {"R01 LF", f1_lf, "section1", "name1", "default", 260},
      {"R02", kF1, "section1", "NaMe1", "default", 260},
      {"R02b", kF1, "SECTION1", "name1", "default", 260},
      {"R03", kF1, "section1", "name2", "default", 260},
      {"R03 CR", f1_cr, "section1", "name2", "default", 260},
      {"R04", kF1, "section1", "name4", "default", 260},
      {"R05", kF1, "section1", "notakey", "default", 260},
      {"R06", kF1, "notasection", "name1", "default", 260},
      {"R07", kF1, "section1", "name1", "default", 0},
      {"R08", kF1, "section1", "name1", "default", 4},
      {"R09", kF1, "section1", "name1", "default", 5},
      {"R10", kF1, "section1", "name4", "default", 1},
      {"R11", kF1, "section1", nullptr, "default", 260},
      {"R11 CR", f1_cr, "section1", nullptr, "default", 260},
      {"R12", kF1, "section1", nullptr, "default", 16,
       Expected{Read(14, "name1\0name2\0na\0\0"s), kCutList}},
      {"R13", kF1, nullptr, "name1", "default", 260},
      {"R13 LF", f1_lf, nullptr, nullptr, nullptr, 260},
      {"R14", kF1, nullptr, "name1", "default", 16,
       Expected{Read(14, "section1\0secti\0\0"s), kCutList}},
      {"R15", kF1, "", "name1", "default", 260},
      {"R16", kF1, "", "name1", nullptr, 260},
      {"R17", kF1, "", "name1", "default  ", 260},
      {"R18", kF1, "", "name1", "one two  ", 260},
      {"R20", kF1, "section1", "", "default", 260},
      {"R21", kF1, "section1", "", nullptr, 260},
      {"R22", kF1, "section2", "DoesntExist", "", 260},
      {"N06", kF1, "nosuch", nullptr, "default", 260},
      {"N06b", kF1, "section2", nullptr, nullptr, 260},
      {"N01", lists, nullptr, nullptr, "def", 31},
      {"N02", lists, nullptr, nullptr, "def", 30,
       Expected{Read(28, "section1\0section2\0section3\0K\0\0"s), kCutList}},
      {"N03", lists, nullptr, nullptr, "def", 29,
       Expected{Read(27, "section1\0section2\0section3\0\0\0"s), kCutList}},
      {"N03b", lists, nullptr, nullptr, "def", 11, Expected{Read(9, "section1\0\0\0"s), kCutList}},
      {"N04", lists, "K", nullptr, "def", 2,
       Expected{Read(0, "\0\0"s),
                "Windows gives 0 when nothing of a cut list is left; Wine falls back to the "
                "default"}},
      {"N04b", lists, "K", nullptr, "def", 4, Expected{Read(2, "ab\0\0"s), kCutList}},
      {"N05", "", nullptr, nullptr, "def", 10},
      {"S01", "[S]\r\n k = v \r\n", "S", "k", "def", 260},
      {"S01t", "[S]\r\n\tk\t=\tv\t\r\n", "S", "k", "def", 260},
      {"S02", "[S]\r\nk=\tv\v\r\n", "S", "k", "def", 260},
      {"S03", "[S]\r\nk=a  b\r\n", "S", "k", "def", 260},
      {"S02f", "[S]\r\n\fk\f=\fv\f\r\n", "S", "k", "def", 260},
      {"S02z", "[S]\r\nk=\x1Av\x1A\r\n", "S", "k", "def", 260},
      {"S02z2", "[S]\r\n\x1Ak=v\r\n", "S", "k", "def", 260},
      {"NBSP", "[S]\r\nk=\xA0v\xA0\r\n", "S", "k", "def", 260},
      {"NBSP2", "[S]\r\n\xA0k=v\r\n", "S", "k", "def", 260},
      {"NUL quoted", "[S]\r\nk=\"a \0b\"\r\n"s, "S", "k", "def", 260},
      {"NUL key", "[S]\r\nk\0x=v\r\n"s, "S", "k", "def", 260},
      {"NUL header", "[S\0x]\r\nk=v\r\n"s, "S", "k", "def", 260},
      {"NUL value", "[S]\r\nk=a\0b\r\nn=2\r\n"s, "S", "k", "def", 260},
      {"NUL value2", "[S]\r\nk=a\0b\r\nn=2\r\n"s, "S", "n", "def", 260},
      {"NUL list", "[S]\r\nk=a\0b\r\nn=2\r\n"s, "S", nullptr, "def", 260},
      {"S04", "[S]\r\nk=   \r\n", "S", "k", "def", 260},
      {"S05", " \t\v\r\n[S]\r\nk=v\r\n", "S", "k", "def", 260},
      {"S06", "[ S\t]\r\nk=v\r\n", "S", "k", "def", 260},
      {"S07", "[S]\r\nk=v\r\n", "  S  ", "  k  ", "def", 260},
      {"S08", "[S]\r\nk=v\r\n", "\tS", "k", "def", 260,
       Expected{Read(3, "def\0"s), "Windows trims only spaces from the names asked for"}},
      {"S08b", "[S]\r\nk=v\r\n", "S", "k\t", "def", 260,
       Expected{Read(3, "def\0"s), "Windows trims only spaces from the names asked for"}},
      {"S09", "[S]\r\nkey name=v\r\n", "S", "key name", "def", 260},
      {"Q01", "[S]\r\nk=  \"  v  \"  \r\n", "S", "k", "def", 260},
      {"Q02", "[S]\r\nk=  '  v  '  \r\n", "S", "k", "def", 260},
      {"Q03", "[S]\r\nk=\"v'\r\n", "S", "k", "def", 260},
      {"Q04", "[S]\r\nk='\"v\"'\r\n", "S", "k", "def", 260},
      {"Q05", "[S]\r\nk='\"v'\"\r\n", "S", "k", "def", 260},
      {"Q06", "[S]\r\nk=\"\"\r\n", "S", "k", "def", 260},
      {"Q07", "[S]\r\nk=\"\r\n", "S", "k", "def", 260},
      {"Q08", "[S]\r\nk=\"a\" ;c\r\n", "S", "k", "def", 260},
      {"Q09", "[\"S\"]\r\n'k'=v\r\n", "\"S\"", "'k'", "def", 260},
      {"Q09b", "[\"S\"]\r\n'k'=v\r\n", "S", "k", "def", 260},
      {"Q10", "[S]\r\nk=\"ABC\"\r\n", "S", "k", "def", 4,
       Expected{Read(3, "ABC\0"s), "Windows copies a quoted value that just fits whole"}},
      {"Q10b", "[S]\r\nk=\"ABC\"\r\n", "S", "k", "def", 2},
      {"Q10c", "[S]\r\nk=\"ABC\"\r\n", "S", "k", "def", 5},
      {"Q11", kF1, "section1", "zz", "\"d\"", 260,
       Expected{Read(3, "\"d\"\0"s), "Windows copies the default as it stands"}},
      {"Q12 command", "[Turns]\r\n1=\"C:\\Tools\\r.exe\" \"$AUTOSAVE\"\r\n", "Turns", "1", "", 255},
      {"C01", "[S]\r\n;k=v\r\n", "S", ";k", "def", 260, Expected{Read(3, "def\0"s), kComment}},
      {"C01b", "[S]\r\n;k=v\r\n", "S", "k", "def", 260},
      {"C02", "[S]\r\n\v;k=v\r\n", "S", "k", "def", 260},
      {"C03", "[S]\r\n;k=v\r\nk2=v2\r\n", "S", nullptr, "def", 1000},
      {"C04", "[S]\r\n#k=v\r\n", "S", "#k", "def", 260},
      {"C05", "[S]\r\npepsi=diet   ;gag\r\n", "S", "pepsi", "def", 260},
      {"C06", "[S]\r\nk=;x\r\n", "S", "k", "def", 260},
      {"C07", "[S]\r\nkey ;x=v\r\n", "S", "key ;x", "def", 260},
      {"C08", "[;S]\r\nk=v\r\n", ";S", "k", "def", 260},
      {"C09", "[S]k=v\r\n", "S", "k", "def", 260},
      {"C10", "k=v\r\n[S]\r\nk2=v2\r\n", "", "k", "def", 260,
       Expected{Read(3, "def\0"s),
                "on Windows no name reaches the lines before the first section"}},
      {"C11", "\r\nkey=val_no_section\r\n[]\r\nkey=val_e_section\r\n[s]\r\n=val_no_key\r\n", "",
       "key", "", 100,
       Expected{Read(13, "val_e_section\0"s),
                "Windows reads '[]' as the section \"\"; Wine gives it the lines before the "
                "first section"}},
      {"C11b", "[s]\r\n=val_no_key\r\n", "s", "", "", 100},
      {"C12", "[]\r\nk=v\r\n", "", "k", nullptr, 260,
       Expected{Read(1, "v\0"s), "Windows reads '[]' as the section \"\""}},
      {"L03", "[S]\r\nname2=\r\n", "S", "name2", "def", 260},
      {"L04", "[S]\r\nname3\r\n", "S", "name3", "def", 260},
      {"L05", "[S]\r\nk=a=b\r\n", "S", "k", "def", 260},
      {"L06", "\r\n[S]\r\n   \r\n\r\nk=v\r\n", "S", "k", "def", 260},
      {"H01", "[S   \r\nk=v\r\n", "S", "k", "def", 260, Expected{Read(1, "v\0"s), kNoBracket}},
      {"H02", "S]\r\nk=v\r\n", "S", "k", "def", 260},
      {"H03", "[[sec]\r\nk=v\r\n", "[sec", "k", "def", 260},
      {"H04", "[sec]whoops]\r\nk=v\r\n", "sec", "k", "def", 260,
       Expected{Read(1, "v\0"s), kFirstBracket}},
      {"H04b", "[sec]whoops]\r\nk=v\r\n", "sec]whoops", "k", "def", 260,
       Expected{Read(3, "def\0"s), kFirstBracket}},
      {"H05", "[sec][sec2]]\r\nk=v\r\n", "sec2", "k", "def", 260},
      {"H06", "[S]\r\n[weird=1\r\nk=v\r\n", "weird=1", "k", "def", 260,
       Expected{Read(1, "v\0"s), kNoBracket}},
      {"H06b", "[S]\r\n[weird=1\r\nk=v\r\n", "S", "k", "def", 260,
       Expected{Read(3, "def\0"s), kNoBracket}},
      {"D01", "[S]\r\nk=v1\r\nk=v2", "S", "k", "def", 260},
      {"D02", "[S]\r\nk=value\r\nk2=value2\r\nk=value3", "S", nullptr, "def", 100},
      {"D03", "[S]\r\n[S]\r\nk=v", "S", "k", "def", 260},
      {"D04", "[A]\r\n[B]\r\n[A]\r\n", nullptr, nullptr, "def", 100},
      {"E02", "[Test]\nProfileInt=123\n", "Test", "ProfileInt", "def", 260},
      {"E03", "\xEF\xBB\xBF[S1]\r\nk1=v1\r\n[S2]\r\nk2=v2\r\n", "S1", "k1", "def", 260,
       Expected{Read(3, "def\0"s), "Windows' A functions take a UTF-8 mark as part of line 1"}},
      {"E03b", "\xEF\xBB\xBF[S1]\r\nk1=v1\r\n[S2]\r\nk2=v2\r\n", "S2", "k2", "def", 260},
      {"E04", "\xEF\xBB\xBF\r\n[S1]\r\nk1=v1\r\n", "S1", "k1", "def", 260},
      {"E05", "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0"s, "S", "k", "def", 260},
      {"E05b", "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0"s, "S", "k", "def", 260,
       Expected{Read(2, "\xC3\xA9\0"s), "this host's text is UTF-8, Windows' the ANSI code page",
                true}},
      {"E06", "\xFE\xFF\0[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n"s, "S", "k", "def", 260,
       Expected{Read(3, "def\0"s), "Windows does not read UTF-16 with the big-endian mark"}},
      {"E07", "[S]\r\nk=Unicode\xE2\x9D\xA4\r\n", "S", "k", "def", 260},
      {"E08", "", "S", "k", "def", 260},
      {"E08b", "", nullptr, nullptr, "def", 10},
      {"V254", "[Turns]\r\n1=" + long_value.substr(0, 254) + "\r\n", "Turns", "1", "", 255},
      {"V300", "[Turns]\r\n1=" + long_value + "\r\n", "Turns", "1", "", 255},
      {"turns", "; A scenario\r\n[Turns]\r\n120=tools\\r.exe $AUTOSAVE\r\n250=x \"y\"\r\n", "Turns",
       nullptr, nullptr, 8192},
  };
  return cases;
}

std::vector<WriteCase> WriteCases() {
  const std::string w04 =
      "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
      "[App3]\r\nkey5=string5\r\n";
  const char* kInPlace = "Windows edits the file in place; Wine writes it anew from what it parsed";
  const char* kComment = "Windows writes a ';' key as a new comment line each time";
  const char* kTabs =
      "Windows trims only spaces from the names it writes; Wine trims leading tabs too";
  return {
      {"W01", std::nullopt, {{"App", "key", "string"}}},
      {"W03", std::nullopt, {{"App", "key", ""}}},
      {"W04",
       "",
       {{"App1", "key1", "string1"},
        {"App1", "key2", "string2"},
        {"App1", "key3", "string3"},
        {"App2", "key4", "string4"},
        {"App3", "key5", "string5"}}},
      {"W18-W22",
       w04,
       {{"App1", "key2", nullptr},
        {"App1", "key2", nullptr},
        {"App1", nullptr, "string1"},
        {"App2", nullptr, nullptr},
        {"App3", "key5", nullptr}}},
      {"W05", "", {{"S", "z", ""}, {"S", "a", ""}, {"S", "y", ""}, {"S", "b", ""}}},
      {"W06",
       "[S]\r\nb=value\r\na=value\r\n",
       {{"S", "z", ""}, {"S", "b", ""}, {"S", "y", ""}, {"S", "a", ""}}},
      {"W07", "[SectionName]\r\nTestKey=TestValue", {{"SECTIONNAME", "TESTKEY", "TestValue2"}}},
      {"W08", "[SectionName]\r\nTestKey=TestValue", {{"SectionName", "TestKey", "TESTVALUE"}}},
      {"W09",
       "Data \0 before \0 first \0 section"s,
       {{"section1", "key1", "string1"}},
       Expected{Wrote(1, "Data \0 before \0 first \0 section\r\n[section1]\r\nkey1=string1\r\n"s),
                kInPlace}},
      {"W10",
       "\xEF\xBB\xBF",
       {{"S", "k", "v"}},
       Expected{Wrote(1, "\xEF\xBB\xBF\r\n[S]\r\nk=v\r\n"s),
                "Windows' A functions take a UTF-8 mark as text of line 1"}},
      {"W13",
       "\xEF\xBB\xBF[S]\r\nk=v\r\n",
       {{"S", "k", "new"}},
       Expected{Wrote(1, "\xEF\xBB\xBF[S]\r\nk=v\r\n[S]\r\nk=new\r\n"s),
                "Windows' A functions take a UTF-8 mark as text of line 1"}},
      {"W14",
       "[A]\r\nk=1\r\n;note\r\n\r\n[B]\r\n",
       {{"A", "n", "2"}},
       Expected{Wrote(1, "[A]\r\nk=1\r\nn=2\r\n;note\r\n\r\n[B]\r\n"s), kInPlace}},
      {"W15", "[A]\r\n[B]\r\nx=1\r\n", {{"A", "k", "v"}}},
      {"W16", "[S]\r\nk=v", {{"S", "n", "x"}}},
      {"W17", "[A]\nk=1\n", {{"A", "n", "2"}}, Expected{Wrote(1, "[A]\nk=1\nn=2\r\n"s), kInPlace}},
      {"spaced entry",
       "[S]\r\n  k  =  old  \r\n",
       {{"S", "k", "new"}},
       Expected{Wrote(1, "[S]\r\n  k  =new\r\n"s), kInPlace}},
      {"D05", "[S]\r\nk=1\r\nk=2\r\n", {{"S", "k", "9"}}},
      {"W23",
       ";comment0\r\n[S]\r\n;comment1\r\n[S2]\r\n;comment2\r\n",
       {{"S", nullptr, ""}, {"S2", nullptr, ""}},
       Expected{Wrote(2, ";comment0\r\n;comment1\r\n;comment2\r\n"s),
                "Windows keeps the comment lines of a deleted section"}},
      {"W24",
       "[S]\r\n;key=v\r\n",
       {{"S", ";key", nullptr}},
       Expected{Wrote(1, "[S]\r\n;key=v\r\n"s), "Windows deletes no comment line by its name"}},
      {"W25",
       std::nullopt,
       {{"App", nullptr, "string"}},
       Expected{Wrote(1, ""s), "Windows leaves an empty file after a delete in a missing one"}},
      {"W26",
       std::nullopt,
       {{"App", "key", nullptr}},
       Expected{Wrote(1, ""s), "Windows leaves an empty file after a delete in a missing one"}},
      {"W27",
       "[A]\r\nk=v\r\n",
       {{"Z", nullptr, nullptr}, {"Z", "k", nullptr}, {"A", "x", nullptr}}},
      {"W30",
       "",
       {{"", "key", "v"}},
       Expected{Wrote(1, "[]\r\nkey=v\r\n"s),
                "Windows writes the section \"\" as '[]'; Wine writes before the first section"}},
      {"W31", std::nullopt, {{"S", "", ";comment"}}},
      {"W32",
       std::nullopt,
       {{" sec ", " key ", " value "}},
       Expected{Wrote(1, "[sec]\r\nkey= value \r\n"s),
                "Windows writes the value verbatim and trims both ends of the names"}},
      {"W33",
       std::nullopt,
       {{"\tsec\t", "k", "v"}},
       Expected{Wrote(1, "[\tsec\t]\r\nk=v\r\n"s), kTabs}},
      {"W33b",
       std::nullopt,
       {{"S", "\tkey\t", "v"}},
       Expected{Wrote(1, "[S]\r\n\tkey\t=v\r\n"s), kTabs}},
      {"W34",
       std::nullopt,
       {{"S", "k", "\nvalue\n"}},
       Expected{Wrote(1, "[S]\r\nk=\nvalue\n\r\n"s),
                "Windows writes the value verbatim; Wine drops its leading blanks"}},
      {"W36", std::nullopt, {{"sec]whoops", "k", "v"}}},
      {"W37", std::nullopt, {{";section", "k", "v"}}},
      {"W38", std::nullopt, {{"\"S\"", "'k'", "v"}}},
      {"W39",
       std::nullopt,
       {{"S", ";key", "v"}, {"S", ";key", "v"}},
       Expected{Wrote(2, "[S]\r\n;key=v\r\n;key=v\r\n"s), kComment}},
      {"W41",
       ";comment0\r\n[S]\r\n;comment1\r\nb=value\r\n;comment2\r\na=value\r\n",
       {{"S", "z", ""}, {"S", ";x", ""}, {"S", "y", ""}, {"S", "a", ""}, {"S", "b", ""}},
       Expected{Wrote(5,
                      ";comment0\r\n[S]\r\n;comment1\r\nb=\r\n;comment2\r\na=\r\nz=\r\ny=\r\n"
                      ";x=\r\n"s),
                kComment}},
      {"W48", "[S]\r\nk = v \r\n", {{"S", "k", "v"}}},
      {"turns", "; A scenario\r\n[Turns]\r\n120=a.exe\r\n", {{"Turns", "250", "b.exe $AUTOSAVE"}}},
      // Writes that fail, and leave the file as it was.
      {"W28", std::nullopt, {{nullptr, "key", "string"}}},
      {"W29", "", {{nullptr, "key", "string"}}},
      {"W47 flush", "", {{nullptr, nullptr, nullptr}}},
  };
}

std::string ScriptOf(const ReadCase& c) {
  return "file " + Field(c.file) + "\nget " + Field(Text(c.section)) + " " + Field(Text(c.key)) +
         " " + Field(Text(c.deflt)) + " " + std::to_string(c.size) + "\n";
}

std::string ScriptOf(const WriteCase& c) {
  std::string script = "file " + Field(c.before) + "\n";
  for (const Write& w : c.writes) {
    script += "put " + Field(Text(w.section)) + " " + Field(Text(w.key)) + " " +
              Field(Text(w.text)) + "\n";
  }
  return script + "bytes\n";
}

size_t LinesOf(const ReadCase&) { return 1; }
size_t LinesOf(const WriteCase& c) { return c.writes.size() + 1; }

// An answer made readable: each output line with its text fields decoded and escaped.
std::string Readable(const std::string& answer) {
  std::string out;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      const auto text = profile_script::Parse(word);
      if (!text) {
        out += word + " ";
        continue;
      }
      out += "\"";
      for (const char c : *text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
          out += std::string("\\") + c;
        } else if (u >= 0x20 && u < 0x7F) {
          out += c;
        } else {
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
  std::vector<std::string> ours;
  std::vector<std::string> wine;
};

template <typename Case>
Answers RunBothSides(const std::vector<Case>& cases) {
  std::string script;
  for (const Case& c : cases) script += ScriptOf(c);

  TempFolder folder;
  std::filesystem::create_directory(folder.PathOf("ours"));
  std::filesystem::create_directory(folder.PathOf("wine"));
  std::istringstream native_script(script);
  const std::string ours = profile_script::Run(native_script, folder.PathOf("ours") + "/");
  folder.Write("script", script);
  const std::string wine =
      WineRun(KELVANE_WINDOWS_PROBE, "profile " + Quoted(WindowsPath(folder.PathOf("script"))) +
                                         " " + Quoted(WindowsPath(folder.PathOf("wine")) + "\\"));

  Answers answers;
  std::istringstream ours_lines(ours), wine_lines(wine);
  for (const Case& c : cases) {
    std::string a, b;
    for (size_t i = 0; i < LinesOf(c); ++i) {
      std::string line;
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
  ASSERT_FALSE(answers.wine.empty() || answers.wine.back().empty()) << "the probe answered nothing";
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (const auto& expected = c.expected) {
      EXPECT_EQ(answers.ours[i], expected->answer)
          << c.id << " (" << expected->reason << ")\n  ours:     " << Readable(answers.ours[i])
          << "\n  expected: " << Readable(expected->answer)
          << "\n  Wine:     " << Readable(answers.wine[i]);
      // The log shows where this Wine differs from Windows, and where it no longer does.
      const char* note = expected->by_design                   ? "By design"
                         : answers.wine[i] == expected->answer ? "Wine now answers as Windows"
                                                               : "Wine differs from Windows";
      std::printf("%s, %s: %s\n", note, c.id, expected->reason);
    } else {
      EXPECT_EQ(answers.ours[i], answers.wine[i])
          << c.id << "\n  ours: " << Readable(answers.ours[i])
          << "\n  Wine: " << Readable(answers.wine[i]);
    }
  }
}

TEST(ProfileAgainstKernel32, ReadsGiveTheSameCountAndBuffer) { ExpectSameAnswers(ReadCases()); }

TEST(ProfileAgainstKernel32, WritesLeaveTheSameFile) { ExpectSameAnswers(WriteCases()); }

}  // namespace
}  // namespace kelvane
