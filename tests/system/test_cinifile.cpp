// cInifile on real profile files in a temporary folder: reading, lists, writing and the
// removal of NUL characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/runtime/run_time_error.h"
#include "profile/cinifile.h"
#include "tests/support/native_profile_services.h"
#include "tests/support/profile_folder.h"
#include "tests/system/wine_check.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

using CInifileRead = ProfileFolder;

TEST_F(CInifileRead, ValueGivesAtMost254CharactersAndTheDefaultWhenMissing) {
  const std::string v254(254, 'a');
  const std::string v255(254, 'b');
  std::string path = WriteFile("r.ini", "[S]\r\nk254=" + v254 + "\r\nk255=" + v255 + "c\r\nk300=" +
                                            std::string(300, 'd') + "\r\nempty=\r\n");
  cInifile ini = At(path, "S");
  const struct {
    const char* key;
    std::string expected;
  } cases[] = {
      {"k254", v254}, {"k255", v255},  {"k300", std::string(254, 'd')},
      {"empty", ""},  {"missing", ""},  // Default never set: the empty text
  };
  for (const auto& c : cases) {
    ini.Key(c.key);
    EXPECT_EQ(ini.Value(), c.expected) << c.key;
  }

  ini.Default("dflt");
  ini.Key("missing");
  EXPECT_EQ(ini.Value(), "dflt");
  ini.Key("empty");
  EXPECT_EQ(ini.Value(), "");  // present but empty is not missing
  ini.Section("Other");
  ini.Key("k254");
  EXPECT_EQ(ini.Value(), "dflt");
  ini.Path(FilePath("absent.ini"));
  EXPECT_EQ(ini.Value(), "dflt");

  // Reads change no field of the object.
  EXPECT_EQ(ini.Path(), FilePath("absent.ini"));
  EXPECT_EQ(ini.Section(), "Other");
  EXPECT_EQ(ini.Key(), "k254");
  EXPECT_EQ(ini.Default(), "dflt");
  EXPECT_EQ(ini.LastReturnCode(), 0);
}

TEST_F(CInifileRead, UnsetTextsReadAsEmpty) {
  cInifile ini(NativeProfileServices());
  EXPECT_EQ(ini.Path(), "");
  EXPECT_EQ(ini.Key(), "");
  EXPECT_EQ(ini.Section(), "");
  EXPECT_EQ(ini.Default(), "");
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_FALSE(ini.Success());
}

TEST_F(CInifileRead, ListsKeysAndSectionsAsNameLists) {
  std::string path =
      WriteFile("l.ini", "[Turns]\r\n120=a\r\n250=b\r\n[Empty]\r\n[Other]\r\nx=1\r\n");
  cInifile ini = At(path, "Turns");
  EXPECT_EQ(ini.INISection(), std::string("120\0"
                                          "250\0",
                                          8));
  EXPECT_EQ(ini.Sections(), std::string("Turns\0"
                                        "Empty\0"
                                        "Other\0",
                                        18));

  std::vector<std::string> names{"stale", "entries"};
  int32_t count = -1;
  ini.EnumerateCurrentSection(names, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(names, (std::vector<std::string>{"120", "250"}));

  ini.EnumerateAllSections(names, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(names, (std::vector<std::string>{"Turns", "Empty", "Other"}));

  // A section without keys, a missing section and a missing file all list nothing, and
  // the arrays are emptied.
  for (const auto& [file, section] :
       {std::pair{path, std::string("Empty")}, std::pair{path, std::string("Nowhere")},
        std::pair{FilePath("absent.ini"), std::string("Turns")}}) {
    cInifile other = At(file, section);
    names = {"stale"};
    count = 9;
    EXPECT_EQ(other.INISection(), "") << section;
    other.EnumerateCurrentSection(names, count);
    EXPECT_EQ(count, 0) << section;
    EXPECT_TRUE(names.empty()) << section;
  }
  cInifile none = At(FilePath("absent.ini"), "Turns");
  names = {"stale"};
  count = 9;
  EXPECT_EQ(none.Sections(), "");
  none.EnumerateAllSections(names, count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(names.empty());
}

TEST_F(CInifileRead, EnumerationKeepsEmptyKeyNamesAndDropsEmptySectionNames) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine's kernel32 does not read \"[]\" as a section";
  std::string path = WriteFile("e.ini", "[A]\r\na=1\r\n=2\r\nb=3\r\n[]\r\nk=v\r\n[B]\r\n");
  cInifile ini = At(path, "A");
  std::vector<std::string> names;
  int32_t count = 0;
  ini.EnumerateCurrentSection(names, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "", "b"}));

  ASSERT_EQ(ini.Sections(), std::string("A\0\0B\0", 5));
  ini.EnumerateAllSections(names, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

TEST_F(CInifileRead, EnumerationLeavesOutTheCutLastNameOfALongList) {
  // Names of 7 characters take 8 with their NUL: 1,023 fit into the 8,190 characters
  // that a cut list keeps, and the 1,024th is cut after 6 characters.
  std::ostringstream file;
  file << "[Long]\r\n";
  for (int i = 1; i <= 1500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "key%04d", i);
    file << name << "=v\r\n";
  }
  cInifile ini = At(WriteFile("long.ini", file.str()), "Long");
  std::string list = ini.INISection();
  EXPECT_EQ(list.size(), 8190u);
  EXPECT_EQ(list.substr(list.size() - 6), "key102");

  std::vector<std::string> names;
  int32_t count = 0;
  ini.EnumerateCurrentSection(names, count);
  ASSERT_EQ(count, 1023);
  ASSERT_EQ(names.size(), 1023u);
  EXPECT_EQ(names.front(), "key0001");
  EXPECT_EQ(names.back(), "key1023");
}

using CInifileWrite = ProfileFolder;

TEST_F(CInifileWrite, SuccessFollowsTheLastChangeAndReadsLeaveItAlone) {
  cInifile ini = At(FilePath("w.ini"), "S");
  EXPECT_FALSE(ini.Success());

  ini.Key("k");
  ini.Value("v");
  EXPECT_TRUE(ini.Success());
  EXPECT_NE(ini.LastReturnCode(), 0);
  int32_t good = ini.LastReturnCode();
  EXPECT_EQ(ini.Value(), "v");
  ini.Key("missing");
  EXPECT_EQ(ini.Value(), "");
  EXPECT_EQ(ini.LastReturnCode(), good);

  // A file in a folder that does not exist can't be made.
  ini.Path(FilePath("no-such-folder/w.ini"));
  ini.Value("v");
  EXPECT_FALSE(ini.Success());
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_FALSE(fs::exists(FilePath("no-such-folder")));
  EXPECT_EQ(ini.Value(), "");
  EXPECT_EQ(ini.INISection(), "");
  EXPECT_EQ(ini.LastReturnCode(), 0);

  ini.Path(FilePath("w.ini"));
  ini.Value("again");
  EXPECT_TRUE(ini.Success());
}

TEST_F(CInifileWrite, AReadOnlyFileIsNotChanged) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine's kernel32 writes a read-only file when root";
  // A file without write permission is read-only, as the read-only attribute is.
  std::string path = WriteFile("ro.ini", "[S]\r\nk=old\r\n");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  cInifile ini = At(path, "S");
  ini.Key("k");
  ini.Value("new");
  EXPECT_FALSE(ini.Success());
  EXPECT_EQ(ini.Value(), "old");
}

TEST_F(CInifileWrite, DeletesKeysAndSections) {
  std::string path = WriteFile("d.ini", "[A]\r\nk1=1\r\nk2=2\r\n[B]\r\nx=1\r\n");
  cInifile ini = At(path, "A");
  ini.Key("k1");
  ini.DeleteKey();
  EXPECT_TRUE(ini.Success());
  EXPECT_EQ(ini.INISection(), std::string("k2\0", 3));
  ini.DeleteSection();
  EXPECT_TRUE(ini.Success());
  EXPECT_EQ(ini.Sections(), std::string("B\0", 2));
  // The object's texts are left as they were.
  EXPECT_EQ(ini.Section(), "A");
  EXPECT_EQ(ini.Key(), "k1");
}

TEST_F(CInifileWrite, ValueRemovesNulCharacters) {
  const struct {
    std::string given;
    std::string stored;
  } cases[] = {
      {std::string("\0abc", 4), "abc"}, {std::string("ab\0c", 4), "abc"},
      {std::string("abc\0", 4), "abc"}, {std::string("\0a\0\0b\0", 6), "ab"},
      {std::string("\0\0\0", 3), ""},
  };
  cInifile ini = At(FilePath("n.ini"), "S");
  ini.Key("k");
  for (const auto& c : cases) {
    ini.Value(c.given);
    EXPECT_TRUE(ini.Success());
    EXPECT_EQ(ini.Value(), c.stored) << c.stored;
  }
}

TEST_F(CInifileWrite, NulAtPosition32767Overflows) {
  // Each text: its only NUL left after the removal of those before it stands at the
  // given position, counted from 1.
  const struct {
    size_t nuls_before;
    size_t position;
    bool overflows;
  } cases[] = {
      {0, 32766, false}, {0, 32767, true},
      {0, 40000, true},  {2, 32766, false},  // the earlier NULs don't count once removed
      {2, 32767, true},
  };
  for (const auto& c : cases) {
    std::string path = FilePath("b.ini");
    fs::remove(path);
    cInifile ini = At(path, "S");
    ini.Key("first");
    ini.Value("1");
    int32_t before = ini.LastReturnCode();
    std::string file_before = ReadFile(path);

    std::string text = std::string(c.nuls_before, '\0') + std::string(c.position - 1, 'x') +
                       std::string(1, '\0') + "y";
    ini.Key("k");
    if (c.overflows) {
      try {
        ini.Value(text);
        ADD_FAILURE() << "no overflow at " << c.position;
      } catch (const RunTimeError& error) {
        EXPECT_EQ(error.Number(), kOverflow);
      }
      EXPECT_EQ(ReadFile(path), file_before) << c.position;
      EXPECT_EQ(ini.LastReturnCode(), before);
    } else {
      ini.Value(text);
      EXPECT_TRUE(ini.Success());
      EXPECT_NE(ReadFile(path).find("k=" + std::string(c.position - 1, 'x') + "y"),
                std::string::npos)
          << c.position;
    }
  }
}

TEST_F(CInifileWrite, TextsWithoutNulHaveNoLengthLimit) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine's kernel32 cuts values of 32K and longer";
  cInifile ini = At(FilePath("long.ini"), "S");
  ini.Key("k");
  ini.Value(std::string(40000, 'z'));
  EXPECT_TRUE(ini.Success());
  EXPECT_NE(ReadFile(FilePath("long.ini")).find(std::string(40000, 'z')), std::string::npos);
}

}  // namespace
}  // namespace kelvane
