// UTF-8 text drawn with the server's core fonts, whatever the program's locale: each character
// as its 16-bit code (XChar2b), in a font that has a glyph for it.
// Only the X11 desktop files include this.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// The characters of a UTF-8 text: a byte that begins no valid sequence stands for U+FFFD, as
// does a character beyond the 16-bit range that core fonts cover.
std::u32string TextCharacters(std::string_view utf8);

// Whether the font has a glyph of its own for the character.
bool FontHasCharacter(const XFontStruct& font, char32_t character);

// The glyphs that draw a text in a font (XDrawString16, XTextWidth16): each character that the
// font has as its code; one that it lacks as the nearest that it has (a dash as '-', a
// typographic quote as a plain one, an ellipsis as three points, a letter as '?').
std::vector<XChar2b> FontGlyphs(const XFontStruct& font, std::string_view utf8);

// The font for a text, loaded: the first of a list of sans fonts of about 13 pixels (Latin-1
// ones among them, which draw most texts best) that has a glyph for every character of the
// text, else of the others the one that lacks fewest, else the server's "fixed". Nothing when
// the server offers no font at all. Free it with XFreeFont.
XFontStruct* LoadFontForText(Display* display, std::string_view utf8);

}  // namespace kelvane
