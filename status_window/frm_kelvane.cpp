// The status window's design and its two handlers.
#include "status_window/frm_kelvane.h"

#include <algorithm>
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

// Whether two places share a point. A window counts as at least one twip high: before it is
// shown, a host that does not know its frame yet measures a window cut down to its title bar
// as no height at all.
bool Overlap(const WindowPlace& a, const WindowPlace& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + std::max(a.height, 1);
}

// The top at which a window stands clear of the others: its own where none overlaps it,
// else just below the one that does, and below the next that overlaps it there, and so on.
// Each step goes down past one window for good, so there are no more steps than windows.
// Where the screen has no room below them, the window keeps its own top.
int32_t TopClearOf(WindowPlace place, const std::vector<WindowPlace>& others,
                   int32_t screen_height) {
  const int32_t own_top = place.top;
  for (bool moved = true; moved;) {
    moved = false;
    for (const WindowPlace& other : others) {
      if (!Overlap(place, other)) continue;
      place.top = other.top + other.height;
      moved = true;
    }
  }
  return place.top + place.height <= screen_height ? place.top : own_top;
}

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
  design.watched_folder = watched_folder_;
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
  // A Kelvane of another game folder may stand at this place already, with the same caption:
  // this window then stands just below it, so that both can be seen.
  WindowPlace place{screen.width_twips - window.Width() - kTwipsPerInch, window.Top(),
                    window.Width(), window.Height()};
  place.top = TopClearOf(place, desktop_.StatusWindowPlaces(), screen.height_twips);
  window.Move(place.left, place.top, place.width, place.height);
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
