// The windows of the X11 desktop and the connection that they share with it.
// Only the X11 desktop files include this.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/desktop.h"
#include "host/posix/x11_properties.h"

namespace kelvane {

// The atoms that the desktop's windows use, interned once per connection.
enum X11Atom {
  kWmProtocols,
  kWmDeleteWindow,
  kWmState,
  kNetWmState,
  kNetWmStateAbove,
  kNetWmStateHidden,
  kNetWmStateMaximizedVert,
  kNetWmStateMaximizedHorz,
  kNetWmStateShaded,
  kNetFrameExtents,
  kNetRequestFrameExtents,
  kNetWmWindowType,
  kNetWmWindowTypeNormal,
  kNetWmWindowTypeToolbar,
  kNetWmIcon,
  kNetSupportingWmCheck,
  kNetWmName,
  kUtf8String,
  kX11AtomCount
};

// The display connection of the desktop and its windows; it closes with the last of them.
struct X11Connection {
  // Takes over an open display: interns the atoms and reads the resolution (the Xft.dpi
  // resource, else 96 dots per inch).
  explicit X11Connection(Display* display);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Atom atom(X11Atom which) const { return atoms[which]; }
  // True while a window manager runs on the screen.
  bool HasWindowManager();
  // The name that the running window manager gives itself (_NET_WM_NAME of its
  // _NET_SUPPORTING_WM_CHECK window: "Openbox", "xfwm4", "KWin"); empty when none tells one.
  std::string WindowManagerName();

  Display* display;
  Window root;
  int32_t twips_per_pixel;
  std::array<Atom, kX11AtomCount> atoms{};
  // The event handler of each living window; the pump hands each window its events.
  std::map<Window, std::function<void(const XEvent&)>> handlers;
};

// Makes a hidden top-level window as the design says. on_close runs when the window
// manager (or anyone) asks the window to close, inside the handler of that event.
std::unique_ptr<NativeWindow> CreateX11Window(std::shared_ptr<X11Connection> connection,
                                              const WindowDesign& design,
                                              std::function<void()> on_close);

}  // namespace kelvane
