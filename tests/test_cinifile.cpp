// cInifile on real profile files in a temporary folder: reading, lists, writing, NUL
// removal, window placement and the integer conversion with a fallback.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/number_conversion.h"
#include "host/run_time_error.h"
#include "profile/cinifile.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class ProfileFolder : public ::testing::Test {
 protected:
  // A random number in the folder name keeps separate tests and runs from sharing a folder.
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("kelvane-cinifile-" + std::to_string(random()));
    // create_directories also makes missing parents and throws on failure, so a test never runs
    // without its folder.
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The owner gets full rights on the folder before removal, in case a test left them changed.
    // Both calls take an error_code, so TearDown never throws.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  // The name is joined to the test's folder, and the full path is returned as text.
  std::string FilePath(const std::string& name) const { return (folder_ / name).string(); }

  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    // Binary mode writes "\r\n" and NUL bytes as given, with no line-end translation.
    std::ofstream out(folder_ / name, std::ios::binary);
    out << bytes;
    // The path is returned so a test can pass it straight to At.
    return FilePath(name);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads every byte in binary mode, so a file can be compared exactly before and after a call.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // An object pointed at a file and a section.
  static cInifile At(const std::string& path, const std::string& section) {
    // Path and Section are set; Key and Default stay unset until a test sets them.
    cInifile ini;
    ini.Path(path);
    ini.Section(section);
    return ini;
  }

  fs::path folder_;
};

using CInifileRead = ProfileFolder;

TEST_F(CInifileRead, ValueGivesAtMost254CharactersAndTheDefaultWhenMissing) {
  const std::string v254(254, 'a');
  // v255 holds 254 'b's and the file adds a "c", so k255 has 255 characters and reads back as just
  // the 254 'b's.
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
  // A value is cut to 254 characters, so k300's 300 'd's read as 254. While no Default is set,
  // "empty" and a missing key both give the empty text.
  for (const auto& c : cases) {
    ini.Key(c.key);
    EXPECT_EQ(ini.Value(), c.expected) << c.key;
  }

  // Default stands in for a missing key, a missing section and a missing file, but never for a key
  // that is present with an empty value.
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
  cInifile ini;
  EXPECT_EQ(ini.Path(), "");
  EXPECT_EQ(ini.Key(), "");
  EXPECT_EQ(ini.Section(), "");
  EXPECT_EQ(ini.Default(), "");
  EXPECT_EQ(ini.LastReturnCode(), 0);
  // A fresh object has LastReturnCode 0, and Success is false with it.
  EXPECT_FALSE(ini.Success());
}

TEST_F(CInifileRead, ListsKeysAndSectionsAsNameLists) {
  std::string path =
      WriteFile("l.ini", "[Turns]\r\n120=a\r\n250=b\r\n[Empty]\r\n[Other]\r\nx=1\r\n");
  cInifile ini = At(path, "Turns");
  // Names are separated and ended by NUL: "120\0250\0" is 3 + 1 + 3 + 1 = 8 characters. The
  // literal is split so that \0 is not read together with the digits after it as one octal escape.
  EXPECT_EQ(ini.INISection(), std::string("120\0"
                                          "250\0",
                                          8));
  // Three names of 5 characters, each followed by its NUL, give 18.
  EXPECT_EQ(ini.Sections(), std::string("Turns\0"
                                        "Empty\0"
                                        "Other\0",
                                        18));

  std::vector<std::string> names{"stale", "entries"};
  int32_t count = -1;
  // The stale names are replaced, not appended to, and the count of -1 is overwritten with the
  // number of names.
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
    // In each case INISection is empty, count becomes 0 and the stale name is dropped.
    EXPECT_EQ(other.INISection(), "") << section;
    other.EnumerateCurrentSection(names, count);
    EXPECT_EQ(count, 0) << section;
    EXPECT_TRUE(names.empty()) << section;
  }
  cInifile none = At(FilePath("absent.ini"), "Turns");
  names = {"stale"};
  count = 9;
  EXPECT_EQ(none.Sections(), "");
  // With no file, Sections is empty and the section list is emptied as well.
  none.EnumerateAllSections(names, count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(names.empty());
}

TEST_F(CInifileRead, EnumerationKeepsEmptyKeyNamesAndDropsEmptySectionNames) {
  // "=2" gives a key with an empty name, and "[]" gives a section with an empty name; its k=v
  // belongs to that section, not to A.
  std::string path = WriteFile("e.ini", "[A]\r\na=1\r\n=2\r\nb=3\r\n[]\r\nk=v\r\n[B]\r\n");
  cInifile ini = At(path, "A");
  std::vector<std::string> names;
  int32_t count = 0;
  // The empty key name is kept in its place, so count is 3.
  ini.EnumerateCurrentSection(names, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "", "b"}));

  // The empty section name shows in the raw list as a second NUL: "A\0" + "\0" + "B\0" is 5
  // characters.
  ASSERT_EQ(ini.Sections(), std::string("A\0\0B\0", 5));
  // EnumerateAllSections drops the empty name, so count is 2.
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
    // %04d pads to four digits, so every name is 7 characters long, key0001 to key1500.
    std::snprintf(name, sizeof name, "key%04d", i);
    file << name << "=v\r\n";
  }
  cInifile ini = At(WriteFile("long.ini", file.str()), "Long");
  std::string list = ini.INISection();
  // The cut list holds 1,023 whole names of 8 characters each (8,184) plus the first 6 characters
  // of key1024, "key102": 8,190 in all.
  EXPECT_EQ(list.size(), 8190u);
  EXPECT_EQ(list.substr(list.size() - 6), "key102");

  std::vector<std::string> names;
  int32_t count = 0;
  // The cut name is left out rather than listed as "key102", so the last name is key1023.
  ini.EnumerateCurrentSection(names, count);
  ASSERT_EQ(count, 1023);
  ASSERT_EQ(names.size(), 1023u);
  EXPECT_EQ(names.front(), "key0001");
  EXPECT_EQ(names.back(), "key1023");
}

using CInifileWrite = ProfileFolder;

TEST_F(CInifileWrite, SuccessFollowsTheLastChangeAndReadsLeaveItAlone) {
  cInifile ini = At(FilePath("w.ini"), "S");
  // Nothing has been written yet, so Success is false.
  EXPECT_FALSE(ini.Success());

  ini.Key("k");
  ini.Value("v");
  // A successful write sets a nonzero LastReturnCode, and Success follows it.
  EXPECT_TRUE(ini.Success());
  EXPECT_NE(ini.LastReturnCode(), 0);
  int32_t good = ini.LastReturnCode();
  EXPECT_EQ(ini.Value(), "v");
  // A read of a missing key leaves LastReturnCode as the write set it.
  ini.Key("missing");
  EXPECT_EQ(ini.Value(), "");
  EXPECT_EQ(ini.LastReturnCode(), good);

  // A file in a folder that does not exist can't be made.
  ini.Path(FilePath("no-such-folder/w.ini"));
  // The write fails: Success is false, LastReturnCode is 0, and the folder is not made.
  ini.Value("v");
  EXPECT_FALSE(ini.Success());
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_FALSE(fs::exists(FilePath("no-such-folder")));
  // Reads from the unmade path give empty texts and leave the 0 in place.
  EXPECT_EQ(ini.Value(), "");
  EXPECT_EQ(ini.INISection(), "");
  EXPECT_EQ(ini.LastReturnCode(), 0);

  ini.Path(FilePath("w.ini"));
  // Once the object points back at a writable file, writes succeed again.
  ini.Value("again");
  EXPECT_TRUE(ini.Success());
}

TEST_F(CInifileWrite, AReadOnlyFileIsNotChanged) {
  std::string path = WriteFile("ro.ini", "[S]\r\nk=old\r\n");
  // Read-only for the owner, the group and others.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // A process that can still open the file for appending, as root can, would not show the refusal,
  // so the test skips there.
  if (std::ofstream(path, std::ios::app).is_open()) {
    GTEST_SKIP() << "this user writes read-only files (root)";
  }
  cInifile ini = At(path, "S");
  ini.Key("k");
  // The write fails, and the old value stays in the file.
  ini.Value("new");
  EXPECT_FALSE(ini.Success());
  EXPECT_EQ(ini.Value(), "old");
}

TEST_F(CInifileWrite, DeletesKeysAndSections) {
  std::string path = WriteFile("d.ini", "[A]\r\nk1=1\r\nk2=2\r\n[B]\r\nx=1\r\n");
  cInifile ini = At(path, "A");
  ini.Key("k1");
  // DeleteKey removes only k1; k2 stays.
  ini.DeleteKey();
  EXPECT_TRUE(ini.Success());
  EXPECT_EQ(ini.INISection(), std::string("k2\0", 3));
  // DeleteSection removes the whole of [A] with its keys, leaving only B.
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
  // Every NUL is removed wherever it stands. An all-NUL text stores the empty value, and each
  // write still succeeds.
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
    // Leading NULs placed before the counted text; they are removed before the position is
    // counted.
    size_t nuls_before;
    size_t position;
    // Case {2, 32767}: 2 NULs, then 32766 'x's, then a NUL and "y". Once the first two NULs are
    // removed, the last NUL stands at 32767, so the write overflows.
    bool overflows;
  } cases[] = {
      {0, 32766, false}, {0, 32767, true},
      {0, 40000, true},  {2, 32766, false},  // the earlier NULs don't count once removed
      {2, 32767, true},
  };
  for (const auto& c : cases) {
    std::string path = FilePath("b.ini");
    // Each case starts with no file; fs::remove treats a missing file as no error.
    fs::remove(path);
    cInifile ini = At(path, "S");
    ini.Key("first");
    // A first write gives a file and a LastReturnCode to compare against.
    ini.Value("1");
    int32_t before = ini.LastReturnCode();
    std::string file_before = ReadFile(path);

    // position − 1 'x's put the NUL at the given position, with "y" after it.
    std::string text = std::string(c.nuls_before, '\0') + std::string(c.position - 1, 'x') +
                       std::string(1, '\0') + "y";
    ini.Key("k");
    if (c.overflows) {
      try {
        // An overflow throws RunTimeError kOverflow and writes nothing, so the file and
        // LastReturnCode stay as they were.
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
      // The stored value is the x's followed by "y", with the NUL removed.
      EXPECT_NE(ReadFile(path).find("k=" + std::string(c.position - 1, 'x') + "y"),
                std::string::npos)
          << c.position;
    }
  }
}

TEST_F(CInifileWrite, TextsWithoutNulHaveNoLengthLimit) {
  cInifile ini = At(FilePath("long.ini"), "S");
  ini.Key("k");
  // 70000 characters, far past 32767, are written whole when they hold no NUL.
  ini.Value(std::string(70000, 'z'));
  EXPECT_TRUE(ini.Success());
  EXPECT_NE(ReadFile(FilePath("long.ini")).find(std::string(70000, 'z')), std::string::npos);
}

// A window whose geometry the test sets and whose moves it sees, on a 1024 by 768 pixel
// screen at 15 twips per pixel.
class FakeWindow : public PlacedWindow {
 public:
  using Rect = std::array<double, 4>;

  // Defaults to kNormal, so a save writes the full placement unless a case gives another state.
  FakeWindow(Rect rect, int32_t state = kNormal) : rect_(rect), state_(state) {}

  double Left() override { return rect_[0]; }
  // Throws when fail_top is set; by then the save has already written Maximised and Left.
  double Top() override {
    if (fail_top) throw RunTimeError(kDeviceUnavailable);
    return rect_[1];
  }
  double Width() override { return rect_[2]; }
  double Height() override { return rect_[3]; }
  int32_t WindowState() override { return state_; }
  void SetWindowState(int32_t state) override { state_ = state; }
  // The last rectangle is kept in moved; an empty moved means Move was never called.
  void Move(double left, double top, double width, double height) override {
    rect_ = {left, top, width, height};
    moved = rect_;
  }
  ScreenMetrics Screen() override { return screen; }

  // 15360 by 11520 twips; the load cases change only width_twips.
  ScreenMetrics screen{1024 * 15, 768 * 15, 15, 15};
  std::optional<Rect> moved;
  bool fail_top = false;

 private:
  Rect rect_;
  int32_t state_;
};

using CInifilePlacement = ProfileFolder;

// The entries of a section, "key=value" in file order.
std::vector<std::string> Entries(cInifile& ini) {
  std::vector<std::string> keys;
  int32_t count = 0;
  // Names come in file order; count is not used.
  ini.EnumerateCurrentSection(keys, count);
  // The caller's key is put back after the values are read by name.
  std::string kept = ini.Key();
  std::vector<std::string> entries;
  for (const std::string& key : keys) {
    ini.Key(key);
    entries.push_back(key + "=" + ini.Value());
  }
  ini.Key(kept);
  return entries;
}

TEST_F(CInifilePlacement, SaveWritesByWindowState) {
  cInifile ini = At(FilePath("p.ini"), "Window");
  ini.Key("mine");
  // Default is set to show that the save leaves it as it was.
  ini.Default("my default");

  FakeWindow normal({1500, 2250.5, 6000, 4000.25});
  // Fractions are written unrounded: 2250.5 and 4000.25.
  ini.SaveFormPosition(&normal);
  EXPECT_TRUE(ini.Success());
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_EQ(ini.Default(), "my default");
  const std::vector<std::string> placed{"Maximised=0", "Left=1500", "Top=2250.5", "Width=6000",
                                        "Height=4000.25"};
  // The fractions are written with the user's decimal separator, so compare after it.
  std::string decimal = UserNumberFormat().decimal;
  std::vector<std::string> expected = placed;
  // Each '.' in the expected entries is swapped for the separator that the save writes.
  for (std::string& entry : expected) {
    if (size_t point = entry.find('.'); point != std::string::npos) {
      entry.replace(point, 1, decimal);
    }
  }
  EXPECT_EQ(Entries(ini), expected);

  // Maximised: only "Maximised" changes, the last normal placement stays.
  FakeWindow maximised({0, 0, 15360, 11520}, kMaximized);
  // Only Maximised changes, to 1; the stored Left to Height stay those of the normal window.
  ini.SaveFormPosition(&maximised);
  expected[0] = "Maximised=1";
  EXPECT_EQ(Entries(ini), expected);

  // Minimised: nothing is written and LastReturnCode stays as the last write left it.
  ini.Key("k");
  ini.Value("v");
  int32_t good = ini.LastReturnCode();
  std::string file_before = ReadFile(FilePath("p.ini"));
  FakeWindow minimised({10, 10, 10, 10}, kMinimized);
  // A minimised window writes nothing, so the file stays byte for byte the same and LastReturnCode
  // is unchanged.
  ini.SaveFormPosition(&minimised);
  EXPECT_EQ(ini.LastReturnCode(), good);
  EXPECT_EQ(ReadFile(FilePath("p.ini")), file_before);
  EXPECT_EQ(ini.Key(), "k");

  // Loading what was saved restores the normal placement, then maximises.
  FakeWindow restored({100, 100, 3000, 3000});
  // The load rounds 2250.5 to 2250 and 4000.25 to 4000, moves the window, and then maximises it
  // because Maximised is 1.
  ini.LoadFormPosition(&restored);
  ASSERT_TRUE(restored.moved.has_value());
  EXPECT_EQ(*restored.moved, (FakeWindow::Rect{1500, 2250, 6000, 4000}));
  EXPECT_EQ(restored.WindowState(), kMaximized);
}

TEST_F(CInifilePlacement, SaveEndsQuietlyOnAnError) {
  cInifile ini = At(FilePath("p.ini"), "Window");
  ini.Key("mine");
  // With a null window, LastReturnCode is 0 and no file is made.
  ini.SaveFormPosition(nullptr);
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_FALSE(fs::exists(FilePath("p.ini")));

  FakeWindow failing({1500, 2000, 6000, 4000});
  failing.fail_top = true;
  // The run-time error ends the save quietly, with LastReturnCode 0 and Key restored; Maximised
  // and Left are already written.
  ini.SaveFormPosition(&failing);
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_EQ(Entries(ini), (std::vector<std::string>{"Maximised=0", "Left=1500"}));
}

TEST_F(CInifilePlacement, LoadKeepsTheWindowOnTheScreen) {
  using Rect = FakeWindow::Rect;
  // Margins are 60 twips (4 pixels), so "left 0" becomes 60 and "too wide" gives 15360 − 120 =
  // 15240. "below the minimum" raises Width 1000 and Height 2000 both to 3000.
  const struct {
    const char* what;
    const char* entries;
    Rect own;
    int32_t screen_width;  // twips; the height is 768 pixels
    int32_t min_width;
    // Empty when Move must not run, as with a 3000-twip screen and a 3000-twip minimum.
    std::optional<Rect> moved;
    // Nonzero Maximised values maximise; 0, letters and an empty value don't.
    bool maximised;
  } cases[] = {
      {"no entries: own place pulled inside the margins, own size enlarged to the minimum",
       "",
       {30, 10, 2000, 4000},
       15360,
       3000,
       Rect{60, 60, 3000, 4000},
       false},
      {"stored placement inside the screen",
       "Left=1500\nTop=900\nWidth=6000\nHeight=4000\n",
       {0, 0, 0, 0},
       15360,
       3000,
       Rect{1500, 900, 6000, 4000},
       false},
      {"left 0 becomes the margin",
       "Left=0\nTop=900\nWidth=6000\nHeight=4000\n",
       {0, 0, 0, 0},
       15360,
       3000,
       Rect{60, 900, 6000, 4000},
       false},
      {"too far right: right edge 4 pixels inside",
       "Left=14000\nTop=900\nWidth=6000\nHeight=4000\n",
       {0, 0, 0, 0},
       15360,
       3000,
       Rect{15360 - 60 - 6000, 900, 6000, 4000},
       false},
      {"too wide: the screen less two margins",
       "Left=0\nTop=900\nWidth=20000\nHeight=4000\n",
       {0, 0, 0, 0},
       15360,
       3000,
       Rect{60, 900, 15360 - 120, 4000},
       false},
      {"too low and too high: cut to the screen",
       "Left=100\nTop=9000\nWidth=4000\nHeight=20000\n",
       {0, 0, 0, 0},
       15360,
       3000,
       Rect{100, 60, 4000, 11520 - 120},
       false},
      {"below the minimum: the minimum",
       "Left=100\nTop=100\nWidth=1000\nHeight=2000\n",
       {0, 0, 0, 0},
       15360,
       3000,
       Rect{100, 100, 3000, 3000},
       false},
      {"a minimum of the caller's",
       "Left=100\nTop=100\nWidth=1000\nHeight=2000\n",
       {0, 0, 0, 0},
       15360,
       5000,
       Rect{100, 100, 5000, 3000},
       false},
      {"screen narrower than the minimum: no move, still maximised",
       "Left=100\nTop=100\nWidth=2000\nHeight=4000\nMaximised=1\n",
       {5, 5, 5, 5},
       3000,
       3000,
       std::nullopt,
       true},
      {"fractions round half to even",
       "Left=100.5\nTop=101.5\nWidth=4000.4\nHeight=3999.6\n",
       {0, 0, 0, 0},
       15360,
       3000,
       Rect{100, 102, 4000, 4000},
       false},
      {"the window's own fractions round half to even",
       "",
       {100.5, 101.5, 4000.5, 4001.5},
       15360,
       3000,
       Rect{100, 102, 4000, 4002},
       false},
      {"unreadable entries keep the window's values",
       "Left=abc\nTop=\nWidth=99999999999\nHeight=3e3x\n",
       {200, 300, 4000, 5000},
       15360,
       3000,
       Rect{200, 300, 4000, 5000},
       false},
      {"Maximised 2 maximises",
       "Maximised=2\n",
       {100, 100, 4000, 4000},
       15360,
       3000,
       Rect{100, 100, 4000, 4000},
       true},
      {"Maximised -1 maximises",
       "Maximised=-1\n",
       {100, 100, 4000, 4000},
       15360,
       3000,
       Rect{100, 100, 4000, 4000},
       true},
      {"Maximised 0 does not",
       "Maximised=0\n",
       {100, 100, 4000, 4000},
       15360,
       3000,
       Rect{100, 100, 4000, 4000},
       false},
      {"Maximised letters do not",
       "Maximised=yes\n",
       {100, 100, 4000, 4000},
       15360,
       3000,
       Rect{100, 100, 4000, 4000},
       false},
      {"Maximised empty does not",
       "Maximised=\n",
       {100, 100, 4000, 4000},
       15360,
       3000,
       Rect{100, 100, 4000, 4000},
       false},
  };
  int index = 0;
  for (const auto& c : cases) {
    std::string path =
        WriteFile("load" + std::to_string(index++) + ".ini", std::string("[Window]\n") + c.entries);
    cInifile ini = At(path, "Window");
    ini.Key("mine");  // Default stays unset
    FakeWindow window(c.own);
    // Only the width changes; the height stays 768 pixels.
    window.screen.width_twips = c.screen_width;
    // Fractions round half to even, so 100.5 becomes 100 and 101.5 becomes 102.
    ini.LoadFormPosition(&window, c.min_width);
    EXPECT_EQ(window.moved, c.moved) << c.what;
    EXPECT_EQ(window.WindowState() == kMaximized, c.maximised) << c.what;
    EXPECT_EQ(ini.Key(), "mine") << c.what;
    // Default is unset again: a missing key reads as the empty text, not "FAIL".
    EXPECT_EQ(ini.Value(), "") << c.what;
  }
}

TEST_F(CInifilePlacement, LoadEndsQuietlyOnAnError) {
  // 2147483000 + 4000 = 2147487000, which is above 2147483647.
  std::string path = WriteFile("e.ini", "[Window]\nLeft=2147483000\nWidth=4000\nMaximised=1\n");
  cInifile ini = At(path, "Window");
  ini.Key("k");
  ini.Value("v");  // a good write, so that the error path's 0 shows
  ASSERT_TRUE(ini.Success());
  ini.Key("mine");
  ini.Default("my default");

  // Left + width passes the 32-bit range: the method ends before the move.
  FakeWindow window({100, 100, 4000, 4000});
  // The overflow stops the load before Move and before maximising, and LastReturnCode becomes 0.
  ini.LoadFormPosition(&window);
  EXPECT_FALSE(window.moved.has_value());
  EXPECT_NE(window.WindowState(), kMaximized);
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_EQ(ini.Default(), "my default");

  ini.Key("k");
  ini.Value("v");
  ini.Key("mine");
  // After a fresh good write, a null window sets LastReturnCode back to 0 and keeps Key and
  // Default.
  ini.LoadFormPosition(nullptr);
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_EQ(ini.Default(), "my default");
}

TEST(CInifileCLngDefault, FallsBackOnEveryFailure) {
  // Default-constructed; the conversion needs no path.
  cInifile ini;
  const struct {
    std::string text;
    int32_t expected;
  } cases[] = {
      {"12", 12},
      {"-4", -4},
      {" 7.5 ", 8},
      {"FAIL", 7},
      {"", 7},
      {"2147483648", 7},
      {"-2147483649", 7},
      {"99999999999999999999", 7},
      {"2147483647", 2147483647},
  };
  for (const auto& c : cases) {
    // " 7.5 " gives 8: spaces are accepted and halves round to even. Out-of-range and non-numeric
    // texts give the fallback 7.
    EXPECT_EQ(ini.CLngDefault(c.text, 7), c.expected) << c.text;
  }
  // The one-argument form falls back to 0.
  EXPECT_EQ(ini.CLngDefault("FAIL"), 0);
  EXPECT_EQ(ini.CLngDefault("2147483648"), 0);
  EXPECT_EQ(ini.CLngDefault("-31"), -31);
}

}  // namespace
}  // namespace kelvane
