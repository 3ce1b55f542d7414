// The room that a title bar drawn by an X window manager needs for the status window's
// captions, shared by the X11 windows and by Wine's windows under such a manager.
#pragma once

namespace kelvane {

// The narrowest client area, in pixels at 96 dots per inch, at which the common X window
// managers' title bars show the widest status caption whole. The widest caption, "Kelvane - "
// with a save's name of two wide characters ("%%" or "mm"), takes 191 pixels in DejaVu Sans
// Bold at 11 points, the largest of the common managers' default title fonts (openbox 8 points
// bold, Xfce 9, KDE 10, GNOME 11); "Kelvane - Executing..." takes 180. The rest is the icon,
// the buttons and the padding of a title bar, about 90 pixels in openbox's default theme;
// icewm's, whose title font is larger, has room for the widest caption beside its menu and
// close buttons, but not beside the three that a minimize button brings there (which is why
// the X11 window asks for no minimize button).
inline constexpr int kX11CaptionClientWidth = 300;

}  // namespace kelvane
