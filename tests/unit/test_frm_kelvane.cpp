// The status window: placed topmost, cut down to its title bar, one inch in from the right
// edge of the screen; closing it ends the program.
#include <gtest/gtest.h>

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
