// The program's icon for X11 windows: the picture that kelvane.exe shows (host/win32's
// kelvane.ico, which the build puts into the program), in the form of _NET_WM_ICON.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kelvane {

// The bytes of kelvane.ico, as the build embeds them.
extern const unsigned char kProgramIconFile[];
extern const size_t kProgramIconFileSize;

// The pictures of a Windows icon file whose entries are 32-bit bitmaps, as _NET_WM_ICON holds
// them: for each, its width and its height, then its pixels row by row from the top, each
// 0xAARRGGBB in a long (Xlib's item of a 32-bit property). An entry in another form (PNG, or
// fewer bits per pixel) or one that the file holds only in part is left out; a file that is
// no icon gives none.
std::vector<long> NetWmIconFromIco(std::string_view ico);

// The program's icon in that form.
std::vector<long> ProgramNetWmIcon();

}  // namespace kelvane
