// The Win32 host's windows: real top-level windows of user32, measured in twips.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "host/desktop.h"

namespace kelvane {

// Makes a hidden top-level window with a fixed dialog frame, a title bar with the close and
// minimise commands (and maximise only when the design asks for it), and the design's client
// area, widened where the title bar would not show the status window's widest caption whole
// (see window_win32.cpp). on_close runs, inside the event pump, when the window is asked to close;
// the window itself stays until it is dropped. Raises "Out of memory" (7) when no window can be
// made.
std::unique_ptr<NativeWindow> CreateWin32Window(const WindowDesign& design,
                                                std::function<void()> on_close);

// Where the shown, not minimized windows of the status window's class stand on this desktop,
// whichever process made them: outer rectangles in twips.
std::vector<WindowPlace> Win32StatusWindowPlaces();

}  // namespace kelvane
