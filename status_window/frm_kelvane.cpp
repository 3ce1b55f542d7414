// The status window's design and its two handlers.
#include "status_window/frm_kelvane.h"

#include <cstdint>

#include "host/exit_status.h"
#include "host/runtime/rounding.h"
#include "host/runtime/run_time_error.h"

namespace kelvane {
namespace {

// The design: caption, and the client area's place and size in twips.
constexpr int32_t kDesignClientLeft = 4845;
constexpr int32_t kDesignClientTop = 330;
constexpr int32_t kDesignClientWidth = 3255;
constexpr int32_t kDesignClientHeight = 975;

int32_t ToTwips(double value) { return static_cast<int32_t>(RoundHalfEven(value)); }

}  // namespace

void frmKelvane::Load() {
  WindowDesign design;
  design.caption = kProgramTitle;
  design.client_left = kDesignClientLeft;
  design.client_top = kDesignClientTop;
  design.client_width = kDesignClientWidth;
  design.client_height = kDesignClientHeight;
  design.maximize_button = false;
  design.later_captions = widest_captions_;
  window_ = desktop_.CreateWindow(design, [this] { Unload(); });
  Form_Load();
}

void frmKelvane::Form_Load() {
  NativeWindow& window = Window();
  const ScreenMetrics screen = window.Screen();
  window.SetTopmost(TwipsToPixels(window.Left(), screen.twips_per_pixel_x),
                    TwipsToPixels(window.Top(), screen.twips_per_pixel_y),
                    TwipsToPixels(window.Width(), screen.twips_per_pixel_x),
                    TwipsToPixels(window.Height(), screen.twips_per_pixel_y));
  // Only the frame and the title bar remain: the caption is all there is to see.
  window.Move(window.Left(), window.Top(), window.Width(), window.Height() - window.ClientHeight());
  window.Move(screen.width_twips - window.Width() - kTwipsPerInch, window.Top(), window.Width(),
              window.Height());
  window.Show();
}

void frmKelvane::Unload() { desktop_.End(kClosedByUser); }

void frmKelvane::Caption(const std::string& caption) { Window().SetCaption(caption); }

NativeWindow& frmKelvane::Window() {
  // A window that was never loaded is a missing object, as in the desktop run time.
  if (!window_) throw RunTimeError(kObjectNotSet);
  return *window_;
}

double frmKelvane::Left() { return Window().Left(); }
double frmKelvane::Top() { return Window().Top(); }
double frmKelvane::Width() { return Window().Width(); }
double frmKelvane::Height() { return Window().Height(); }
int32_t frmKelvane::WindowState() { return Window().WindowState(); }
void frmKelvane::SetWindowState(int32_t state) { Window().SetWindowState(state); }

void frmKelvane::Move(double left, double top, double width, double height) {
  Window().Move(ToTwips(left), ToTwips(top), ToTwips(width), ToTwips(height));
}

ScreenMetrics frmKelvane::Screen() { return Window().Screen(); }

}  // namespace kelvane
