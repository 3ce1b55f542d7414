// cInifile's window placement on real profile files, and its integer conversion with a
// fallback.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/runtime/number_conversion.h"
#include "host/runtime/run_time_error.h"
#include "profile/cinifile.h"
#include "tests/support/native_profile_services.h"
#include "tests/support/profile_folder.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// A window whose geometry the test sets and whose moves it sees, on a 1024 by 768 pixel
// screen at 15 twips per pixel.
class FakeWindow : public PlacedWindow {
 public:
  using Rect = std::array<double, 4>;

  // The state defaults to kNormal, so a window saves its full placement unless a case passes
  // kMaximized or kMinimized.
  FakeWindow(Rect rect, int32_t state = kNormal) : rect_(rect), state_(state) {}

  double Left() override { return rect_[0]; }
  // Top() can be made to fail. SaveFormPosition has already written Maximised and Left when it
  // reads Top, so a failure here leaves exactly those two entries in the file.
  double Top() override {
    if (fail_top) throw RunTimeError(kDeviceUnavailable);
    if (out_of_memory) throw std::bad_alloc();
    return rect_[1];
  }
  double Width() override { return rect_[2]; }
  double Height() override { return rect_[3]; }
  int32_t WindowState() override { return state_; }
  void SetWindowState(int32_t state) override { state_ = state; }
  // Each move is recorded in moved, so a case can tell a window that was never moved (empty) from
  // one moved back to where it was.
  void Move(double left, double top, double width, double height) override {
    rect_ = {left, top, width, height};
    moved = rect_;
  }
  ScreenMetrics Screen() override { return screen; }

  // 1024 × 15 = 15360 twips wide and 768 × 15 = 11520 high, with 15 twips per pixel both ways; the
  // load cases change only width_twips.
  ScreenMetrics screen{1024 * 15, 768 * 15, 15, 15};
  // Empty until Move is called; after that it holds the last rectangle passed.
  std::optional<Rect> moved;
  // Makes Top() throw RunTimeError(kDeviceUnavailable), an error of the run time's own kind, which
  // the placement methods end on quietly.
  bool fail_top = false;
  // Makes Top() throw std::bad_alloc, which the placement methods let pass to the caller.
  bool out_of_memory = false;  // Top() finds no memory

 private:
  Rect rect_;
  int32_t state_;
};

using CInifilePlacement = ProfileFolder;

// The entries of a section, "key=value" in file order.
std::vector<std::string> Entries(cInifile& ini) {
  // Only the names are used; count is filled but never read here.
  std::vector<std::string> keys;
  int32_t count = 0;
  ini.EnumerateCurrentSection(keys, count);
  // Reading a value needs Key set to that name, so the caller's key is kept and put back
  // afterwards, which lets the tests check that Key is unchanged after Entries.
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
  // A Default is set so the test can show that SaveFormPosition neither clears nor changes it.
  ini.Default("my default");

  // Top 2250.5 and Height 4000.25 show that the save writes fractions as they are; only the load
  // rounds them.
  FakeWindow normal({1500, 2250.5, 6000, 4000.25});
  ini.SaveFormPosition(&normal);
  EXPECT_TRUE(ini.Success());
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_EQ(ini.Default(), "my default");
  // Entries come back in file order: Maximised is written first, then Left, Top, Width and Height.
  const std::vector<std::string> placed{"Maximised=0", "Left=1500", "Top=2250.5", "Width=6000",
                                        "Height=4000.25"};
  // The fractions are written with the user's decimal separator, so compare after it.
  std::string decimal = NativeProfileServices().UserNumberFormat().decimal;
  std::vector<std::string> expected = placed;
  for (std::string& entry : expected) {
    // Only the first '.' is replaced, and each entry has at most one. With "," as the separator,
    // "Top=2250.5" becomes "Top=2250,5".
    if (size_t point = entry.find('.'); point != std::string::npos) {
      entry.replace(point, 1, decimal);
    }
  }
  EXPECT_EQ(Entries(ini), expected);

  // Maximised: only "Maximised" changes, the last normal placement stays.
  FakeWindow maximised({0, 0, 15360, 11520}, kMaximized);
  // The full-screen geometry 0, 0, 15360, 11520 is not stored: Left to Height still hold the
  // normal window's values.
  ini.SaveFormPosition(&maximised);
  expected[0] = "Maximised=1";
  EXPECT_EQ(Entries(ini), expected);

  // Minimised: nothing is written and LastReturnCode stays as the last write left it.
  ini.Key("k");
  // A good write, so that any change of LastReturnCode by the minimised save would show.
  ini.Value("v");
  int32_t good = ini.LastReturnCode();
  std::string file_before = ReadFile(FilePath("p.ini"));
  FakeWindow minimised({10, 10, 10, 10}, kMinimized);
  // Had it been saved, the minimised geometry 10, 10, 10, 10 would have replaced the stored
  // placement.
  ini.SaveFormPosition(&minimised);
  EXPECT_EQ(ini.LastReturnCode(), good);
  EXPECT_EQ(ReadFile(FilePath("p.ini")), file_before);
  EXPECT_EQ(ini.Key(), "k");

  // Loading what was saved restores the normal placement, then maximises.
  FakeWindow restored({100, 100, 3000, 3000});
  // Stored Top 2250.5 rounds half to even to 2250 and Height 4000.25 to 4000. All edges lie inside
  // the 15360 by 11520 screen, so nothing is pulled in, and Maximised=1 then sets the state.
  ini.LoadFormPosition(&restored);
  ASSERT_TRUE(restored.moved.has_value());
  EXPECT_EQ(*restored.moved, (FakeWindow::Rect{1500, 2250, 6000, 4000}));
  EXPECT_EQ(restored.WindowState(), kMaximized);
}

TEST_F(CInifilePlacement, SaveEndsQuietlyOnAnError) {
  cInifile ini = At(FilePath("p.ini"), "Window");
  ini.Key("mine");
  // A null window ends the method with LastReturnCode 0 and nothing written, not even a new file.
  ini.SaveFormPosition(nullptr);
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_FALSE(fs::exists(FilePath("p.ini")));

  FakeWindow failing({1500, 2000, 6000, 4000});
  failing.fail_top = true;
  // The RunTimeError from Top() is caught inside the save. LastReturnCode is reset to 0, Key is
  // restored, and the two entries written before the failure remain.
  ini.SaveFormPosition(&failing);
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_EQ(Entries(ini), (std::vector<std::string>{"Maximised=0", "Left=1500"}));

  // Only the run time's errors end it quietly: running out of memory is not one of them.
  FakeWindow starved({1500, 2000, 6000, 4000});
  starved.out_of_memory = true;
  // std::bad_alloc passes through both methods unchanged, and Key still reads "mine" afterwards.
  EXPECT_THROW(ini.SaveFormPosition(&starved), std::bad_alloc);
  EXPECT_THROW(ini.LoadFormPosition(&starved), std::bad_alloc);
  EXPECT_EQ(ini.Key(), "mine");
}

TEST_F(CInifilePlacement, LoadKeepsTheWindowOnTheScreen) {
  using Rect = FakeWindow::Rect;
  // Each case gives the file's entries under [Window], the window's own rectangle, the screen
  // width, the minimum width passed to LoadFormPosition, the expected Move and the final state.
  // The margin is 60 twips, 4 pixels at 15 twips per pixel. In "too far right", Left becomes 15360
  // − 60 − 6000 = 9300. In "too low", Height 20000 is cut to 11520 − 120 = 11400 and Top moves to
  // 60.
  const struct {
    const char* what;
    const char* entries;
    // The window's own values stand wherever an entry is missing or unreadable. In "unreadable
    // entries", "abc", an empty Top, 99999999999 and "3e3x" all leave 200, 300, 4000, 5000.
    Rect own;
    int32_t screen_width;  // twips; the height is 768 pixels
    // The minimum applies to width only: in both minimum cases, Height 2000 becomes 3000 whether
    // this value is 3000 or 5000.
    int32_t min_width;
    // std::nullopt means Move must not be called, as when a 3000-twip screen is narrower than a
    // 3000-twip minimum width plus its two margins.
    std::optional<Rect> moved;
    // Any nonzero whole number in Maximised maximises (2 and -1 both do); 0, letters and an empty
    // value do not.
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
    // Each case writes its own file, so the entries of one case can't reach the next.
    std::string path =
        WriteFile("load" + std::to_string(index++) + ".ini", std::string("[Window]\n") + c.entries);
    cInifile ini = At(path, "Window");
    ini.Key("mine");  // Default stays unset
    FakeWindow window(c.own);
    // Only the width varies; the height stays 11520 twips.
    window.screen.width_twips = c.screen_width;
    ini.LoadFormPosition(&window, c.min_width);
    // Comparing the optionals also checks that Move was not called when no move is expected.
    EXPECT_EQ(window.moved, c.moved) << c.what;
    EXPECT_EQ(window.WindowState() == kMaximized, c.maximised) << c.what;
    // The caller's Key must be the same after the load as before it.
    EXPECT_EQ(ini.Key(), "mine") << c.what;
    // Default is unset again: a missing key reads as the empty text, not "FAIL".
    EXPECT_EQ(ini.Value(), "") << c.what;
  }
}

TEST_F(CInifilePlacement, LoadEndsQuietlyOnAnError) {
  // Left 2147483000 plus Width 4000 is 2147487000, above the 32-bit maximum of 2147483647.
  std::string path = WriteFile("e.ini", "[Window]\nLeft=2147483000\nWidth=4000\nMaximised=1\n");
  cInifile ini = At(path, "Window");
  ini.Key("k");
  ini.Value("v");  // a good write, so that the error path's 0 shows
  ASSERT_TRUE(ini.Success());
  ini.Key("mine");
  // Set so the test can show that Default survives the error path.
  ini.Default("my default");

  // Left + width passes the 32-bit range: the method ends before the move.
  FakeWindow window({100, 100, 4000, 4000});
  // The overflow ends the load before the move and before Maximised=1 is applied, so the window
  // stays unmoved and not maximised, and LastReturnCode becomes 0.
  ini.LoadFormPosition(&window);
  EXPECT_FALSE(window.moved.has_value());
  EXPECT_NE(window.WindowState(), kMaximized);
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_EQ(ini.Default(), "my default");

  ini.Key("k");
  // Another good write, so the 0 after the null case shows that the error path reset
  // LastReturnCode.
  ini.Value("v");
  ini.Key("mine");
  // A null window ends the load in the same quiet way.
  ini.LoadFormPosition(nullptr);
  EXPECT_EQ(ini.LastReturnCode(), 0);
  EXPECT_EQ(ini.Key(), "mine");
  EXPECT_EQ(ini.Default(), "my default");
}

TEST(CInifileCLngDefault, FallsBackOnEveryFailure) {
  // The conversion needs no file, so no Path or Section is set.
  cInifile ini(NativeProfileServices());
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
    // " 7.5 " shows that surrounding spaces are accepted and that 7.5 rounds half to even, to 8.
    // 2147483648 and -2147483649 lie one past the 32-bit range and fall back to 7, while
    // 2147483647 is kept.
    EXPECT_EQ(ini.CLngDefault(c.text, 7), c.expected) << c.text;
  }
  // Without a second argument, the fallback is 0.
  EXPECT_EQ(ini.CLngDefault("FAIL"), 0);
  EXPECT_EQ(ini.CLngDefault("2147483648"), 0);
  EXPECT_EQ(ini.CLngDefault("-31"), -31);
}

}  // namespace
}  // namespace kelvane
