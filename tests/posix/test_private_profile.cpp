// The profile functions read as Windows does: lookups, list sizes, fresh reads and the
// folder where bare file names resolve, on real files in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "host/private_profile/private_profile.h"
#include "tests/posix/profile_test_files.h"

namespace kelvane::profile_test {
namespace {

using namespace std::string_literals;

struct ReadCase {
  const char* id;
  std::string file;
  const char* section;
  const char* key;
  const char* deflt;
  uint32_t size;
  uint32_t count;
  std::string bytes;  // the buffer up to the last byte written
};

// Lookups on the base fixture, with CR LF, CR and LF line ends alike.
TEST(ProfileRead, BaseFixtureAnswersForEveryLineEnd) {
  const ReadCase cases[] = {
      {"R01", "", "section1", "name1", "default", 260, 4, "val1\0"s},
      {"R02", "", "section1", "NaMe1", "default", 260, 4, "val1\0"s},
      {"R03", "", "section1", "name2", "default", 260, 4, "val2\0"s},
      {"R05", "", "section1", "notakey", "default", 260, 7, "default\0"s},
      {"R06", "", "notasection", "name1", "default", 260, 7, "default\0"s},
      {"R07", "", "section1", "name1", "default", 0, 0, ""},
      {"R08", "", "section1", "name1", "default", 4, 3, "val\0"s},
      {"R09", "", "section1", "name1", "default", 5, 4, "val1\0"s},
      {"R10", "", "section1", "name4", "default", 1, 0, "\0"s},
      {"R11", "", "section1", nullptr, "default", 260, 18, "name1\0name2\0name4\0\0"s},
      {"R12", "", "section1", nullptr, "default", 16, 14, "name1\0name2\0na\0\0"s},
      {"R13", "", nullptr, "name1", "default", 260, 18, "section1\0section2\0\0"s},
      {"R14", "", nullptr, "name1", "default", 16, 14, "section1\0secti\0\0"s},
      {"R15", "", "", "name1", "default", 260, 7, "default\0"s},
      {"R16", "", "", "name1", nullptr, 260, 0, "\0"s},
      {"R17", "", "", "name1", "default  ", 260, 7, "default\0"s},
      {"R18", "", "", "name1", "one two  ", 260, 7, "one two\0"s},
      {"R20", "", "section1", "", "default", 260, 7, "default\0"s},
      {"R22", "", "section2", "DoesntExist", "", 260, 0, "\0"s},
      // Expected, unverified on Windows: the key list of a missing or empty section is the
      // default as a plain text, as Windows 3.x and Wine give it.
      {"N06", "", "nosuch", nullptr, "default", 260, 7, "default\0"s},
      {"N06b", "", "section2", nullptr, nullptr, 260, 0, "\0"s},
  };
  TempFolder folder;
  const std::string path = folder / "f1.ini";
  const std::pair<const char*, std::string> line_ends[] = {
      {"CR LF", "\r\n"}, {"CR", "\r"}, {"LF", "\n"}};
  for (const auto& [name, end] : line_ends) {
    std::string file = kF1;
    for (size_t at = 0; (at = file.find("\r\n", at)) != std::string::npos; at += end.size()) {
      file.replace(at, 2, end);
    }
    WriteBytes(path, file);
    for (const ReadCase& c : cases) {
      const Answer answer = Get(c.section, c.key, c.deflt, c.size, path);
      EXPECT_EQ(answer.count, c.count) << c.id << ", " << name;
      EXPECT_EQ(answer.bytes, c.bytes) << c.id << ", " << name;
    }
  }
}

// Blanks, quotes, comments, headers, repeats and encodings: one small fixture each.
TEST(ProfileRead, SmallFixturesAnswerAsWindows) {
  const ReadCase cases[] = {
      {"S01", "[S]\r\n k = v \r\n", "S", "k", "def", 260, 1, "v\0"s},
      {"S01t", "[S]\r\n\tk\t=\tv\t\r\n", "S", "k", "def", 260, 1, "v\0"s},
      {"S02", "[S]\r\nk=\tv\v\r\n", "S", "k", "def", 260, 1, "v\0"s},
      {"S03", "[S]\r\nk=a  b\r\n", "S", "k", "def", 260, 4, "a  b\0"s},  // [INF]
      // Form feed and Ctrl-Z are blanks, as Wine's kernel32 has them; Windows unverified.
      {"S02f", "[S]\r\n\fk\f=\fv\f\r\n", "S", "k", "def", 260, 1, "v\0"s},
      {"S02z", "[S]\r\n\x1Ak\x1A=\x1Av\x1A\r\n", "S", "k", "def", 260, 1, "v\0"s},
      // A NUL ends a name or a value, after the blanks around it are gone (as Wine has it).
      {"NUL", "[S\0x]\r\nk\0y=a\0b\r\n"s, "S", "k", "def", 260, 1, "a\0"s},
      {"NUL quoted", "[S]\r\nk=\"a \0b\"\r\n"s, "S", "k", "def", 260, 3, "\"a \0"s},
      {"S04", "[S]\r\nk=   \r\n", "S", "k", "def", 260, 0, "\0"s},  // [INF]
      {"S05", " \t\v\r\n[S]\r\nk=v\r\n", "S", "k", "def", 260, 1, "v\0"s},
      {"S06", "[ S\t]\r\nk=v\r\n", "S", "k", "def", 260, 1, "v\0"s},
      {"S07", "[S]\r\nk=v\r\n", "  S  ", "  k  ", "def", 260, 1, "v\0"s},
      {"S08 [X]", "[S]\r\nk=v\r\n", "\tS", "k", "def", 260, 3, "def\0"s},
      {"S08b [X]", "[S]\r\nk=v\r\n", "S", "k\t", "def", 260, 3, "def\0"s},
      {"S09", "[S]\r\nkey name=v\r\n", "S", "key name", "def", 260, 1, "v\0"s},  // [INF]
      {"Q01", "[S]\r\nk=  \"  v  \"  \r\n", "S", "k", "def", 260, 5, "  v  \0"s},
      {"Q02", "[S]\r\nk=  '  v  '  \r\n", "S", "k", "def", 260, 5, "  v  \0"s},
      {"Q03", "[S]\r\nk=\"v'\r\n", "S", "k", "def", 260, 3, "\"v'\0"s},
      {"Q04", "[S]\r\nk='\"v\"'\r\n", "S", "k", "def", 260, 3, "\"v\"\0"s},
      {"Q05", "[S]\r\nk='\"v'\"\r\n", "S", "k", "def", 260, 5, "'\"v'\"\0"s},
      {"Q06", "[S]\r\nk=\"\"\r\n", "S", "k", "def", 260, 0, "\0"s},              // [INF]
      {"Q07", "[S]\r\nk=\"\r\n", "S", "k", "def", 260, 1, "\"\0"s},              // unverified
      {"Q08", "[S]\r\nk=\"a\" ;c\r\n", "S", "k", "def", 260, 6, "\"a\" ;c\0"s},  // [INF]
      {"Q09", "[\"S\"]\r\n'k'=v\r\n", "\"S\"", "'k'", "def", 260, 1, "v\0"s},
      {"Q09b", "[\"S\"]\r\n'k'=v\r\n", "S", "k", "def", 260, 3, "def\0"s},
      {"Q10 [X]", "[S]\r\nk=\"ABC\"\r\n", "S", "k", "def", 4, 3, "ABC\0"s},  // [INF]
      {"Q10b", "[S]\r\nk=\"ABC\"\r\n", "S", "k", "def", 2, 1, "A\0"s},       // [INF]
      {"Q11 [X]", kF1, "section1", "zz", "\"d\"", 260, 3, "\"d\"\0"s},       // [INF]
      {"C01", "[S]\r\n;k=v\r\n", "S", ";k", "def", 260, 3, "def\0"s},
      {"C01b", "[S]\r\n;k=v\r\n", "S", "k", "def", 260, 3, "def\0"s},
      {"C02", "[S]\r\n\v;k=v\r\n", "S", "k", "def", 260, 3, "def\0"s},
      {"C03", "[S]\r\n;k=v\r\nk2=v2\r\n", "S", nullptr, "def", 1000, 3, "k2\0\0"s},
      {"C04", "[S]\r\n#k=v\r\n", "S", "#k", "def", 260, 1, "v\0"s},
      {"C05", "[S]\r\npepsi=diet   ;gag\r\n", "S", "pepsi", "def", 260, 11, "diet   ;gag\0"s},
      {"C06", "[S]\r\nk=;x\r\n", "S", "k", "def", 260, 2, ";x\0"s},
      {"C07", "[S]\r\nkey ;x=v\r\n", "S", "key ;x", "def", 260, 1, "v\0"s},
      {"C08", "[;S]\r\nk=v\r\n", ";S", "k", "def", 260, 1, "v\0"s},
      {"C09", "[S]k=v\r\n", "S", "k", "def", 260, 3, "def\0"s},
      {"C10 [X]", "k=v\r\n[S]\r\nk2=v2\r\n", "", "k", "def", 260, 3, "def\0"s},
      {"C11 [X]", "\r\nkey=val_no_section\r\n[]\r\nkey=val_e_section\r\n[s]\r\n=val_no_key\r\n", "",
       "key", "", 100, 13, "val_e_section\0"s},
      {"C11b", "[s]\r\n=val_no_key\r\n", "s", "", "", 100, 10, "val_no_key\0"s},
      {"C12 [X]", "[]\r\nk=v\r\n", "", "k", nullptr, 260, 1, "v\0"s},
      {"L03", "[S]\r\nname2=\r\n", "S", "name2", "def", 260, 0, "\0"s},           // [INF]
      {"L04", "[S]\r\nname3\r\n", "S", "name3", "def", 260, 3, "def\0"s},         // open: as Wine
      {"L05", "[S]\r\nk=a=b\r\n", "S", "k", "def", 260, 3, "a=b\0"s},             // [INF]
      {"L06", "\r\n[S]\r\n   \r\n\r\nk=v\r\n", "S", "k", "def", 260, 1, "v\0"s},  // [INF]
      {"H01 [X]", "[S   \r\nk=v\r\n", "S", "k", "def", 260, 1, "v\0"s},
      {"H02", "S]\r\nk=v\r\n", "S", "k", "def", 260, 3, "def\0"s},
      {"H03", "[[sec]\r\nk=v\r\n", "[sec", "k", "def", 260, 1, "v\0"s},
      {"H04 [X]", "[sec]whoops]\r\nk=v\r\n", "sec", "k", "def", 260, 1, "v\0"s},
      {"H04b [X]", "[sec]whoops]\r\nk=v\r\n", "sec]whoops", "k", "def", 260, 3, "def\0"s},
      {"H05", "[sec][sec2]]\r\nk=v\r\n", "sec2", "k", "def", 260, 3, "def\0"s},
      {"H06", "[S]\r\n[weird=1\r\nk=v\r\n", "weird=1", "k", "def", 260, 1, "v\0"s},  // [INF]
      {"H06b", "[S]\r\n[weird=1\r\nk=v\r\n", "S", "k", "def", 260, 3, "def\0"s},     // [INF]
      {"D01", "[S]\r\nk=v1\r\nk=v2", "S", "k", "def", 260, 2, "v1\0"s},
      {"D02", "[S]\r\nk=value\r\nk2=value2\r\nk=value3", "S", nullptr, "def", 100, 7,
       "k\0k2\0k\0\0"s},
      {"D03", "[S]\r\n[S]\r\nk=v", "S", "k", "def", 260, 3, "def\0"s},
      {"D04", "[A]\r\n[B]\r\n[A]\r\n", nullptr, nullptr, "def", 100, 6, "A\0B\0A\0\0"s},
      {"E02", "[Test]\nProfileInt=123\n", "Test", "ProfileInt", "def", 260, 3, "123\0"s},
      {"E03 [X]", "\xEF\xBB\xBF[S1]\r\nk1=v1\r\n[S2]\r\nk2=v2\r\n", "S1", "k1", "def", 260, 3,
       "def\0"s},
      {"E03b", "\xEF\xBB\xBF[S1]\r\nk1=v1\r\n[S2]\r\nk2=v2\r\n", "S2", "k2", "def", 260, 2,
       "v2\0"s},
      {"E04", "\xEF\xBB\xBF\r\n[S1]\r\nk1=v1\r\n", "S1", "k1", "def", 260, 2, "v1\0"s},
      {"E05", Utf16(u"[S]\r\nk=v\r\n"), "S", "k", "def", 260, 1, "v\0"s},
      {"E05b", Utf16(u"[S]\r\nk=\u00E9\r\n"), "S", "k", "def", 260, 2, "\xC3\xA9\0"s},
      {"E06 [X]", "\xFE\xFF\0[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n"s, "S", "k", "def", 260, 3, "def\0"s},
      {"E07", "[S]\r\nk=Unicode\xE2\x9D\xA4\r\n", "S", "k", "def", 260, 10,
       "Unicode\xE2\x9D\xA4\0"s},
      {"E08", "", "S", "k", "def", 260, 3, "def\0"s},
      {"E08b", "", nullptr, nullptr, "def", 10, 0, "\0"s},
      // Letter case folds for ASCII only: a byte-wise host has no code page to fold by.
      {"fold", "[\xC9]\r\nk=v\r\n", "\xE9", "k", "def", 260, 3, "def\0"s},
  };
  TempFolder folder;
  const std::string path = folder / "small.ini";
  for (const ReadCase& c : cases) {
    WriteBytes(path, c.file);
    const Answer answer = Get(c.section, c.key, c.deflt, c.size, path);
    EXPECT_EQ(answer.count, c.count) << c.id;
    EXPECT_EQ(answer.bytes, c.bytes) << c.id;
  }
}

// A list that fits leaves room for both closing NULs; otherwise it is cut to size - 2
// characters and closed with two NULs. An empty list is one NUL.
TEST(ProfileRead, ListSizeRules) {
  TempFolder folder;
  const std::string path = folder / "lists.ini";
  WriteBytes(path, "[ section1 ]\r\n[section2]\r\n[section3]\r\n[K]\r\nab=1\r\n");
  const std::string all = "section1\0section2\0section3\0K\0"s;  // 29 characters
  const struct {
    uint32_t size, count;
    std::string bytes;
  } cases[] = {
      {31, 29, all + '\0'},
      {30, 28, all.substr(0, 28) + "\0\0"s},  // fits exactly, still counts as cut (N02)
      {29, 27, all.substr(0, 27) + "\0\0"s},
      {20, 18, "section1\0section2\0\0\0"s},
      {11, 9, "section1\0\0\0"s},
      {2, 0, "\0\0"s},
      {1, 0, "\0"s},
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    const Answer answer = Get(nullptr, nullptr, "def", c.size, path);
    EXPECT_EQ(answer.count, c.count) << c.size;
    EXPECT_EQ(answer.bytes, c.bytes) << c.size;
  }
  EXPECT_EQ(Get("K", nullptr, "def", 2, path).count, 0u);  // N04: never negative
  EXPECT_EQ(Get("K", nullptr, "def", 4, path).bytes, "ab\0\0"s);
  // N05: a missing file has no sections; a single NUL, the byte after it untouched.
  EXPECT_EQ(Get(nullptr, nullptr, "def", 10, folder / "missing.ini").bytes, "\0"s);
}
// Every call reads the file anew: a change by another program shows at the next call.
TEST(ProfileRead, EveryCallReadsTheFileAfresh) {
  TempFolder folder;
  const std::string path = folder / "fresh.ini";
  WriteBytes(path, "[Test]\nProfileInt=123\n");
  EXPECT_EQ(Get("Test", "ProfileInt", "421", 260, path).bytes, "123\0"s);
  WriteBytes(path, "[Test]\nProfileInt=124\n");
  EXPECT_EQ(Get("Test", "ProfileInt", "421", 260, path).bytes, "124\0"s);
  unlink(path.c_str());
  EXPECT_EQ(Get("Test", "ProfileInt", "421", 260, path).bytes, "421\0"s);
}

// Sets an environment variable (or removes it, given null) until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Makes a folder current until the end of the scope.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : old_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedCurrentFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// A bare name resolves in the folder that stands in for the Windows directory, never in
// the current one; a name with a '/' is a path.
TEST(ProfileFileNames, BareNamesResolveInTheStandInFolder) {
  TempFolder folder;
  fs::create_directory(folder / "work");
  WriteBytes(folder / "work/winetest.ini", kF1);
  const std::string config = folder / "config";
  ScopedVariable xdg("XDG_CONFIG_HOME", config.c_str());
  ScopedCurrentFolder current(folder / "work");

  EXPECT_EQ(Get("section1", "name1", "default", 260, "winetest.ini").bytes, "default\0"s);  // R26
  EXPECT_EQ(Get("section1", "name1", "default", 260, "./winetest.ini").bytes, "val1\0"s);
  EXPECT_EQ(WritePrivateProfileStringA("App", "key", "string", "win1.tmp"), 1);  // W45
  EXPECT_EQ(ReadBytes(config + "/kelvane/win1.tmp"), "[App]\r\nkey=string\r\n");
  EXPECT_FALSE(fs::exists(folder / "work/win1.tmp"));
  WriteBytes(config + "/kelvane/winetest.ini", kF1);
  EXPECT_EQ(Get("section1", "NaMe1", "default", 260, "winetest.ini").bytes, "val1\0"s);  // R27

  // No name means WIN.INI; an empty name names no file.
  EXPECT_EQ(Get("section1", "name1", "default", 260, nullptr).bytes, "default\0"s);  // R23
  WriteBytes(config + "/kelvane/win.ini", "[section1]\r\nname1=from win.ini\r\n");
  EXPECT_EQ(Get("section1", "name1", "default", 260, nullptr).bytes, "from win.ini\0"s);
  EXPECT_EQ(Get("section1", "name1", "default", 260, "").bytes, "default\0"s);  // R24

  // Without XDG_CONFIG_HOME the folder lies under HOME.
  ScopedVariable no_xdg("XDG_CONFIG_HOME", nullptr);
  const std::string home = folder / "home";
  ScopedVariable home_variable("HOME", home.c_str());
  EXPECT_EQ(WritePrivateProfileStringA("App", "key", "string", "h.ini"), 1);
  EXPECT_TRUE(fs::exists(home + "/.config/kelvane/h.ini"));
}

}  // namespace
}  // namespace kelvane::profile_test
