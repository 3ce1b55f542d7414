// The status window's place kept in a real profile file and restored, on a real X desktop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "profile/cinifile.h"
#include "status_window/frm_kelvane.h"
#include "tests/support/native_profile_services.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace kelvane {
namespace {

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// Pumps the window's events until its place is the one asked for, or the tests' limit passes.
bool SettlesAt(Host& host, frmKelvane& form, double left, double top) {
  return WaitUntil([&] {
    host.desktop.PumpEvents();
    return form.Left() == left && form.Top() == top;
  });
}

TEST(PlacementX11, TheStatusWindowSavedAndRestoredThroughAProfileFileLandsWhereItWas) {
  if (!HaveDisplay()) {
    const char* required = std::getenv("KELVANE_REQUIRE_DISPLAY");
    if (required != nullptr && std::string(required) == "1") FAIL() << "no DISPLAY";
    GTEST_SKIP() << "no DISPLAY";
  }
  std::unique_ptr<Host> host = MakeNativeHost();
  frmKelvane form(host->desktop);
  form.Load();
  const double width = form.Width();
  const double height = form.Height();

  // Somewhere well inside the screen, in whole pixels (15 twips at 96 dpi).
  form.Move(6000, 4500, width, height);
  ASSERT_TRUE(SettlesAt(*host, form, 6000, 4500)) << form.Left() << "," << form.Top();

  TempFolder folder;
  cInifile ini(NativeProfileServices());
  ini.Path(folder.PathOf("places.ini"));
  ini.Section("Status window");
  ini.SaveFormPosition(&form);
  ASSERT_TRUE(ini.Success());
  EXPECT_NE(folder.Read("places.ini").find("Left=6000\r\nTop=4500\r\n"), std::string::npos)
      << folder.Read("places.ini");

  form.Move(1500, 1500, width, height);
  ASSERT_TRUE(SettlesAt(*host, form, 1500, 1500));

  // A title-bar-only window is smaller than any useful minimum: let it keep its size.
  ini.LoadFormPosition(&form, 0, 0);
  EXPECT_TRUE(SettlesAt(*host, form, 6000, 4500)) << form.Left() << "," << form.Top();
  EXPECT_EQ(form.Width(), width);
  EXPECT_EQ(form.Height(), height);
  EXPECT_NE(form.WindowState(), kMaximized);
}

// Kelvanes of three game folders, started one after the other, each with its status window:
// the second stands just below the first, the third below the second, all one inch in from the
// right edge of the screen. (Here the three are windows of one program, which the desktop
// sees as it sees those of others: by their class.)
TEST(PlacementX11, EachNextStatusWindowStandsJustBelowTheOnesBefore) {
  if (!HaveDisplay()) {
    const char* required = std::getenv("KELVANE_REQUIRE_DISPLAY");
    if (required != nullptr && std::string(required) == "1") FAIL() << "no DISPLAY";
    GTEST_SKIP() << "no DISPLAY";
  }
  std::unique_ptr<Host> host = MakeNativeHost();
  std::vector<std::unique_ptr<frmKelvane>> forms;
  for (int i = 0; i < 3; ++i) {
    forms.push_back(std::make_unique<frmKelvane>(host->desktop));
    frmKelvane& form = *forms.back();
    form.Load();
    const ScreenMetrics screen = form.Screen();
    // The frame that the one before shows may hold the one pixel row of client area that X
    // keeps, which it does not count as its own.
    const double pixel = screen.twips_per_pixel_y;
    const double below = i == 0 ? 0 : forms[i - 1]->Top() + forms[i - 1]->Height();
    const bool placed = WaitUntil([&] {
      host->desktop.PumpEvents();
      return form.Left() + form.Width() == screen.width_twips - 1440 &&
             (i == 0 || (form.Top() >= below && form.Top() <= below + pixel));
    });
    EXPECT_TRUE(placed) << "window " << i + 1 << " at " << form.Left() << "," << form.Top() << ", "
                        << form.Width() << " x " << form.Height() << "; the one before "
                        << "ends at " << below;
    // The next Kelvane starts once this window has settled where the desktop shows it (a
    // manager may shade it after placing it).
    EXPECT_TRUE(WaitUntil([&] {
      host->desktop.PumpEvents();
      for (const WindowPlace& seen : host->desktop.StatusWindowPlaces()) {
        if (seen.left == form.Left() && seen.top == form.Top() && seen.height >= form.Height() &&
            seen.height <= form.Height() + pixel) {
          return true;
        }
      }
      return false;
    })) << "window "
        << i + 1 << " not seen where it stands";
  }
}

}  // namespace
}  // namespace kelvane
