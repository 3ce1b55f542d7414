// The X11 desktop: the display connection, its event pump and its message box.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "host/posix/message_box_x11.h"
#include "host/posix/posix_desktop.h"
#include "host/posix/window_x11.h"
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
