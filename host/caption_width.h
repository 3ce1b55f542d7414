// The room that a title bar drawn by an X window manager needs for the status window's
// captions, shared by the X11 windows and by Wine's windows under such a manager.
#pragma once

namespace kelvane {

// The narrowest client area, in pixels at 96 dots per inch, at which the common X window
// managers' title bars show the widest status caption whole: "Kelvane - " and a save's name
// of two wide characters takes about 191 pixels in the largest of their default title fonts
// (DejaVu Sans Bold, 11 points), and the icon, the buttons and the padding take about 90
// more in openbox's default theme.
inline constexpr int kX11CaptionClientWidth = 300;

}  // namespace kelvane
