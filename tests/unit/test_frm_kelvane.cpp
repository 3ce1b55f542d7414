// The status window: placed topmost, cut down to its title bar, one inch in from the right
// edge of the screen; closing it ends the program.
#include <gtest/gtest.h>

#include "monitor/kelvane.h"
#include "status_window/frm_kelvane.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

TEST(StatusWindow, LoadPlacesItTopmostAsTitleBarOnlyAnInchFromTheRightEdge) {
  FakeHost host("/nowhere");
  frmKelvane form(host);
  form.Load();
  const FakeHost::WindowWorld& w = host.window;
  // The fake frames a client area with 90-twip borders and a 330-twip title bar, so the
  // designed window is 3435 x 1395 twips at (4755, 0).
  EXPECT_TRUE(w.topmost);
  EXPECT_EQ(std::vector<int32_t>(w.topmost_pixels, w.topmost_pixels + 4),
            (std::vector<int32_t>{317, 0, 229, 93}));
  EXPECT_EQ(w.client_height, 0);
  EXPECT_EQ(w.height, 330 + 90);
  EXPECT_EQ(w.width, 3435);
  EXPECT_EQ(w.left, w.screen.width_twips - w.width - 1440);
  EXPECT_EQ(w.top, 0);
  EXPECT_TRUE(w.shown);
  EXPECT_EQ(host.captions, std::vector<std::string>{"Kelvane"});
}

// Another Kelvane's status window (another game folder's) at the place where this one would
// stand: this one goes just below it, and below the next, still one inch from the right edge.
// The fake's window is 3435 x 420 twips and would stand at (23925, 0) on a screen 16200 high.
TEST(StatusWindow, AnotherKelvanesWindowAtItsPlacePutsItJustBelow) {
  constexpr int32_t kLeft = 28800 - 3435 - 1440;
  const struct {
    const char* what;
    std::vector<WindowPlace> others;
    int32_t top;
  } cases[] = {
      {"none", {}, 0},
      {"one at its place", {{kLeft, 0, 3435, 420}}, 420},
      {"one of another build, narrower and taller", {{kLeft + 600, 0, 2000, 465}}, 465},
      {"two, one below the other, listed from the bottom",
       {{kLeft, 420, 3435, 420}, {kLeft, 0, 3435, 420}},
       840},
      {"one moved a little down and left", {{kLeft - 300, 150, 3435, 420}}, 570},
      {"one below its place, with a gap", {{kLeft, 900, 3435, 420}}, 0},
      {"one further left, touching its left edge", {{0, 0, kLeft, 420}}, 0},
      {"one at its place and one further down, a window's height apart",
       {{kLeft, 0, 3435, 420}, {kLeft, 840, 3435, 420}},
       420},
      {"one at its place and one further down, too close",
       {{kLeft, 0, 3435, 420}, {kLeft, 800, 3435, 420}},
       1220},
      {"a column down to the screen's bottom: no room, its own place",
       {{kLeft, 0, 3435, 8000}, {kLeft, 8000, 3435, 8000}},
       0},
  };
  for (const auto& c : cases) {
    FakeHost host("/nowhere");
    host.other_status_windows = c.others;
    frmKelvane form(host);
    form.Load();
    EXPECT_EQ(host.window.top, c.top) << c.what;
    EXPECT_EQ(host.window.left, kLeft) << c.what;
    EXPECT_EQ(host.window.height, 420) << c.what;
    EXPECT_TRUE(host.window.shown) << c.what;
  }
}

TEST(StatusWindow, TheMonitorsWindowNamesTheFolderThatItWatches) {
  FakeHost host("/games/Civ2/Cold War");
  modKelvane monitor(host);
  monitor.ShowStatusWindow();
  EXPECT_EQ(host.window.watched_folder, "/games/Civ2/Cold War");
  EXPECT_EQ(host.captions, std::vector<std::string>{"Kelvane"});
}

TEST(StatusWindow, PixelsAreRoundedHalfToEven) {
  FakeHost host("/nowhere");
  host.window.screen.twips_per_pixel_x = 10;
  host.window.screen.twips_per_pixel_y = 10;
  host.window.frame_width = 5;     // window left 4840 → 484 px exactly
  host.window.title_height = 325;  // window top 5 → 0.5 px → 0; height 1305 → 130.5 → 130
  frmKelvane form(host);
  form.Load();
  EXPECT_EQ(std::vector<int32_t>(host.window.topmost_pixels, host.window.topmost_pixels + 4),
            (std::vector<int32_t>{484, 0, 326, 130}));
}

TEST(StatusWindow, ClosingItEndsTheProgramWithStatusZero) {
  FakeHost host("/nowhere");
  frmKelvane form(host);
  form.Load();
  try {
    host.CloseWindow();
    ADD_FAILURE() << "the program went on";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.status, 0);
  }
}

}  // namespace
}  // namespace kelvane
