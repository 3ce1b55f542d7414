// The desktop: windows, message boxes, the event pump and its wait, and the program's end.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/rounding.h"

namespace kelvane {

// The screen that windows stand on: its size in twips and the twips in one pixel.
struct ScreenMetrics {
  int32_t width_twips = 0;
  int32_t height_twips = 0;
  int32_t twips_per_pixel_x = kDefaultTwipsPerPixel;
  int32_t twips_per_pixel_y = kDefaultTwipsPerPixel;
};

// What a window is made with: its caption and its client area in twips.
struct WindowDesign {
  std::string caption;
  int32_t client_left = 0;
  int32_t client_top = 0;
  int32_t client_width = 0;
  int32_t client_height = 0;
  bool maximize_button = false;
  // The captions that the window will be given later, each in its widest form: a '?' stands
  // for any one character that a file name may hold, but an ASCII capital. A host that sizes
  // the window to its title bar makes room for each of them whole.
  std::vector<std::string> later_captions = {};
  // The folder that the window watches, which the desktop names beside the caption without
  // changing it, so that two windows of one caption can be told apart: in the icon name that
  // task lists show (X11), in an entry of the window menu (Windows). Empty: named nowhere.
  std::string watched_folder = {};
};

// Where a window stands: its outer rectangle, frame and title bar included, in twips.
struct WindowPlace {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const WindowPlace&) const = default;
};

// Window states, as windows report them.
enum WindowStates : int32_t { kNormal = 0, kMinimized = 1, kMaximized = 2 };

// A top-level window of the platform. Geometry is in twips and means the outer window:
// frame and title bar included. The window is hidden until Show().
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual int32_t Left() = 0;
  virtual int32_t Top() = 0;
  virtual int32_t Width() = 0;
  virtual int32_t Height() = 0;
  virtual int32_t ClientHeight() = 0;
  // Places and sizes the window in one step; twips.
  virtual void Move(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  // Places the window in pixels and keeps it above all windows that are not topmost. A
  // failure raises nothing: the window then is simply not topmost.
  virtual void SetTopmost(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  virtual int32_t WindowState() = 0;
  virtual void SetWindowState(int32_t state) = 0;
  virtual void Show() = 0;
  virtual ScreenMetrics Screen() = 0;
};

// What a wait can see of the current directory, besides its time and window events.
struct FolderSight {
  bool changes = false;  // a change in the folder ends a wait
  bool closes = false;   // and so does a writer's close of a file in it
};

// The look of a message box.
enum class MessageStyle { kWarning, kCritical };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Handles all pending window events and returns. A close handled here ends the program.
  virtual void PumpEvents() = 0;
  // Handles pending events, then blocks until a window event, a change in the current
  // directory, or the given milliseconds have passed, whichever comes first. Returns at once
  // the first time it is called, since changes are only noticed from then on. True when the
  // folder may have changed since the last wait (a change ended it, or it was the first);
  // false when only its time or a window event ended it. The caller chooses the time: the
  // host only waits.
  virtual bool PumpEventsAndWait(int64_t milliseconds) = 0;
  // What the waits see of the current directory, so that the caller can choose how long to
  // wait: where a change or a writer's close ends a wait, a long time does.
  virtual FolderSight CurrentDirectorySight() = 0;

  // A modal message box with one OK button; returns when dismissed. Without a desktop the
  // title and text go to standard error.
  virtual void MessageBox(const std::string& text, const std::string& title,
                          MessageStyle style) = 0;

  // Where the program's status windows stand on the screen now, each a Kelvane's of whatever
  // game folder, shown and not minimized: a new status window keeps clear of them. The X11
  // desktop sees the native build's and kelvane.exe's under Wine (by their window class);
  // Windows sees those of its own desktop (Wine: of the same prefix). A desktop without
  // windows sees none.
  virtual std::vector<WindowPlace> StatusWindowPlaces() = 0;

  // Makes a hidden top-level window. on_close runs, inside an event pump, when the user
  // closes the window.
  virtual std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                                     std::function<void()> on_close) = 0;

  // Ends the program at once with an exit status (host/exit_status.h); none of its code runs
  // afterwards but the listener of the end, which is told first.
  [[noreturn]] void End(int status) {
    TellEnd(status, ClosingCause());
    EndProcess(status);
    std::abort();  // EndProcess does not return; this tells the compiler so
  }

  // Who is told, once, just before the program ends: through End, or where the host itself
  // ends it and sees that coming (the display lost, on X11). It gets the exit status and, where
  // the host brought the end about, why in words ("SIGTERM", "the connection to the X display
  // was lost"); empty where the program's own code ended it for its reasons. It must not end
  // the program itself.
  void ListenForEnd(std::function<void(int status, const std::string& cause)> listener) {
    end_listener_ = std::move(listener);
  }

 protected:
  // Ends the process with the status; never returns (a fake may throw instead).
  virtual void EndProcess(int status) = 0;
  // Why the host closed the windows itself, where it did (a signal without a display, on
  // POSIX): what the end is told when a window's close handler ends the program.
  virtual std::string ClosingCause() { return ""; }
  // Tells the listener of the end, if there is one and it was not told yet.
  void TellEnd(int status, const std::string& cause) {
    std::function<void(int, const std::string&)> listener = std::move(end_listener_);
    end_listener_ = nullptr;
    if (listener) listener(status, cause);
  }

 private:
  std::function<void(int status, const std::string& cause)> end_listener_;
};

}  // namespace kelvane
