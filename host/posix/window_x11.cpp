// The windows of the X11 desktop: placed, sized and stated through the window manager.
#include "host/posix/window_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "host/caption_width.h"
#include "host/posix/program_icon.h"
#include "host/posix/x11_properties.h"
#include "host/program_facts.h"
#include "host/runtime/rounding.h"

namespace kelvane {
namespace {

// A design narrower than the title bars need for the widest caption (the Windows design is 217
// pixels, which fits Windows' own caption font of old) is widened to kX11CaptionClientWidth;
// the window still stands where its design puts it.

// X coordinates are 16-bit; sizes run from 1 to 32767.
int ClampPosition(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, -32768, 32767));
}
// The widest side of a window frame, in pixels: far more than any manager draws, small
// enough that sizes and twips made from it stay within range.
constexpr long kWidestFrameSide = 1024;

int ClampSize(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, 1, 32767)); }

// The name that a status window goes by in a task list: the program's title and the last part
// of the watched folder ("Kelvane in Cold War"), which a narrow entry still shows; the root
// by its whole name.
std::string IconNameOf(const std::string& folder) {
  std::string_view name = folder;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos && name.size() > 1) name.remove_prefix(slash + 1);
  return std::string(kProgramTitle) + " in " + std::string(name);
}

class X11Window final : public NativeWindow {
 public:
  X11Window(std::shared_ptr<X11Connection> connection, const WindowDesign& design,
            std::function<void()> on_close);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  void SetCaption(const std::string& caption) override;
  int32_t Left() override { return (client_.x - frame_.left) * Tpp(); }
  int32_t Top() override { return (client_.y - frame_.top) * Tpp(); }
  int32_t Width() override { return (client_.width + frame_.left + frame_.right) * Tpp(); }
  int32_t Height() override { return (ClientPixels() + frame_.top + frame_.bottom) * Tpp(); }
  int32_t ClientHeight() override { return ClientPixels() * Tpp(); }
  void Move(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetTopmost(int32_t left, int32_t top, int32_t width, int32_t height) override;
  int32_t WindowState() override;
  void SetWindowState(int32_t state) override;
  void Show() override;
  ScreenMetrics Screen() override;

 private:
  struct Rect {
    int x = 0, y = 0, width = 1, height = 1;
  };
  struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
  };

  // Handles one event of this window; the desktop's pump calls it through the handlers.
  void HandleEvent(const XEvent& event);
  Display* display() const { return connection_->display; }
  int32_t Tpp() const { return connection_->twips_per_pixel; }
  // A client area cut down to nothing is one pixel high on X, which allows no less; it
  // counts as none, so that the outer height is the frame's.
  int ClientPixels() const { return collapsed_ ? 0 : client_.height; }
  void PlaceOuter(int64_t left, int64_t top, int64_t width, int64_t height);
  void ApplyGeometry();
  void SetSizeHints();
  bool ReadFrameExtents();
  // Adds or removes states (see ChangeNetWmState).
  void ChangeState(bool add, Atom first, Atom second);
  void ShadeWhereNotCut(int earlier_events);
  void TrackConfigure(const XConfigureEvent& event);

  std::shared_ptr<X11Connection> connection_;
  std::function<void()> on_close_;
  Window window_ = None;
  bool resizable_ = false;
  bool shown_ = false;
  bool reparented_ = false;
  bool collapsed_ = false;
  bool shaded_ = false;
  Rect client_;  // The client area in root coordinates, pixels.
  Extents frame_;
};

X11Window::X11Window(std::shared_ptr<X11Connection> connection, const WindowDesign& design,
                     std::function<void()> on_close)
    : connection_(std::move(connection)),
      on_close_(std::move(on_close)),
      resizable_(design.maximize_button) {
  const int32_t tpp = Tpp();
  client_ = {
      ClampPosition(TwipsToPixels(design.client_left, tpp)),
      ClampPosition(TwipsToPixels(design.client_top, tpp)),
      ClampSize(std::max<int64_t>(TwipsToPixels(design.client_width, tpp), kX11CaptionClientWidth)),
      ClampSize(TwipsToPixels(design.client_height, tpp))};
  Display* d = display();
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(d, screen);
  attributes.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask;
  window_ = XCreateWindow(d, connection_->root, client_.x, client_.y, client_.width, client_.height,
                          0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                          &attributes);
  connection_->handlers[window_] = [this](const XEvent& event) { HandleEvent(event); };

  SetProgramHints(d, window_, connection_->atom(kWmDeleteWindow));
  // openbox draws a button for every function that it offers, and one for maximizing,
  // disabled, beside the one for minimizing, whatever the Motif hints and a fixed size say;
  // it draws neither for a toolbar window. Other managers frame a normal window as asked.
  const bool toolbar = !resizable_ && connection_->WindowManagerName() == "Openbox";
  long type = static_cast<long>(
      connection_->atom(toolbar ? kNetWmWindowTypeToolbar : kNetWmWindowTypeNormal));
  XChangeProperty(d, window_, connection_->atom(kNetWmWindowType), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  // No minimize button: it would be the only other button beside close, and managers that
  // give it company (icewm adds hide and roll-up) leave too little room for the caption. The
  // function stays, in the window menu and the manager's keys.
  long functions = kMotifFuncMove | kMotifFuncMinimize | kMotifFuncClose;
  long decorations = kMotifDecorBorder | kMotifDecorTitle | kMotifDecorMenu;
  if (resizable_) {
    functions |= kMotifFuncResize | kMotifFuncMaximize;
    decorations |= kMotifDecorResizeH | kMotifDecorMaximize;
  }
  SetMotifHints(d, window_, functions, decorations);
  SetSizeHints();
  // The picture that kelvane.exe shows, in the title bar and the task list.
  const std::vector<long> icon = ProgramNetWmIcon();
  XChangeProperty(d, window_, connection_->atom(kNetWmIcon), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icon.data()),
                  static_cast<int>(icon.size()));
  SetCaption(design.caption);
  // The caption is the same in every game folder; where the window is shown small (a task
  // list's entry), the folder's name tells two Kelvanes apart.
  if (!design.watched_folder.empty()) {
    SetWindowIconName(d, window_, IconNameOf(design.watched_folder));
  }

  // The outer geometry needs the frame before the window is shown; a manager that knows
  // the request tells what the frame will be.
  if (connection_->HasWindowManager()) {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window_;
    request.xclient.message_type = connection_->atom(kNetRequestFrameExtents);
    request.xclient.format = 32;
    XSendEvent(d, connection_->root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(d);
    AwaitServer(d, [this] {
      XSync(display(), False);
      return ReadFrameExtents();
    });
  }
  XFlush(d);
}

X11Window::~X11Window() {
  connection_->handlers.erase(window_);
  XDestroyWindow(display(), window_);
  XFlush(display());
}

void X11Window::SetCaption(const std::string& caption) {
  SetWindowTitle(display(), window_, caption);
  XFlush(display());
}

void X11Window::Move(int32_t left, int32_t top, int32_t width, int32_t height) {
  const int32_t tpp = Tpp();
  PlaceOuter(TwipsToPixels(left, tpp), TwipsToPixels(top, tpp), TwipsToPixels(width, tpp),
             TwipsToPixels(height, tpp));
}

void X11Window::SetTopmost(int32_t left, int32_t top, int32_t width, int32_t height) {
  ChangeState(true, connection_->atom(kNetWmStateAbove), None);
  PlaceOuter(left, top, width, height);
}

int32_t X11Window::WindowState() {
  Display* d = display();
  std::vector<long> wm_state =
      ReadLongs(d, window_, connection_->atom(kWmState), connection_->atom(kWmState));
  const bool iconic = !wm_state.empty() && wm_state[0] == IconicState;
  std::vector<long> states = ReadLongs(d, window_, connection_->atom(kNetWmState), XA_ATOM);
  auto has = [&states](Atom atom) {
    return std::find(states.begin(), states.end(), static_cast<long>(atom)) != states.end();
  };
  const bool hidden = has(connection_->atom(kNetWmStateHidden));
  // A shaded window is a normal one to its user, but managers mark it either iconic
  // (openbox, KWin) or hidden (mutter); it is minimized only when it is both.
  if (has(connection_->atom(kNetWmStateShaded)) ? iconic && hidden : iconic || hidden) {
    return kMinimized;
  }
  if (has(connection_->atom(kNetWmStateMaximizedVert)) &&
      has(connection_->atom(kNetWmStateMaximizedHorz))) {
    return kMaximized;
  }
  return kNormal;
}

void X11Window::SetWindowState(int32_t state) {
  const Atom vert = connection_->atom(kNetWmStateMaximizedVert);
  const Atom horz = connection_->atom(kNetWmStateMaximizedHorz);
  if (state == kMinimized) {
    if (shown_) {
      XIconifyWindow(display(), window_, DefaultScreen(display()));
    } else {
      XWMHints hints{};
      hints.flags = InputHint | StateHint;
      hints.input = True;
      hints.initial_state = IconicState;
      XSetWMHints(display(), window_, &hints);
    }
  } else {
    ChangeState(state == kMaximized, vert, horz);
    if (state == kNormal && shown_) XMapWindow(display(), window_);
  }
  XFlush(display());
}

void X11Window::Show() {
  Display* d = display();
  // Managers place a window anew when they map it; the placement asked for so far is kept
  // as the outer rectangle and applied again once the real frame is known.
  const int left = client_.x - frame_.left, top = client_.y - frame_.top;
  const int width = client_.width + frame_.left + frame_.right;
  const int height = ClientPixels() + frame_.top + frame_.bottom;
  const bool collapsed = collapsed_;
  shown_ = true;
  XMapRaised(d, window_);
  XFlush(d);
  if (!connection_->HasWindowManager()) return;
  // Some managers (KWin) tell the frame only once they have framed the window; the placement
  // below and every later one needs it.
  AwaitServer(d, [this] {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display(), window_, &attributes) &&
           attributes.map_state == IsViewable && ReadFrameExtents();
  });
  // The manager's answer to the placement is the first configure event of the window that
  // comes after the ones already here.
  XSync(d, False);
  const int earlier_events = XEventsQueued(d, QueuedAlready);
  PlaceOuter(left, top, width, collapsed ? frame_.top + frame_.bottom : height);
  if (collapsed_) ShadeWhereNotCut(earlier_events);
}

// Some managers (KWin) keep a client area of their own under the title bar whatever the size
// hints allow. Where the manager answers the cut with a client area taller than a row (or
// the window has one when the answer is late), the window asks to be shaded, the standard
// way to show a title bar alone; it moves, closes and stays above others as before.
void X11Window::ShadeWhereNotCut(int earlier_events) {
  Display* d = display();
  ConfigureAnswer answer{window_, earlier_events};
  XEvent unused;
  AwaitServer(d, [&] {
    answer.seen = 0;  // each look goes through the whole queue
    XCheckIfEvent(d, &unused, NoteConfigureAnswer, reinterpret_cast<XPointer>(&answer));
    return answer.height >= 0;
  });
  if (answer.height < 0) {
    // No answer in time: the window's height now decides.
    Window root = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(d, window_, &root, &x, &y, &width, &height, &border, &depth);
    answer.height = static_cast<int>(height);
  }
  if (answer.height <= 1) return;
  shaded_ = true;
  ChangeState(true, connection_->atom(kNetWmStateShaded), None);
}

ScreenMetrics X11Window::Screen() {
  const int screen = DefaultScreen(display());
  const int32_t tpp = Tpp();
  return {DisplayWidth(display(), screen) * tpp, DisplayHeight(display(), screen) * tpp, tpp, tpp};
}

void X11Window::HandleEvent(const XEvent& event) {
  switch (event.type) {
    case ClientMessage:
      if (event.xclient.message_type == connection_->atom(kWmProtocols) &&
          static_cast<Atom>(event.xclient.data.l[0]) == connection_->atom(kWmDeleteWindow)) {
        // The handler may drop this window, so it runs from a copy.
        std::function<void()> on_close = on_close_;
        if (on_close) on_close();
      }
      break;
    case ConfigureNotify:
      TrackConfigure(event.xconfigure);
      break;
    case ReparentNotify:
      reparented_ = event.xreparent.parent != connection_->root;
      break;
    case PropertyNotify:
      if (event.xproperty.atom == connection_->atom(kNetFrameExtents)) ReadFrameExtents();
      break;
    default:  // Expose included: the window draws nothing of its own.
      break;
  }
}

// Places the outer window in pixels: the client area goes inside the frame.
void X11Window::PlaceOuter(int64_t left, int64_t top, int64_t width, int64_t height) {
  const int64_t client_height = height - frame_.top - frame_.bottom;
  collapsed_ = client_height <= 0;
  client_ = {ClampPosition(left + frame_.left), ClampPosition(top + frame_.top),
             ClampSize(width - frame_.left - frame_.right), ClampSize(client_height)};
  if (shaded_ && !collapsed_) {
    shaded_ = false;
    ChangeState(false, connection_->atom(kNetWmStateShaded), None);
  }
  ApplyGeometry();
}

void X11Window::ApplyGeometry() {
  // The size hints go first: a manager holds a fixed window to the sizes they name.
  SetSizeHints();
  XMoveResizeWindow(display(), window_, client_.x, client_.y, static_cast<unsigned>(client_.width),
                    static_cast<unsigned>(client_.height));
  XFlush(display());
}

void X11Window::SetSizeHints() {
  XSizeHints hints{};
  // Static gravity makes the requested position the client area's own, frame or not.
  hints.flags = USPosition | USSize | PMinSize | PWinGravity;
  hints.x = client_.x;
  hints.y = client_.y;
  hints.width = client_.width;
  hints.height = client_.height;
  hints.win_gravity = StaticGravity;
  if (resizable_) {
    hints.min_width = hints.min_height = 1;
  } else {
    hints.flags |= PMaxSize;
    hints.min_width = hints.max_width = client_.width;
    hints.min_height = hints.max_height = client_.height;
  }
  XSetWMNormalHints(display(), window_, &hints);
}

// Reads _NET_FRAME_EXTENTS; false while the manager has not set it. Any client may set the
// property, so each side is held to what a frame can be before it enters a sum or a product:
// none below 0, none wider than kWidestFrameSide.
bool X11Window::ReadFrameExtents() {
  std::vector<long> extents =
      ReadLongs(display(), window_, connection_->atom(kNetFrameExtents), XA_CARDINAL);
  if (extents.size() < 4) return false;
  auto side = [](long value) { return static_cast<int>(std::clamp(value, 0L, kWidestFrameSide)); };
  frame_ = {side(extents[0]), side(extents[1]), side(extents[2]), side(extents[3])};
  return true;
}

void X11Window::ChangeState(bool add, Atom first, Atom second) {
  ChangeNetWmState(display(), connection_->root, window_, shown_, connection_->atom(kNetWmState),
                   add, first, second);
}

void X11Window::TrackConfigure(const XConfigureEvent& event) {
  if (event.window != window_) return;
  // Only the user resizes a window that has handles; a fixed one keeps the height that the
  // last placement gave it, whatever older events still report.
  if (resizable_ && event.height != 1) collapsed_ = false;
  client_.width = event.width;
  client_.height = event.height;
  if (event.send_event || !reparented_) {
    // Managers report moves of the frame with synthetic events in root coordinates.
    client_.x = event.x;
    client_.y = event.y;
  } else {
    // A real event of a framed window gives its place inside the frame.
    Window child = None;
    XTranslateCoordinates(display(), window_, connection_->root, 0, 0, &client_.x, &client_.y,
                          &child);
  }
}

}  // namespace

std::unique_ptr<NativeWindow> CreateX11Window(std::shared_ptr<X11Connection> connection,
                                              const WindowDesign& design,
                                              std::function<void()> on_close) {
  return std::make_unique<X11Window>(std::move(connection), design, std::move(on_close));
}

}  // namespace kelvane
