// The Win32 host's windows and message box on a real desktop (Wine on an X server in the test
// runs). Without a display these cases are skipped, unless KELVANE_REQUIRE_DISPLAY is 1.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "monitor/status_captions.h"
#include "status_window/frm_kelvane.h"

namespace kelvane {
namespace {

// The status window's design: client area 4845, 330, 3255 by 975 twips, and the captions that
// the monitor gives it.
WindowDesign StatusDesign(const std::string& caption) {
  WindowDesign design;
  design.caption = caption;
  design.client_left = 4845;
  design.client_top = 330;
  design.client_width = 3255;
  design.client_height = 975;
  design.later_captions = WidestStatusCaptions();
  return design;
}

// Twips to pixels, to the nearest pixel (no design length here lies half-way).
int32_t Pixels(int32_t twips, int32_t twips_per_pixel) {
  return (2 * twips + twips_per_pixel) / (2 * twips_per_pixel);
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* required = std::getenv("KELVANE_REQUIRE_DISPLAY");
    const bool must_run = required != nullptr && std::string(required) == "1";
    if (std::getenv("DISPLAY") == nullptr && !must_run) GTEST_SKIP() << "no display";
  }

  // A new hidden status window with a caption of this test's own, and its handle.
  void Make() {
    caption_ = std::string("Kelvane test ") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    window_ = host_->desktop.CreateWindow(StatusDesign(caption_), [this] { ++closes_; });
    handle_ = FindWindowA(nullptr, caption_.c_str());
    ASSERT_NE(handle_, nullptr);
  }

  std::unique_ptr<Host> host_ = MakeNativeHost();
  std::unique_ptr<NativeWindow> window_;
  std::string caption_;
  HWND handle_ = nullptr;
  int closes_ = 0;
};

TEST_F(Win32WindowTest, MadeHiddenWithTheDesignedClientAreaAndAFixedFrame) {
  Make();
  const ScreenMetrics screen = window_->Screen();
  const int32_t px = screen.twips_per_pixel_x;
  const int32_t py = screen.twips_per_pixel_y;
  EXPECT_EQ(screen.width_twips, GetSystemMetrics(SM_CXSCREEN) * px);
  EXPECT_EQ(screen.height_twips, GetSystemMetrics(SM_CYSCREEN) * py);

  EXPECT_FALSE(IsWindowVisible(handle_));
  RECT client;
  GetClientRect(handle_, &client);
  POINT origin = {0, 0};
  ClientToScreen(handle_, &origin);
  EXPECT_EQ(origin.x, Pixels(4845, px));
  EXPECT_EQ(origin.y, Pixels(330, py));
  EXPECT_GE(client.right, Pixels(3255, px)) << "widened for its caption, never narrowed";
  EXPECT_EQ(window_->ClientHeight(), Pixels(975, py) * py);
  EXPECT_GT(window_->Height(), window_->ClientHeight());

  const LONG style = GetWindowLongA(handle_, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_NE(GetWindowLongA(handle_, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
}

// The system's title-bar metrics, changed for this process's session and put back when the
// fixture ends.
class Win32CaptionWidthTest : public Win32WindowTest {
 protected:
  void SetUp() override {
    Win32WindowTest::SetUp();
    saved_.cbSize = sizeof saved_;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof saved_, &saved_, 0));
  }
  void TearDown() override {
    if (saved_.cbSize != 0) {
      SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof saved_, &saved_, 0);
    }
  }

  // The width of the widest text, in pixels, in the caption font of the moment.
  static int WidestText(const std::vector<std::string>& texts) {
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
    HGDIOBJ previous = SelectObject(screen, font);
    int widest = 0;
    for (const std::string& text : texts) {
      SIZE size = {0, 0};
      GetTextExtentPoint32A(screen, text.c_str(), static_cast<int>(text.size()), &size);
      widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(screen, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return widest;
  }

  NONCLIENTMETRICSA saved_ = {};
};

// Whether an X window manager draws Wine's title bars here: Wine, and its X11 driver left to
// decorate, as in the test runs' prefix.
bool XManagerDrawsTitleBars() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return false;
  HKEY driver = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, KEY_QUERY_VALUE, &driver) !=
      ERROR_SUCCESS) {
    return true;
  }
  const bool set =
      RegQueryValueExA(driver, "Decorated", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(driver);
  return !set;
}

// The window's title bar holds the widest caption of the status window whole, as Wine lays a
// title bar out (icon, text, close button as wide as the caption is high, then maximise and
// minimise), under larger buttons and a larger caption font too; where an X window manager
// draws the title bar, the client area is at least the X11 build's.
TEST_F(Win32CaptionWidthTest, TheTitleBarHoldsTheWidestCaptionUnderEachMetric) {
  const std::vector<std::string> captions = {"Kelvane - Searching...", "Kelvane - Executing...",
                                             "Kelvane - mm_auto.sav",  "Kelvane - ww_auto.sav",
                                             "Kelvane - %%_auto.sav",  "Kelvane - @@_auto.hot"};
  const struct {
    const char* metrics;
    int button_width;  // 0: as it is
    int caption_height;
    int font_height;
  } cases[] = {
      {"the desktop's own", 0, 0, 0},
      {"Windows 10's buttons, 46 pixels under a 30-pixel caption", 46, 30, 0},
      {"a caption font 24 pixels high", 0, 0, -24},
      {"both", 46, 30, -24},
  };
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  for (const auto& c : cases) {
    NONCLIENTMETRICSA metrics = saved_;
    if (c.button_width != 0) metrics.iCaptionWidth = c.button_width;
    if (c.caption_height != 0) metrics.iCaptionHeight = c.caption_height;
    if (c.font_height != 0) metrics.lfCaptionFont.lfHeight = c.font_height;
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    ASSERT_EQ(GetSystemMetrics(SM_CXSIZE), metrics.iCaptionWidth) << c.metrics;

    // A caption of its own, narrower than the status window's, which the window measures too.
    const std::string caption = "Kelvane " + std::to_string(&c - cases);
    std::unique_ptr<NativeWindow> window =
        host_->desktop.CreateWindow(StatusDesign(caption), [] {});
    HWND handle = FindWindowA(nullptr, caption.c_str());
    ASSERT_NE(handle, nullptr) << c.metrics;
    RECT client;
    GetClientRect(handle, &client);
    const int text_room = client.right - (GetSystemMetrics(SM_CXSMICON) + 2) - 2 -
                          (GetSystemMetrics(SM_CYCAPTION) - 1) -
                          2 * (GetSystemMetrics(SM_CXSIZE) + 1);
    EXPECT_GE(text_room, WidestText(captions)) << c.metrics << ": client " << client.right;
    EXPECT_GE(client.right, Pixels(3255, window->Screen().twips_per_pixel_x)) << c.metrics;
    if (XManagerDrawsTitleBars()) {
      EXPECT_GE(client.right, MulDiv(300, dpi, 96)) << c.metrics;
    }
  }
}

TEST_F(Win32WindowTest, CaptionIsSetWhole) {
  Make();
  window_->SetCaption("Kelvane - ab_auto.sav");
  char text[64] = {};
  GetWindowTextA(handle_, text, sizeof text);
  EXPECT_STREQ(text, "Kelvane - ab_auto.sav");
}

// The steps by which the status window shows itself: topmost in pixels, cut down to its
// title bar, moved to one inch from the screen's right edge, shown.
TEST_F(Win32WindowTest, StatusWindowCanBeCutDownToItsTitleBarAndKeptOnTop) {
  Make();
  const ScreenMetrics screen = window_->Screen();
  const int32_t px = screen.twips_per_pixel_x;
  const int32_t py = screen.twips_per_pixel_y;
  window_->SetTopmost(window_->Left() / px, window_->Top() / py, window_->Width() / px,
                      window_->Height() / py);
  EXPECT_NE(GetWindowLongA(handle_, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  const int32_t frame = window_->Height() - window_->ClientHeight();
  window_->Move(window_->Left(), window_->Top(), window_->Width(), frame);
  EXPECT_EQ(window_->ClientHeight(), 0);
  EXPECT_EQ(window_->Height(), frame);

  const int32_t top = window_->Top();
  const int32_t left = screen.width_twips - window_->Width() - 1440;
  window_->Move(left, top, window_->Width(), window_->Height());
  window_->Show();
  for (int pumps = 0; pumps < 15; ++pumps) {  // the window manager's answers come in
    host_->desktop.PumpEvents();
    Sleep(20);
  }
  EXPECT_TRUE(IsWindowVisible(handle_));
  EXPECT_EQ(window_->Left(), left);
  EXPECT_EQ(window_->Top(), top);
  // Windows keeps the empty client area. Wine under an X window manager shows it one pixel
  // high, since an X window can't be empty, and reports the pixel once the manager answers.
  EXPECT_LE(window_->ClientHeight(), py);
  EXPECT_EQ(window_->WindowState(), kNormal);
}

// The caption is the same in every game folder; the window menu (the icon's) names the folder,
// in an entry that does nothing. An ampersand in the name shows as itself.
TEST_F(Win32WindowTest, TheWindowMenuNamesTheWatchedFolder) {
  WindowDesign design = StatusDesign("Kelvane window menu test");
  design.watched_folder = "C:\\Games\\Civ2\\War & Peace";
  std::unique_ptr<NativeWindow> window = host_->desktop.CreateWindow(design, [] {});
  HWND handle = FindWindowA(nullptr, "Kelvane window menu test");
  ASSERT_NE(handle, nullptr);
  HMENU menu = GetSystemMenu(handle, FALSE);
  ASSERT_NE(menu, nullptr);
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 2);
  char text[MAX_PATH + 64] = {};
  GetMenuStringA(menu, count - 1, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Game folder: C:\\Games\\Civ2\\War && Peace");
  const UINT state = GetMenuState(menu, count - 1, MF_BYPOSITION);
  EXPECT_NE(state & MF_GRAYED, 0u) << "the entry can be chosen";
  EXPECT_NE(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR, 0u);
  // The window's own commands are still there: closing among them.
  EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
}

// Where the status windows stand: those shown and not minimized, whichever program made them.
TEST_F(Win32WindowTest, StatusWindowPlacesAreTheShownOnes) {
  Make();
  window_->Show();
  std::unique_ptr<NativeWindow> hidden = host_->desktop.CreateWindow(StatusDesign("hidden"), [] {});
  std::unique_ptr<NativeWindow> minimized =
      host_->desktop.CreateWindow(StatusDesign("minimized"), [] {});
  minimized->Show();
  minimized->SetWindowState(kMinimized);
  RECT outer;
  GetWindowRect(handle_, &outer);
  const ScreenMetrics screen = window_->Screen();
  const int32_t px = screen.twips_per_pixel_x;
  const int32_t py = screen.twips_per_pixel_y;
  const std::vector<WindowPlace> expected = {{outer.left * px, outer.top * py,
                                              (outer.right - outer.left) * px,
                                              (outer.bottom - outer.top) * py}};
  EXPECT_EQ(host_->desktop.StatusWindowPlaces(), expected);
}

// Kelvanes of three game folders, started one after the other: the second's status window
// stands just below the first's, the third's below the second's, all one inch in from the right
// edge of the screen. (Here the three are windows of one program, which the desktop sees as it
// sees those of others: by their window class.)
TEST_F(Win32WindowTest, EachNextStatusWindowStandsJustBelowTheOnesBefore) {
  std::vector<std::unique_ptr<frmKelvane>> forms;
  for (int i = 0; i < 3; ++i) {
    forms.push_back(std::make_unique<frmKelvane>(host_->desktop));
    forms.back()->Load();
    for (int pumps = 0; pumps < 15; ++pumps) {  // the window manager's answers come in
      host_->desktop.PumpEvents();
      Sleep(20);
    }
  }
  const ScreenMetrics screen = forms[0]->Screen();
  for (size_t i = 0; i < forms.size(); ++i) {
    EXPECT_EQ(forms[i]->Left() + forms[i]->Width(), screen.width_twips - 1440) << i + 1;
    if (i > 0) {
      EXPECT_EQ(forms[i]->Top(), forms[i - 1]->Top() + forms[i - 1]->Height()) << i + 1;
    }
  }
}

TEST_F(Win32WindowTest, ClosingRunsTheHandlerInsideThePumpAndKeepsTheWindow) {
  Make();
  window_->Show();
  const struct {
    const char* how;
    UINT message;
    WPARAM wparam;
  } closes[] = {
      {"close message", WM_CLOSE, 0},
      {"system menu's close command", WM_SYSCOMMAND, SC_CLOSE},
  };
  int expected = 0;
  for (const auto& close : closes) {
    PostMessageA(handle_, close.message, close.wparam, 0);
    EXPECT_EQ(closes_, expected) << close.how;
    host_->desktop.PumpEvents();
    EXPECT_EQ(closes_, ++expected) << close.how;
    EXPECT_TRUE(IsWindow(handle_)) << close.how;
  }
}

TEST_F(Win32WindowTest, WindowStateFollowsMaximiseMinimiseAndRestore) {
  Make();
  window_->Show();
  window_->SetWindowState(kMaximized);
  EXPECT_EQ(window_->WindowState(), kMaximized);
  window_->SetWindowState(kMinimized);
  EXPECT_EQ(window_->WindowState(), kMinimized);
  window_->SetWindowState(kNormal);
  EXPECT_EQ(window_->WindowState(), kNormal);
}

TEST_F(Win32WindowTest, MessageBoxReturnsWhenDismissed) {
  const std::string title = "Kelvane Settings Not Found (test)";
  std::atomic<bool> found = false;
  std::thread user([&] {
    for (int tries = 0; tries < 250 && !found; ++tries) {
      Sleep(20);
      if (HWND box = FindWindowA(nullptr, title.c_str())) {
        found = true;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
      }
    }
  });
  host_->desktop.MessageBox("Line one\nLine two", title, MessageStyle::kWarning);
  user.join();
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kelvane
