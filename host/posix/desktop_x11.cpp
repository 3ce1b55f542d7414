// The X11 desktop: the display connection, its event pump and its message box.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/posix/message_box_x11.h"
#include "host/posix/posix_desktop.h"
#include "host/posix/window_x11.h"
#include "host/program_facts.h"
#include "host/runtime/rounding.h"

namespace kelvane {
namespace {

constexpr std::array<const char*, kX11AtomCount> kAtomNames = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_STATE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_SHADED",
    "_NET_FRAME_EXTENTS",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_ICON",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_NAME",
    "UTF8_STRING",
};

// Protocol errors arrive long after the request that caused them, so the window services
// can't turn them into errors of their callers; like a failed SetWindowPos they are passed
// over.
int IgnoreProtocolError(Display*, XErrorEvent*) { return 0; }

// What runs in the program's last moment when the display is lost. Xlib's handler of a lost
// display is one for the whole process, and so is this.
std::function<void()>& LastWordsOnLostDisplay() {
  static std::function<void()> last_words;
  return last_words;
}

// A lost display leaves the program without its window; it ends as a failed program does.
int EndOnLostDisplay(Display*) {
  if (LastWordsOnLostDisplay()) LastWordsOnLostDisplay()();
  static const char kText[] = "Kelvane: the connection to the X display was lost\n";
  ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  _exit(1);
}

// The display's resolution: the Xft.dpi resource that desktops set, else 96 dots per inch.
int32_t DisplayTwipsPerPixel(Display* display) {
  double dpi = kDefaultDotsPerInch;
  if (const char* resources = XResourceManagerString(display)) {
    XrmInitialize();
    if (XrmDatabase database = XrmGetStringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value;
      if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        // The resource is written with a point whatever the user's locale.
        const char* end = value.addr + std::strlen(value.addr);
        double parsed = 0.0;
        if (std::from_chars(value.addr, end, parsed).ec == std::errc() && parsed >= 10.0 &&
            parsed <= kTwipsPerInch) {
          dpi = parsed;
        }
      }
      XrmDestroyDatabase(database);
    }
  }
  return TwipsPerPixel(dpi);
}

// A window's title: _NET_WM_NAME in UTF-8, else WM_NAME where it is Latin-1 (Wine sets both).
std::string WindowTitle(Display* display, Window window) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256,
                         False, XInternAtom(display, "UTF8_STRING", False), &actual, &format,
                         &count, &remaining, &data) == Success &&
      data) {
    if (format == 8) title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Whether a client's window is a Kelvane's status window: the native build's, by its class, or
// kelvane.exe's under Wine, whose windows Wine names after the program's file ("kelvane.exe",
// whatever it was renamed to), by the captions that only the status window shows ("Kelvane -
// ..."; a message box may be called "Kelvane" alone).
bool IsStatusWindow(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  const std::string class_name = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  if (class_name == kStatusWindowClass) return true;
  const std::string exe = ".exe";
  if (class_name.size() <= exe.size() ||
      class_name.compare(class_name.size() - exe.size(), exe.size(), exe) != 0) {
    return false;
  }
  const std::string caption = WindowTitle(display, window);
  const std::string title = kProgramTitle;
  return caption.rfind(title + " - ", 0) == 0;
}

// The outermost of a window's ancestors below the root (the window itself without a frame).
Window OutermostAncestor(Display* display, Window window) {
  for (;;) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
}

class X11Desktop final : public PosixDesktop {
 public:
  explicit X11Desktop(Display* display) : connection_(std::make_shared<X11Connection>(display)) {}

  int EventDescriptor() override { return ConnectionNumber(connection_->display); }

  void Pump() override {
    Display* d = connection_->display;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      // A handler may drop windows, so each event looks its window up anew, and the
      // handler runs from a copy.
      auto found = connection_->handlers.find(event.xany.window);
      if (found == connection_->handlers.end()) continue;
      std::function<void(const XEvent&)> handler = found->second;
      handler(event);
    }
  }

  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override {
    RunX11MessageBox(connection_->display, text, title, style);
  }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override {
    return CreateX11Window(connection_, design, std::move(on_close));
  }

  void WhenLost(std::function<void()> last_words) override {
    LastWordsOnLostDisplay() = std::move(last_words);
  }

  std::vector<WindowPlace> StatusWindowPlaces() override {
    Display* d = connection_->display;
    const int32_t tpp = connection_->twips_per_pixel;
    std::vector<WindowPlace> places;
    for (const Window client : TopLevelWindows()) {
      if (!IsStatusWindow(d, client)) continue;
      const std::optional<PixelRect> seen = SeenRectangle(client);
      if (!seen) continue;
      places.push_back(
          WindowPlace{seen->x * tpp, seen->y * tpp, seen->width * tpp, seen->height * tpp});
    }
    return places;
  }

  bool ShowWindowOfProcess(int64_t process_id) override {
    Display* d = connection_->display;
    const Window root = connection_->root;
    const std::vector<long> clients =
        WindowProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW);
    for (const long client : clients) {
      const Window window = static_cast<Window>(client);
      const std::vector<long> pid =
          WindowProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL);
      if (pid.size() != 1 || pid[0] != process_id) continue;
      // As an application asks its manager (source 1), which may still refuse.
      XEvent event = {};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = 1;
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      XSync(d, False);
      return true;
    }
    return false;
  }

 private:
  // A window's property of 32-bit items, empty when it has none of that type.
  static std::vector<long> WindowProperty(Display* d, Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(d, window, property, 0, 4096, False, type, &actual_type, &actual_format,
                           &count, &rest, &data) == Success &&
        actual_type == type && actual_format == 32 && data != nullptr) {
      const long* values = reinterpret_cast<const long*>(data);
      items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
  }

  struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
  };

  // What is seen of a client's window, in root coordinates: its frame, where a manager put
  // one around it (the outermost of its ancestors below the root), as far as the frame that
  // the manager announces reaches around the client. Some managers' frames hold invisible
  // borders beyond it (mutter); a shaded window's frame is shorter than its client (KWin).
  // Nothing when it is not seen: minimized, or on another desktop.
  std::optional<PixelRect> SeenRectangle(Window client) {
    Display* d = connection_->display;
    const Window outer = OutermostAncestor(d, client);
    XWindowAttributes frame{};
    if (Minimized(client) || !XGetWindowAttributes(d, outer, &frame) ||
        frame.map_state != IsViewable) {
      return std::nullopt;
    }
    PixelRect seen{frame.x, frame.y, frame.width + 2 * frame.border_width,
                   frame.height + 2 * frame.border_width};
    const std::vector<long> extents =
        WindowProperty(d, client, connection_->atom(kNetFrameExtents), XA_CARDINAL);
    XWindowAttributes inner{};
    int x = 0, y = 0;
    Window child = None;
    if (extents.size() < 4 || !XGetWindowAttributes(d, client, &inner) ||
        !XTranslateCoordinates(d, client, connection_->root, 0, 0, &x, &y, &child)) {
      return seen;
    }
    // Any client may set the property: each side is held to what a frame can be.
    auto side = [&extents](size_t i) { return std::clamp(extents[i], 0L, 1024L); };
    const long left = std::max<long>(seen.x, x - side(0));
    const long top = std::max<long>(seen.y, y - side(2));
    const long right = std::min<long>(seen.x + seen.width, x + inner.width + side(1));
    const long bottom = std::min<long>(seen.y + seen.height, y + inner.height + side(3));
    if (right <= left || bottom <= top) return seen;
    return PixelRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top)};
  }

  // Whether a client's window is minimized, as its manager marks it: a manager that composes
  // the screen (mutter) keeps a minimized window's frame mapped. A shaded window is marked
  // iconic (openbox, KWin) or hidden (mutter); it is minimized only when it is both.
  bool Minimized(Window client) {
    Display* d = connection_->display;
    const std::vector<long> wm_state =
        WindowProperty(d, client, connection_->atom(kWmState), connection_->atom(kWmState));
    const bool iconic = !wm_state.empty() && wm_state[0] == IconicState;
    const std::vector<long> states =
        WindowProperty(d, client, connection_->atom(kNetWmState), XA_ATOM);
    auto has = [&](X11Atom atom) {
      return std::find(states.begin(), states.end(), static_cast<long>(connection_->atom(atom))) !=
             states.end();
    };
    const bool hidden = has(kNetWmStateHidden);
    return has(kNetWmStateShaded) ? iconic && hidden : iconic || hidden;
  }

  // The top-level windows of the clients: the manager's list of them, or without a manager
  // the root's children.
  std::vector<Window> TopLevelWindows() {
    Display* d = connection_->display;
    std::vector<Window> windows;
    for (const long client : WindowProperty(d, connection_->root,
                                            XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW)) {
      windows.push_back(static_cast<Window>(client));
    }
    if (!windows.empty() || connection_->HasWindowManager()) return windows;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, connection_->root, &root, &parent, &children, &count) && children) {
      windows.assign(children, children + count);
      XFree(children);
    }
    return windows;
  }

  std::shared_ptr<X11Connection> connection_;
};

}  // namespace

X11Connection::X11Connection(Display* d)
    : display(d), root(DefaultRootWindow(d)), twips_per_pixel(DisplayTwipsPerPixel(d)) {
  XInternAtoms(display, const_cast<char**>(kAtomNames.data()), kX11AtomCount, False, atoms.data());
}

X11Connection::~X11Connection() { XCloseDisplay(display); }

// A window manager holds the redirection of the root window's children.
bool X11Connection::HasWindowManager() {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, root, &attributes) &&
         (attributes.all_event_masks & SubstructureRedirectMask);
}

std::string X11Connection::WindowManagerName() {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  Window check = None;
  if (XGetWindowProperty(display, root, atom(kNetSupportingWmCheck), 0, 1, False, XA_WINDOW,
                         &actual, &format, &count, &remaining, &data) == Success &&
      data) {
    // Xlib hands 32-bit items over as longs.
    if (actual == XA_WINDOW && format == 32 && count == 1) {
      check = static_cast<Window>(*reinterpret_cast<const long*>(data));
    }
    XFree(data);
  }
  if (check == None) return "";
  // The check window is the manager's own, and so is the name it holds.
  std::string name;
  data = nullptr;
  if (XGetWindowProperty(display, check, atom(kNetWmName), 0, 64, False, atom(kUtf8String), &actual,
                         &format, &count, &remaining, &data) == Success &&
      data) {
    if (format == 8) name.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return name;
}

std::unique_ptr<PosixDesktop> OpenX11Desktop() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  XSetErrorHandler(IgnoreProtocolError);
  XSetIOErrorHandler(EndOnLostDisplay);
  return std::make_unique<X11Desktop>(display);
}

}  // namespace kelvane
