// The properties through which X11 windows talk to the window manager: hints, titles and
// states, read and written for the windows and message boxes of the X11 desktop.
// Only the X11 desktop files include this.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvane {

// How long a window waits for the window manager's answers (frame extents, mapping);
// without a manager that answers, the window goes on without them.
inline constexpr std::chrono::milliseconds kManagerWait(500);

// Waits until `ready` holds or kManagerWait is up, watching the connection for news. False
// when the time ran out.
bool AwaitServer(Display* display, const std::function<bool()>& ready);

// Reads a property of 32-bit items (longs in Xlib); empty when it is missing.
std::vector<long> ReadLongs(Display* display, Window window, Atom property, Atom type);

// Looks for the manager's answer to a placement among the queued events, taking none of them
// (XCheckIfEvent with NoteConfigureAnswer): the height that the first configure event of the
// window after the `earlier` ones gives.
struct ConfigureAnswer {
  Window window;
  int earlier;
  int seen = 0;
  int height = -1;
};
Bool NoteConfigureAnswer(Display*, XEvent* event, XPointer pointer);

// Bits of the Motif window-manager hints, which most window managers read to learn which
// buttons and handles a frame should offer.
constexpr long kMotifHintsFunctions = 1, kMotifHintsDecorations = 2;
constexpr long kMotifFuncResize = 2, kMotifFuncMove = 4, kMotifFuncMinimize = 8,
               kMotifFuncMaximize = 16, kMotifFuncClose = 32;
constexpr long kMotifDecorBorder = 2, kMotifDecorResizeH = 4, kMotifDecorTitle = 8,
               kMotifDecorMenu = 16, kMotifDecorMaximize = 64;

// Tells the window manager which functions and decorations a top-level window's frame offers.
void SetMotifHints(Display* display, Window window, long functions, long decorations);

// Sets the title that the window manager shows: _NET_WM_NAME in UTF-8 and WM_NAME, which
// holds Latin-1 or compound text.
void SetWindowTitle(Display* display, Window window, const std::string& title);

// The class of the program's status window (WM_CLASS: its instance name and its class), by
// which task lists group it and another Kelvane finds it.
inline constexpr char kStatusWindowInstance[] = "kelvane";
inline constexpr char kStatusWindowClass[] = "Kelvane";

// Names the program (its class, kStatusWindowInstance and kStatusWindowClass), its process
// and its machine, by which a second start of the program finds the window, and asks for a
// normal, focusable window that is told of a close (WM_DELETE_WINDOW).
void SetProgramHints(Display* display, Window window, Atom delete_window);

// Sets the name that a window goes by where it is shown small (a task list's entry, an icon):
// _NET_WM_ICON_NAME in UTF-8 and WM_ICON_NAME, as the title.
void SetWindowIconName(Display* display, Window window, const std::string& name);

// Adds or removes _NET_WM_STATE states (`second` may be None): in the property while the
// window is withdrawn, through the manager (from `root`) once it is shown.
void ChangeNetWmState(Display* display, Window root, Window window, bool shown, Atom net_wm_state,
                      bool add, Atom first, Atom second);

}  // namespace kelvane
