// The profile functions write as Windows does, editing in place; failures leave the file
// alone, and a writer killed at any moment leaves the old file or the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/private_profile/private_profile.h"
#include "tests/posix/profile_test_files.h"

namespace kelvane::profile_test {
namespace {

using namespace std::string_literals;

struct Write {
  const char* section;
  const char* key;
  const char* text;
};

struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // nothing: the file does not exist
  std::vector<Write> writes;          // each must succeed
  std::string after;                  // the whole file afterwards
};

// Each change touches only its own lines; every other byte stays, line ends included.
TEST(ProfileWrite, SequencesEditInPlace) {
  const std::string f1_cr = "[section1]\rname1=val1\rname2=\"val2\"\rname3\rname4=a\r[section2]\r";
  // Three sections as the adding case below leaves them; the deleting case starts from it.
  const std::string three_apps =
      "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
      "[App3]\r\nkey5=string5\r\n";
  const WriteCase cases[] = {
      {"a write creates a missing file",
       std::nullopt,
       {{"App", "key", "string"}},
       "[App]\r\nkey=string\r\n"},
      {"an empty value is written as 'key='",
       std::nullopt,
       {{"App", "key", ""}},
       "[App]\r\nkey=\r\n"},
      {"new keys go at their section's end, new sections at the file's end",
       "",
       {{"App1", "key1", "string1"},
        {"App1", "key2", "string2"},
        {"App1", "key3", "string3"},
        {"App2", "key4", "string4"},
        {"App3", "key5", "string5"}},
       three_apps},
      {"deleting keys and sections leaves an emptied section in place",
       three_apps,
       {{"App1", "key2", nullptr},
        {"App1", "key2", nullptr},
        {"App1", nullptr, "string1"},
        {"App2", nullptr, nullptr},
        {"App3", "key5", nullptr}},
       "[App3]\r\n"},
      {"new keys keep the order they were written in",
       "",
       {{"S", "z", ""}, {"S", "a", ""}, {"S", "y", ""}, {"S", "b", ""}},
       "[S]\r\nz=\r\na=\r\ny=\r\nb=\r\n"},
      {"existing keys keep their places",
       "[S]\r\nb=value\r\na=value\r\n",
       {{"S", "z", ""}, {"S", "b", ""}, {"S", "y", ""}, {"S", "a", ""}},
       "[S]\r\nb=\r\na=\r\nz=\r\ny=\r\n"},
      {"the file's spelling of section and key is kept",
       "[SectionName]\r\nTestKey=TestValue",
       {{"SECTIONNAME", "TESTKEY", "TestValue2"}},
       "[SectionName]\r\nTestKey=TestValue2\r\n"},
      {"a value is written in the letter case given",
       "[SectionName]\r\nTestKey=TestValue",
       {{"SectionName", "TestKey", "TESTVALUE"}},
       "[SectionName]\r\nTestKey=TESTVALUE\r\n"},
      {"bytes before the first section stay, NULs included (Windows, not Wine)",
       "Data \0 before \0 first \0 section"s,
       {{"section1", "key1", "string1"}},
       "Data \0 before \0 first \0 section\r\n[section1]\r\nkey1=string1\r\n"s},
      {"after a lone UTF-8 mark a line end comes first",
       "\xEF\xBB\xBF",
       {{"S", "k", "v"}},
       "\xEF\xBB\xBF\r\n[S]\r\nk=v\r\n"},
      {"a UTF-16BE file gets the new section as ANSI text",
       "\xFE\xFF\0\r\0\n"s,
       {{"SectionName", "TestKey", "TestValue"}},
       "\xFE\xFF\0\r\0\n[SectionName]\r\nTestKey=TestValue\r\n"s},
      {"a UTF-16LE file stays UTF-16LE",
       "\xFF\xFE",
       {{"S", "k", "v"}},
       Utf16(u"\r\n[S]\r\nk=v\r\n")},
      {"after a UTF-8 mark on the header a write adds a second section",
       "\xEF\xBB\xBF[S]\r\nk=v\r\n",
       {{"S", "k", "new"}},  // unverified on Windows
       "\xEF\xBB\xBF[S]\r\nk=v\r\n[S]\r\nk=new\r\n"},
      {"a new key goes after the last key, before comments and blank lines",
       "[A]\r\nk=1\r\n;note\r\n\r\n[B]\r\n",
       {{"A", "n", "2"}},  // unverified on Windows
       "[A]\r\nk=1\r\nn=2\r\n;note\r\n\r\n[B]\r\n"},
      {"a new key in a section without keys goes after its header",
       "[A]\r\n[B]\r\nx=1\r\n",
       {{"A", "k", "v"}},  // unverified on Windows
       "[A]\r\nk=v\r\n[B]\r\nx=1\r\n"},
      {"a last line without line end gets one before a new key",
       "[S]\r\nk=v",
       {{"S", "n", "x"}},
       "[S]\r\nk=v\r\nn=x\r\n"},  // unverified on Windows
      {"an LF file keeps its lines; a new line ends in CR LF",
       "[A]\nk=1\n",
       {{"A", "n", "2"}},
       "[A]\nk=1\nn=2\r\n"},  // unverified on Windows
      {"an LF file keeps its comment, blank line and spacing",
       "[A]\nk=1\n;c\n\n[B]\nx = y\n",
       {{"A", "k", "22"}},
       "[A]\nk=22\n;c\n\n[B]\nx = y\n"},
      {"a CR LF file changes only the value written",
       kF1,
       {{"section1", "name2", "v"}},
       "[section1]\r\nname1=val1\r\nname2=v\r\nname3\r\nname4=a\r\n[section2]\r\n"},
      {"a CR file keeps its CR line ends",
       f1_cr,
       {{"section1", "name4", "b"}},
       "[section1]\rname1=val1\rname2=\"val2\"\rname3\rname4=b\r[section2]\r"},
      // Open question: the spelling up to '=' stays, the value is written as given.
      {"an entry keeps its spelling up to '='",
       "[S]\r\n  k  =  old  \r\n",
       {{"S", "k", "new"}},
       "[S]\r\n  k  =new\r\n"},
      {"NULs after the section stay",
       "[S]\r\nk=1\r\n\0junk\0\r\n"s,
       {{"S", "k", "2"}},
       "[S]\r\nk=2\r\n\0junk\0\r\n"s},
      {"a header without line end gets one before a new key",
       "[A]",
       {{"A", "k", "v"}},
       "[A]\r\nk=v\r\n"},
      {"of two equal keys only the first is changed",
       "[S]\r\nk=1\r\nk=2\r\n",
       {{"S", "k", "9"}},
       "[S]\r\nk=9\r\nk=2\r\n"},
      // Open question: the first of two sections of a name is the one changed.
      {"of two equal sections the first is changed",
       "[S]\r\n[S]\r\nk=v\r\n",
       {{"S", "k", "x"}},
       "[S]\r\nk=x\r\n[S]\r\nk=v\r\n"},
      // Open question: a line without '=' is no entry, so a new key goes before it.
      {"a new key goes before a line without '='",
       "[S]\r\nk=1\r\nname3\r\n",
       {{"S", "n", "2"}},
       "[S]\r\nk=1\r\nn=2\r\nname3\r\n"},
      {"deleting a section keeps its comment lines (Windows, not Wine)",
       ";comment0\r\n[S]\r\n;comment1\r\n[S2]\r\n;comment2\r\n",
       {{"S", nullptr, ""}, {"S2", nullptr, ""}},
       ";comment0\r\n;comment1\r\n;comment2\r\n"},
      // Open question: blank lines and lines without '=' go with their section.
      {"a deleted section takes its blank lines and lines without '=' along",
       "[A]\r\nk=1\r\n\r\n;c\r\nname3\r\n[B]\r\n",
       {{"A", nullptr, nullptr}},
       ";c\r\n[B]\r\n"},
      {"a comment line is not deleted by its name",
       "[S]\r\n;key=v\r\n",
       {{"S", ";key", nullptr}},
       "[S]\r\n;key=v\r\n"},
      {"deleting a section of a missing file leaves an empty file (Windows, not Wine)",
       std::nullopt,
       {{"App", nullptr, "string"}},
       ""},
      {"deleting a key of a missing file leaves an empty file (Windows, not Wine)",
       std::nullopt,
       {{"App", "key", nullptr}},
       ""},
      {"deleting what is not there changes nothing",
       "[A]\r\nk=v\r\n",
       {{"Z", nullptr, nullptr}, {"Z", "k", nullptr}, {"A", "x", nullptr}},
       "[A]\r\nk=v\r\n"},
      {"the empty section name is written as '[]'", "", {{"", "key", "v"}}, "[]\r\nkey=v\r\n"},
      {"the empty key name is written as '=value'",
       std::nullopt,
       {{"S", "", ";comment"}},
       "[S]\r\n=;comment\r\n"},
      {"names lose their outer spaces, the value is written as given (Windows, not Wine)",
       std::nullopt,
       {{" sec ", " key ", " value "}},
       "[sec]\r\nkey= value \r\n"},
      {"tabs around a section name are kept",
       std::nullopt,
       {{"\tsec\t", "k", "v"}},
       "[\tsec\t]\r\nk=v\r\n"},
      {"tabs around a key are kept", std::nullopt, {{"S", "\tkey\t", "v"}}, "[S]\r\n\tkey\t=v\r\n"},
      {"line ends in a value are written as they are",
       std::nullopt,
       {{"S", "k", "\nvalue\n"}},
       "[S]\r\nk=\nvalue\n\r\n"},
      {"a section name with ']' and a line end is written as it is",
       std::nullopt,
       {{"sec]\r\nkey=value", "k", "x"}},
       "[sec]\r\nkey=value]\r\nk=x\r\n"},
      {"a section name with ']' is written as it is",
       std::nullopt,
       {{"sec]whoops", "k", "v"}},
       "[sec]whoops]\r\nk=v\r\n"},
      {"a section name starting with ';' is a real section",
       std::nullopt,
       {{";section", "k", "v"}},
       "[;section]\r\nk=v\r\n"},
      {"quotes in names are written as they are",
       std::nullopt,
       {{"\"S\"", "'k'", "v"}},
       "[\"S\"]\r\n'k'=v\r\n"},
      {"a ';' key is written as a new comment line each time (Windows, not Wine)",
       std::nullopt,
       {{"S", ";key", "v"}, {"S", ";key", "v"}},
       "[S]\r\n;key=v\r\n;key=v\r\n"},
      {"every new line, ';' or not, goes right after the last key",
       "",
       {{"S", "z", ""}, {"S", ";y", ""}, {"S", "a", ""}, {"S", ";b", ""}, {"S", ";c", ""}},
       "[S]\r\nz=\r\na=\r\n;c=\r\n;b=\r\n;y=\r\n"},
      {"new lines go after the last key, comments stay in place",
       ";comment0\r\n[S]\r\n;comment1\r\nb=value\r\n;comment2\r\na=value\r\n",
       {{"S", "z", ""}, {"S", ";x", ""}, {"S", "y", ""}, {"S", "a", ""}, {"S", "b", ""}},
       ";comment0\r\n[S]\r\n;comment1\r\nb=\r\n;comment2\r\na=\r\nz=\r\ny=\r\n;x=\r\n"},
      // A UTF-16 file stays UTF-16; text outside the ASCII range survives untouched lines.
      {"a UTF-16 file is edited as UTF-16",
       Utf16(u"[S]\r\nk=1\r\nx=\u00E9\U0001F600\xD800\r\n"),
       {{"S", "k", "2"}, {"S", "n", "\xC3\xA9"}},
       Utf16(u"[S]\r\nk=2\r\nx=\u00E9\U0001F600\xD800\r\nn=\u00E9\r\n")},
  };
  TempFolder folder{"profile"};
  const std::string path = folder / "write.ini";
  for (const WriteCase& c : cases) {
    unlink(path.c_str());
    if (c.before) WriteBytes(path, *c.before);
    for (const Write& w : c.writes) {
      EXPECT_EQ(WritePrivateProfileStringA(w.section, w.key, w.text, path.c_str()), 1) << c.what;
    }
    EXPECT_EQ(ReadBytes(path), c.after) << c.what;
  }
}

// Written values read back as Windows reads them.
TEST(ProfileWrite, WrittenValuesReadBack) {
  TempFolder folder{"profile"};
  const std::string path = folder / "back.ini";
  ASSERT_EQ(WritePrivateProfileStringA(" sec ", " key ", " value ", path.c_str()), 1);
  EXPECT_EQ(Get("sec", "key", "def", 260, path).bytes, "value\0"s)
      << "a value written with outer spaces reads back without them";
  ASSERT_EQ(WritePrivateProfileStringA("S", "", ";comment", path.c_str()), 1);
  EXPECT_EQ(Get("S", "", nullptr, 260, path).bytes, ";comment\0"s)
      << "the empty key name reads back, its value starting with ';'";
  const std::string broken = folder / "broken.ini";
  ASSERT_EQ(WritePrivateProfileStringA("sec]\r\nkey=value", "k", "x", broken.c_str()), 1);
  EXPECT_EQ(Get("sec", "key", "def", 260, broken).bytes, "value]\0"s)
      << "a line end in a section name makes the rest of it an entry";
  // A value of 254 characters reads back whole through a buffer of 255.
  const std::string long_value(254, 'x');
  ASSERT_EQ(WritePrivateProfileStringA("L", "k", long_value.c_str(), path.c_str()), 1);
  EXPECT_EQ(Get("L", "k", "", 255, path).bytes, long_value + '\0');
}

// The file is replaced only when its bytes change, keeps its mode, and a link stays a link.
TEST(ProfileWrite, ReplacementKeepsTheFilesNature) {
  TempFolder folder{"profile"};
  const std::string path = folder / "kept.ini";
  WriteBytes(path, "[S]\r\nk = v \r\n");
  chmod(path.c_str(), 0640);
  struct stat before, after;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", path.c_str()), 1);  // the same value
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "an equal value must not rewrite the file";
  EXPECT_EQ(ReadBytes(path), "[S]\r\nk = v \r\n");

  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "w", path.c_str()), 1);
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);

  const std::string link = folder / "link.ini";
  ASSERT_EQ(symlink("kept.ini", link.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "x", link.c_str()), 1);
  struct stat link_info;
  ASSERT_EQ(lstat(link.c_str(), &link_info), 0);
  EXPECT_TRUE(S_ISLNK(link_info.st_mode));
  EXPECT_EQ(ReadBytes(path), "[S]\r\nk =x\r\n");
}

// Every failure returns 0 and leaves the file, or its absence, as it was.
TEST(ProfileWrite, FailuresLeaveTheFileAlone) {
  TempFolder folder{"profile"};
  const std::string original = "[S]\r\nk=v\r\n";
  const std::string read_only = folder / "read-only.ini";
  WriteBytes(read_only, original);
  chmod(read_only.c_str(), 0444);  // refused for root too: no write bit at all
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "new", read_only.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", nullptr, read_only.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("S", nullptr, nullptr, read_only.c_str()), 0);
  EXPECT_EQ(ReadBytes(read_only), original);

  const std::string no_folder = folder / "missing/x.ini";
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", no_folder.c_str()), 0)
      << "a file in a missing folder";
  EXPECT_FALSE(fs::exists(folder / "missing"));
  WriteBytes(folder / "plain", "not a folder");
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", (folder / "plain/x.ini").c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", folder.Path().c_str()), 0);  // a folder

  const std::string absent = folder / "absent.ini";
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, "key", "string", absent.c_str()), 0)
      << "no section, missing file";
  EXPECT_FALSE(fs::exists(absent));
  const std::string empty = folder / "empty.ini";
  WriteBytes(empty, "");
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, "key", "string", empty.c_str()), 0)
      << "no section, empty file";
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, empty.c_str()), 0)
      << "the flush call: no section, key or value";
  EXPECT_EQ(ReadBytes(empty), "");
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", ""), 0) << "an empty file name";

  // A read-only folder stops everyone but root, whom permissions do not stop.
  if (geteuid() != 0) {
    const std::string inside = folder / "locked/x.ini";
    fs::create_directory(folder / "locked");
    WriteBytes(inside, original);
    chmod((folder / "locked").c_str(), 0555);
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "new", inside.c_str()), 0)
        << "a file in a read-only folder";
    chmod((folder / "locked").c_str(), 0755);
    EXPECT_EQ(ReadBytes(inside), original);
  }
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "left behind: " << entry.path();
  }
}

// A writer killed at any moment leaves the old file or the new one whole, never a mix.
TEST(ProfileWrite, KilledWriterLeavesOldOrNewFile) {
  TempFolder folder{"profile"};
  const std::string path = folder / "crash.ini";
  auto file_with = [](const std::string& value) {
    return ";keep\r\n[A]\r\nk=" + value + "\r\n[B]\nx = y\n";
  };
  const std::string small = "small";
  const std::string big(300000, 'b');  // long enough that one write can be cut short
  const std::string initial = file_with("initial");
  WriteBytes(path, initial);
  std::mt19937 random(20240601);
  int changed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  for (int kill_count = 0; kill_count < 60 && std::chrono::steady_clock::now() < deadline;
       ++kill_count) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) {
        WritePrivateProfileStringA("A", "k", (i % 2 ? big : small).c_str(), path.c_str());
      }
    }
    usleep(100 + random() % 20000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::optional<std::string> bytes = ReadBytes(path);
    ASSERT_TRUE(bytes == initial || bytes == file_with(small) || bytes == file_with(big))
        << "torn file after kill " << kill_count << ": "
        << (bytes ? std::to_string(bytes->size()) + " bytes" : "missing");
    if (bytes != initial) ++changed;
  }
  EXPECT_GT(changed, 0) << "the writer never finished a write";
}

}  // namespace
}  // namespace kelvane::profile_test
