// Kelvanes of two game folders on one desktop, kelvane.exe under Wine and the Linux kelvane:
// the status window of the one started later stands just below the other's, so that both can
// be seen. kelvane.exe sees the status windows of the kelvane.exe of its own Wine prefix; the
// Linux kelvane sees those of either build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/wine/wine_game.h"

namespace kelvane {
namespace {

// The windows that show a caption now, by their X ids.
std::vector<std::string> WindowsOfCaption(const std::string& pattern) {
  std::vector<std::string> ids;
  std::istringstream words(Shell(WindowPresenceCommand(pattern)));
  for (std::string id; words >> id;) ids.push_back(id);
  return ids;
}

int ScreenWidth() {
  std::istringstream info(Shell("xwininfo -root | sed -n 's/^  Width: //p'"));
  int width = 0;
  info >> width;
  return width;
}

TEST_F(EndToEndWine, TheStatusWindowStartedLaterStandsJustBelowTheOther) {
  // The widest gap between the two, in pixels. The Linux kelvane measures the other's window
  // by its X frame, whose last row may be the pixel of client area that X keeps; kelvane.exe
  // measures it as Windows does, by the frame that Wine reckons for the window's style, a few
  // pixels taller than the X window manager's.
  const struct {
    const char* what;
    bool linux_second;
    int widest_gap;
  } cases[] = {
      {"two kelvane.exe", false, 6},
      {"kelvane.exe, then the Linux kelvane", true, 1},
  };
  const std::string searching = "^Kelvane - Searching\\.\\.\\.$";
  // One inch in from the right edge, at 96 dots per inch.
  const int right_edge = ScreenWidth() - 96;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string settings = "[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n";
    Game first(settings, KELVANE_WINE_PREFIX, "first");
    first.Start();
    const std::string first_window = FindWindow(searching);
    ASSERT_FALSE(first_window.empty()) << first.Output();
    // kelvane.exe's X frame may be a pixel or two wider than the window that Windows knows of:
    // each build puts its window one inch from the edge as it measures it.
    auto near_the_edge = [&](const ScreenRect& rect) {
      return std::abs(rect.x + rect.width - right_edge) <= 2;
    };
    ScreenRect above;
    ASSERT_TRUE(WaitUntil([&] {
      above = FramedWindowRect(first_window);
      return near_the_edge(above);
    })) << above.x
        << " + " << above.width;

    Game second(settings, KELVANE_WINE_PREFIX, "second");
    if (c.linux_second) {
      second.CopyIn(KELVANE_LINUX_PROGRAM, "kelvane");
      second.StartLinuxKelvane();
    } else {
      second.Start();
    }
    std::string second_window;
    ASSERT_TRUE(WaitUntil([&] {
      for (const std::string& id : WindowsOfCaption(searching)) {
        if (id != first_window) second_window = id;
      }
      return !second_window.empty();
    })) << second.Output();
    // Just below, and one inch from the edge too.
    ScreenRect below;
    const bool placed = WaitUntil([&] {
      below = FramedWindowRect(second_window);
      above = FramedWindowRect(first_window);
      const int under = above.y + above.height;
      return near_the_edge(below) && below.y >= under && below.y <= under + c.widest_gap;
    });
    EXPECT_TRUE(placed) << "the first at " << above.x << "," << above.y << " " << above.width
                        << " x " << above.height << "; the second at " << below.x << "," << below.y
                        << " " << below.width << " x " << below.height;
    if (c.linux_second) second.KillLinuxKelvane();
  }
  // The windows of the cases are gone before the next test looks for its own.
  EXPECT_TRUE(WaitUntil([] { return !WindowThere("^Kelvane"); }));
}

}  // namespace
}  // namespace kelvane
