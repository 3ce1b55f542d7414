// The profile functions read as Windows does: lookups, list sizes, fresh reads and the
// folder where bare file names resolve, on real files in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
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
  const char* what;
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
      {"a plain lookup", "", "section1", "name1", "default", 260, 4, "val1\0"s},
      {"a key matches in any letter case", "", "section1", "NaMe1", "default", 260, 4, "val1\0"s},
      {"the quotes around a value are dropped", "", "section1", "name2", "default", 260, 4,
       "val2\0"s},
      {"a missing key gives the default", "", "section1", "notakey", "default", 260, 7,
       "default\0"s},
      {"a missing section gives the default", "", "notasection", "name1", "default", 260, 7,
       "default\0"s},
      {"a buffer of size 0 is left untouched", "", "section1", "name1", "default", 0, 0, ""},
      {"a value too long is cut to size - 1", "", "section1", "name1", "default", 4, 3, "val\0"s},
      {"a value that just fits is not cut", "", "section1", "name1", "default", 5, 4, "val1\0"s},
      {"a buffer of one byte gets only the NUL", "", "section1", "name4", "default", 1, 0, "\0"s},
      {"the key list leaves out a line without '='", "", "section1", nullptr, "default", 260, 18,
       "name1\0name2\0name4\0\0"s},
      {"a cut key list ends in two NULs", "", "section1", nullptr, "default", 16, 14,
       "name1\0name2\0na\0\0"s},
      {"the section list ignores key and default", "", nullptr, "name1", "default", 260, 18,
       "section1\0section2\0\0"s},
      {"a cut section list ends in two NULs", "", nullptr, "name1", "default", 16, 14,
       "section1\0secti\0\0"s},
      {"the empty section name finds nothing", "", "", "name1", "default", 260, 7, "default\0"s},
      {"no default reads as an empty one", "", "", "name1", nullptr, 260, 0, "\0"s},
      {"the default loses its trailing spaces", "", "", "name1", "default  ", 260, 7, "default\0"s},
      {"the default keeps its inner space", "", "", "name1", "one two  ", 260, 7, "one two\0"s},
      {"the empty key name finds nothing", "", "section1", "", "default", 260, 7, "default\0"s},
      {"a missing key in a section without keys gives an empty default", "", "section2",
       "DoesntExist", "", 260, 0, "\0"s},
      // Expected, unverified on Windows: the key list of a missing or empty section is the
      // default as a plain text, as Windows 3.x and Wine give it.
      {"the key list of a missing section is the default", "", "nosuch", nullptr, "default", 260, 7,
       "default\0"s},
      {"the key list of a section without keys is one NUL", "", "section2", nullptr, nullptr, 260,
       0, "\0"s},
  };
  TempFolder folder{"profile"};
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
      EXPECT_EQ(answer.count, c.count) << c.what << ", " << name;
      EXPECT_EQ(answer.bytes, c.bytes) << c.what << ", " << name;
    }
  }
}

// Blanks, quotes, comments, headers, repeats and encodings: one small fixture each.
TEST(ProfileRead, SmallFixturesAnswerAsWindows) {
  const ReadCase cases[] = {
      {"spaces around key and value are dropped", "[S]\r\n k = v \r\n", "S", "k", "def", 260, 1,
       "v\0"s},
      {"tabs around key and value are dropped", "[S]\r\n\tk\t=\tv\t\r\n", "S", "k", "def", 260, 1,
       "v\0"s},
      {"a tab and a vertical tab around the value are dropped", "[S]\r\nk=\tv\v\r\n", "S", "k",
       "def", 260, 1, "v\0"s},
      {"blanks inside a value are kept", "[S]\r\nk=a  b\r\n", "S", "k", "def", 260, 4,
       "a  b\0"s},  // unverified on Windows
      // Form feed and Ctrl-Z are blanks, as Wine's kernel32 has them; Windows unverified.
      {"form feeds around key and value are dropped", "[S]\r\n\fk\f=\fv\f\r\n", "S", "k", "def",
       260, 1, "v\0"s},
      {"Ctrl-Z around key and value is dropped", "[S]\r\n\x1Ak\x1A=\x1Av\x1A\r\n", "S", "k", "def",
       260, 1, "v\0"s},
      // A NUL ends a name or a value, after the blanks around it are gone (as Wine has it).
      {"a NUL ends the section name, the key and the value", "[S\0x]\r\nk\0y=a\0b\r\n"s, "S", "k",
       "def", 260, 1, "a\0"s},
      {"a NUL inside quotes cuts the value, the opening quote kept", "[S]\r\nk=\"a \0b\"\r\n"s, "S",
       "k", "def", 260, 3, "\"a \0"s},
      {"a value of blanks only is empty, not missing", "[S]\r\nk=   \r\n", "S", "k", "def", 260, 0,
       "\0"s},  // unverified on Windows
      {"blanks and empty lines before the header are skipped", " \t\v\r\n[S]\r\nk=v\r\n", "S", "k",
       "def", 260, 1, "v\0"s},
      {"blanks inside the header's brackets are dropped", "[ S\t]\r\nk=v\r\n", "S", "k", "def", 260,
       1, "v\0"s},
      {"spaces around the names asked for are dropped", "[S]\r\nk=v\r\n", "  S  ", "  k  ", "def",
       260, 1, "v\0"s},
      {"a tab before the section asked for is kept (Windows, not Wine)", "[S]\r\nk=v\r\n", "\tS",
       "k", "def", 260, 3, "def\0"s},
      {"a tab after the key asked for is kept (Windows, not Wine)", "[S]\r\nk=v\r\n", "S", "k\t",
       "def", 260, 3, "def\0"s},
      {"a space inside a key is part of it", "[S]\r\nkey name=v\r\n", "S", "key name", "def", 260,
       1, "v\0"s},  // unverified on Windows
      {"double quotes keep the blanks inside", "[S]\r\nk=  \"  v  \"  \r\n", "S", "k", "def", 260,
       5, "  v  \0"s},
      {"single quotes keep the blanks inside", "[S]\r\nk=  '  v  '  \r\n", "S", "k", "def", 260, 5,
       "  v  \0"s},
      {"unlike quotes at the two ends are kept", "[S]\r\nk=\"v'\r\n", "S", "k", "def", 260, 3,
       "\"v'\0"s},
      {"only the outer pair of quotes is dropped", "[S]\r\nk='\"v\"'\r\n", "S", "k", "def", 260, 3,
       "\"v\"\0"s},
      {"a single quote first and a double last are kept", "[S]\r\nk='\"v'\"\r\n", "S", "k", "def",
       260, 5, "'\"v'\"\0"s},
      {"a pair of quotes alone is an empty value", "[S]\r\nk=\"\"\r\n", "S", "k", "def", 260, 0,
       "\0"s},  // unverified on Windows
      {"a lone quote is kept", "[S]\r\nk=\"\r\n", "S", "k", "def", 260, 1,
       "\"\0"s},  // unverified on Windows
      {"quotes not at the very end are kept", "[S]\r\nk=\"a\" ;c\r\n", "S", "k", "def", 260, 6,
       "\"a\" ;c\0"s},  // unverified on Windows
      {"quotes in names are part of the names", "[\"S\"]\r\n'k'=v\r\n", "\"S\"", "'k'", "def", 260,
       1, "v\0"s},
      {"quoted names are not found without their quotes", "[\"S\"]\r\n'k'=v\r\n", "S", "k", "def",
       260, 3, "def\0"s},
      {"a quoted value that just fits comes whole (Windows, not Wine)", "[S]\r\nk=\"ABC\"\r\n", "S",
       "k", "def", 4, 3, "ABC\0"s},  // unverified on Windows
      {"a quoted value cut to one character", "[S]\r\nk=\"ABC\"\r\n", "S", "k", "def", 2, 1,
       "A\0"s},  // unverified on Windows
      {"the default keeps its quotes (Windows, not Wine)", kF1, "section1", "zz", "\"d\"", 260, 3,
       "\"d\"\0"s},  // unverified on Windows
      {"a ';' line is a comment, not a key named ';k'", "[S]\r\n;k=v\r\n", "S", ";k", "def", 260, 3,
       "def\0"s},
      {"a commented-out key is not found", "[S]\r\n;k=v\r\n", "S", "k", "def", 260, 3, "def\0"s},
      {"a ';' after a vertical tab still starts a comment", "[S]\r\n\v;k=v\r\n", "S", "k", "def",
       260, 3, "def\0"s},
      {"comments are left out of the key list", "[S]\r\n;k=v\r\nk2=v2\r\n", "S", nullptr, "def",
       1000, 3, "k2\0\0"s},
      {"'#' starts no comment", "[S]\r\n#k=v\r\n", "S", "#k", "def", 260, 1, "v\0"s},
      {"a ';' after a value is part of the value", "[S]\r\npepsi=diet   ;gag\r\n", "S", "pepsi",
       "def", 260, 11, "diet   ;gag\0"s},
      {"a value may start with ';'", "[S]\r\nk=;x\r\n", "S", "k", "def", 260, 2, ";x\0"s},
      {"a key may hold a ';'", "[S]\r\nkey ;x=v\r\n", "S", "key ;x", "def", 260, 1, "v\0"s},
      {"a section name may start with ';'", "[;S]\r\nk=v\r\n", ";S", "k", "def", 260, 1, "v\0"s},
      {"text after ']' on a header line is ignored", "[S]k=v\r\n", "S", "k", "def", 260, 3,
       "def\0"s},
      {"lines before the first section are out of reach (Windows, not Wine)",
       "k=v\r\n[S]\r\nk2=v2\r\n", "", "k", "def", 260, 3, "def\0"s},
      {"'[]' is the section with the empty name (Windows, not Wine)",
       "\r\nkey=val_no_section\r\n[]\r\nkey=val_e_section\r\n[s]\r\n=val_no_key\r\n", "", "key", "",
       100, 13, "val_e_section\0"s},
      {"'=value' is the key with the empty name", "[s]\r\n=val_no_key\r\n", "s", "", "", 100, 10,
       "val_no_key\0"s},
      {"a leading '[]' is read with the empty section name (Windows, not Wine)", "[]\r\nk=v\r\n",
       "", "k", nullptr, 260, 1, "v\0"s},
      {"a key with nothing after '=' is empty, not missing", "[S]\r\nname2=\r\n", "S", "name2",
       "def", 260, 0, "\0"s},  // unverified on Windows
      {"a line without '=' is no key", "[S]\r\nname3\r\n", "S", "name3", "def", 260, 3,
       "def\0"s},  // unverified on Windows: as Wine
      {"a value is split off at the first '='", "[S]\r\nk=a=b\r\n", "S", "k", "def", 260, 3,
       "a=b\0"s},  // unverified on Windows
      {"blank lines and lines of blanks are skipped", "\r\n[S]\r\n   \r\n\r\nk=v\r\n", "S", "k",
       "def", 260, 1, "v\0"s},  // unverified on Windows
      {"a header without ']' ends at the line end (Windows, not Wine)", "[S   \r\nk=v\r\n", "S",
       "k", "def", 260, 1, "v\0"s},
      {"a line without '[' is no header", "S]\r\nk=v\r\n", "S", "k", "def", 260, 3, "def\0"s},
      {"a second '[' is part of the section name", "[[sec]\r\nk=v\r\n", "[sec", "k", "def", 260, 1,
       "v\0"s},
      {"a section name ends at the first ']' (Windows, not Wine)", "[sec]whoops]\r\nk=v\r\n", "sec",
       "k", "def", 260, 1, "v\0"s},
      {"the name up to the last ']' is no section (Windows, not Wine)", "[sec]whoops]\r\nk=v\r\n",
       "sec]whoops", "k", "def", 260, 3, "def\0"s},
      {"a second bracketed name on the header line is ignored", "[sec][sec2]]\r\nk=v\r\n", "sec2",
       "k", "def", 260, 3, "def\0"s},
      {"a '[' line without ']' opens a section", "[S]\r\n[weird=1\r\nk=v\r\n", "weird=1", "k",
       "def", 260, 1, "v\0"s},  // unverified on Windows
      {"a '[' line without ']' ends the section before it", "[S]\r\n[weird=1\r\nk=v\r\n", "S", "k",
       "def", 260, 3, "def\0"s},  // unverified on Windows
      {"of two equal keys the first wins", "[S]\r\nk=v1\r\nk=v2", "S", "k", "def", 260, 2, "v1\0"s},
      {"the key list shows a repeated key twice", "[S]\r\nk=value\r\nk2=value2\r\nk=value3", "S",
       nullptr, "def", 100, 7, "k\0k2\0k\0\0"s},
      {"only the first of two equal sections is searched", "[S]\r\n[S]\r\nk=v", "S", "k", "def",
       260, 3, "def\0"s},
      {"the section list shows a repeated section twice", "[A]\r\n[B]\r\n[A]\r\n", nullptr, nullptr,
       "def", 100, 6, "A\0B\0A\0\0"s},
      {"LF line ends", "[Test]\nProfileInt=123\n", "Test", "ProfileInt", "def", 260, 3, "123\0"s},
      {"a UTF-8 mark spoils the first header (Windows, not Wine)",
       "\xEF\xBB\xBF[S1]\r\nk1=v1\r\n[S2]\r\nk2=v2\r\n", "S1", "k1", "def", 260, 3, "def\0"s},
      {"a UTF-8 mark leaves the later sections alone",
       "\xEF\xBB\xBF[S1]\r\nk1=v1\r\n[S2]\r\nk2=v2\r\n", "S2", "k2", "def", 260, 2, "v2\0"s},
      {"a UTF-8 mark on a line of its own harms nothing", "\xEF\xBB\xBF\r\n[S1]\r\nk1=v1\r\n", "S1",
       "k1", "def", 260, 2, "v1\0"s},
      {"a UTF-16LE file with its mark is read", Utf16(u"[S]\r\nk=v\r\n"), "S", "k", "def", 260, 1,
       "v\0"s},
      {"UTF-16LE text comes back as UTF-8", Utf16(u"[S]\r\nk=\u00E9\r\n"), "S", "k", "def", 260, 2,
       "\xC3\xA9\0"s},
      {"a UTF-16BE file is not read (Windows, not Wine)",
       "\xFE\xFF\0[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n"s, "S", "k", "def", 260, 3, "def\0"s},
      {"UTF-8 bytes without a mark come back unchanged", "[S]\r\nk=Unicode\xE2\x9D\xA4\r\n", "S",
       "k", "def", 260, 10, "Unicode\xE2\x9D\xA4\0"s},
      {"an empty file gives the default", "", "S", "k", "def", 260, 3, "def\0"s},
      {"an empty file lists no section: one NUL", "", nullptr, nullptr, "def", 10, 0, "\0"s},
      // Letter case folds for ASCII only: a byte-wise host has no code page to fold by.
      {"non-ASCII letters do not fold", "[\xC9]\r\nk=v\r\n", "\xE9", "k", "def", 260, 3, "def\0"s},
  };
  TempFolder folder{"profile"};
  const std::string path = folder / "small.ini";
  for (const ReadCase& c : cases) {
    WriteBytes(path, c.file);
    const Answer answer = Get(c.section, c.key, c.deflt, c.size, path);
    EXPECT_EQ(answer.count, c.count) << c.what;
    EXPECT_EQ(answer.bytes, c.bytes) << c.what;
  }
}

// A list that fits leaves room for both closing NULs; otherwise it is cut to size - 2
// characters and closed with two NULs. An empty list is one NUL.
TEST(ProfileRead, ListSizeRules) {
  TempFolder folder{"profile"};
  const std::string path = folder / "lists.ini";
  WriteBytes(path, "[ section1 ]\r\n[section2]\r\n[section3]\r\n[K]\r\nab=1\r\n");
  const std::string all = "section1\0section2\0section3\0K\0"s;  // 29 characters
  const struct {
    uint32_t size, count;
    std::string bytes;
  } cases[] = {
      {31, 29, all + '\0'},
      {30, 28, all.substr(0, 28) + "\0\0"s},  // fits exactly, still counts as cut
      {29, 27, all.substr(0, 27) + "\0\0"s},
      {20, 18, "section1\0section2\0\0\0"s},
      {11, 9, "section1\0\0\0"s},
      {2, 0, "\0\0"s},
      {1, 0, "\0"s},
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    const Answer answer = Get(nullptr, nullptr, "def", c.size, path);
    EXPECT_EQ(answer.count, c.count) << "section list, buffer of " << c.size;
    EXPECT_EQ(answer.bytes, c.bytes) << "section list, buffer of " << c.size;
  }
  EXPECT_EQ(Get("K", nullptr, "def", 2, path).count, 0u)
      << "a key list cut to nothing counts 0, never less";
  EXPECT_EQ(Get("K", nullptr, "def", 4, path).bytes, "ab\0\0"s)
      << "a key list that just fits still counts as cut";
  EXPECT_EQ(Get(nullptr, nullptr, "def", 10, folder / "missing.ini").bytes, "\0"s)
      << "a missing file has no sections: a single NUL, the byte after it untouched";
}
// Every call reads the file anew: a change by another program shows at the next call.
TEST(ProfileRead, EveryCallReadsTheFileAfresh) {
  TempFolder folder{"profile"};
  const std::string path = folder / "fresh.ini";
  WriteBytes(path, "[Test]\nProfileInt=123\n");
  EXPECT_EQ(Get("Test", "ProfileInt", "421", 260, path).bytes, "123\0"s);
  WriteBytes(path, "[Test]\nProfileInt=124\n");
  EXPECT_EQ(Get("Test", "ProfileInt", "421", 260, path).bytes, "124\0"s);
  unlink(path.c_str());
  EXPECT_EQ(Get("Test", "ProfileInt", "421", 260, path).bytes, "421\0"s);
}

// A pipe, a device or a file past the size limit is not a profile file: it reads as empty at
// once, never waiting for a writer or reading without end, and a write leaves it as it is.
TEST(ProfileRead, APipeADeviceOrAnOversizedFileReadsAsEmptyAtOnce) {
  TempFolder folder{"profile"};
  ASSERT_EQ(mkfifo((folder / "pipe.ini").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", folder / "zero.ini");
  fs::create_symlink("/dev/null", folder / "null.ini");
  // Sparse: 65 MiB long, a few bytes on the disk.
  WriteBytes(folder / "huge.ini", "[Turns]\r\n1=a\r\n");
  fs::resize_file(folder / "huge.ini", (65u << 20));
  // A read that blocked or read without end would never come back: the alarm ends the test.
  alarm(60);
  for (const char* name : {"pipe.ini", "zero.ini", "null.ini", "huge.ini"}) {
    const std::string path = folder / name;
    EXPECT_EQ(Get("Turns", "1", "none", 260, path).bytes, "none\0"s) << name;
    EXPECT_EQ(Get("Turns", nullptr, "", 260, path).bytes, "\0"s) << name;
    EXPECT_EQ(WritePrivateProfileStringA("Turns", "1", "b", path.c_str()), 0) << name;
  }
  alarm(0);
  EXPECT_TRUE(fs::is_fifo(folder / "pipe.ini"));
  EXPECT_TRUE(fs::is_symlink(folder / "zero.ini"));
  EXPECT_EQ(fs::file_size(folder / "huge.ini"), 65u << 20);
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
  TempFolder folder{"profile"};
  fs::create_directory(folder / "work");
  WriteBytes(folder / "work/winetest.ini", kF1);
  const std::string config = folder / "config";
  ScopedVariable xdg("XDG_CONFIG_HOME", config.c_str());
  ScopedCurrentFolder current(folder / "work");

  EXPECT_EQ(Get("section1", "name1", "default", 260, "winetest.ini").bytes, "default\0"s)
      << "a bare name is not looked up in the current folder";
  EXPECT_EQ(Get("section1", "name1", "default", 260, "./winetest.ini").bytes, "val1\0"s)
      << "a name with a '/' is a path from the current folder";
  EXPECT_EQ(WritePrivateProfileStringA("App", "key", "string", "win1.tmp"), 1)
      << "a write to a bare name succeeds";
  EXPECT_EQ(ReadBytes(config + "/kelvane/win1.tmp"), "[App]\r\nkey=string\r\n")
      << "a bare name is written in the stand-in folder";
  EXPECT_FALSE(fs::exists(folder / "work/win1.tmp")) << "and not in the current folder";
  WriteBytes(config + "/kelvane/winetest.ini", kF1);
  EXPECT_EQ(Get("section1", "NaMe1", "default", 260, "winetest.ini").bytes, "val1\0"s)
      << "a bare name is read from the stand-in folder";

  // No name means WIN.INI; an empty name names no file.
  EXPECT_EQ(Get("section1", "name1", "default", 260, nullptr).bytes, "default\0"s)
      << "no name reads WIN.INI, which does not exist yet";
  WriteBytes(config + "/kelvane/win.ini", "[section1]\r\nname1=from win.ini\r\n");
  EXPECT_EQ(Get("section1", "name1", "default", 260, nullptr).bytes, "from win.ini\0"s);
  EXPECT_EQ(Get("section1", "name1", "default", 260, "").bytes, "default\0"s)
      << "an empty name names no file";

  // Without XDG_CONFIG_HOME the folder lies under HOME.
  ScopedVariable no_xdg("XDG_CONFIG_HOME", nullptr);
  const std::string home = folder / "home";
  ScopedVariable home_variable("HOME", home.c_str());
  EXPECT_EQ(WritePrivateProfileStringA("App", "key", "string", "h.ini"), 1);
  EXPECT_TRUE(fs::exists(home + "/.config/kelvane/h.ini"));
}

}  // namespace
}  // namespace kelvane::profile_test
