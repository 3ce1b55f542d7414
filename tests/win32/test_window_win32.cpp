// The Win32 host's windows and message box on a real desktop (Wine on an X server in the test
// runs). Without a display these cases are skipped, unless KELVANE_REQUIRE_DISPLAY is 1.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "host/host.h"

namespace kelvane {
namespace {

// The status window's design: client area 4845, 330, 3255 by 975 twips.
WindowDesign StatusDesign(const std::string& caption) {
  WindowDesign design;
  design.caption = caption;
  design.client_left = 4845;
  design.client_top = 330;
  design.client_width = 3255;
  design.client_height = 975;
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
    window_ = host_->CreateWindow(StatusDesign(caption_), [this] { ++closes_; });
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
  EXPECT_EQ(client.right, Pixels(3255, px));
  EXPECT_EQ(window_->ClientHeight(), Pixels(975, py) * py);
  EXPECT_GT(window_->Height(), window_->ClientHeight());

  const LONG style = GetWindowLongA(handle_, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_NE(GetWindowLongA(handle_, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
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
    host_->PumpEvents();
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
    host_->PumpEvents();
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
  host_->MessageBox("Line one\nLine two", title, MessageStyle::kWarning);
  user.join();
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kelvane
