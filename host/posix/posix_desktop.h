// The desktop side of the POSIX host: an X11 display, or standard error when there is none.
// Only the POSIX host files include this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop.h"

namespace kelvane {

class PosixDesktop {
 public:
  virtual ~PosixDesktop() = default;
  // A descriptor that becomes readable when events wait to be handled, or -1.
  virtual int EventDescriptor() = 0;
  // Handles every pending event without blocking. A close of a window runs its on_close.
  virtual void Pump() = 0;
  virtual void MessageBox(const std::string& text, const std::string& title,
                          MessageStyle style) = 0;
  virtual std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                                     std::function<void()> on_close) = 0;
  // Where the program's status windows stand (see Desktop::StatusWindowPlaces); none where
  // there is no display.
  virtual std::vector<WindowPlace> StatusWindowPlaces() { return {}; }
  // Asks the desktop to bring the window of another process of this program to the front;
  // true when it found one.
  virtual bool ShowWindowOfProcess(int64_t /*process_id*/) { return false; }
  // Why the desktop closed the windows itself, where it did: the signal's name ("SIGTERM");
  // empty when a window was closed by its user.
  virtual std::string ClosingCause() { return ""; }
  // What runs in the program's last moment where the desktop ends the program itself (the
  // display lost, X11).
  virtual void WhenLost(std::function<void()> /*last_words*/) {}
};

// Connects to the display that DISPLAY names; nullptr when none can be opened. Its windows
// measure the outer window by the frame that the window manager announces (none without a
// manager). A window moved to the height of its frame alone keeps the one pixel row of
// client area that X requires, but reports a client height of 0. X protocol errors are
// passed over; losing the display ends the program with exit status 1, after the last words
// that WhenLost gave and a line on standard error.
std::unique_ptr<PosixDesktop> OpenX11Desktop();

// The desktop without a display: a window is a status line on standard error, rewritten
// when its caption changes, and SIGINT or SIGTERM close it (the closing cause names the
// signal); a message box is its title and text on standard error.
std::unique_ptr<PosixDesktop> OpenConsoleDesktop();

}  // namespace kelvane
