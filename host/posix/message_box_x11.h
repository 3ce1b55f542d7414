// The message box of the X11 desktop: a modal dialog drawn with Xlib, its UTF-8 text in a core
// font that has its characters.
// Only the X11 desktop files include this.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "host/desktop.h"

namespace kelvane {

// Shows a dialog window titled `title`, centred on the screen, with the icon of `style`,
// the lines of `text` (split at line feeds) and one "OK" button, and returns when the user
// clicks OK, presses Return, Escape or space in it, or closes it. Events of other windows
// stay queued for the next pump. When the server offers no font at all, the title and text
// go to standard error instead.
void RunX11MessageBox(Display* display, const std::string& text, const std::string& title,
                      MessageStyle style);

}  // namespace kelvane
