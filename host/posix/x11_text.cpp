// UTF-8 text in core fonts: characters as 16-bit codes, and the font that has them.
#include "host/posix/x11_text.h"

#include <cstddef>

#include "host/runtime/utf8.h"

namespace kelvane {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The fonts that a box may use, best first. Only fonts whose codes are Unicode's: ISO 10646
// ones, and ISO 8859-1 ones, whose 256 codes are Unicode's first 256. A helvetica of 13 pixels
// is what the base fonts offer for dialogs; the ISO 10646 fonts beyond it draw the rest
// (xfonts-base's misc-fixed, or whatever the server has: Terminus here).
constexpr const char* kFontNames[] = {
    "-*-helvetica-medium-r-normal--13-*-*-*-*-*-iso10646-1",
    "-*-helvetica-medium-r-normal--13-*-*-*-*-*-iso8859-1",
    "-*-helvetica-medium-r-*-*-12-*-*-*-*-*-iso10646-1",
    "-*-helvetica-medium-r-*-*-12-*-*-*-*-*-iso8859-1",
    "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso10646-1",
    "-*-*-medium-r-normal--13-*-*-*-*-*-iso10646-1",
    "-*-*-medium-r-normal--14-*-*-*-*-*-iso10646-1",
    "-*-*-medium-r-*-*-1?-*-*-*-*-*-iso10646-1",
    "fixed",
};

XChar2b Glyph(char32_t character) {
  return XChar2b{static_cast<unsigned char>(character >> 8),
                 static_cast<unsigned char>(character & 0xFF)};
}

// What stands in for a character that the font lacks: plain ASCII of the same look.
std::u32string_view StandIn(char32_t character) {
  switch (character) {
    case 0x00A0:  // no-break space
    case 0x2002:
    case 0x2003:
    case 0x2009:
      return U" ";
    case 0x2010:  // hyphens and dashes
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return U"-";
    case 0x2018:  // single quotes
    case 0x2019:
    case 0x201A:
      return U"'";
    case 0x201C:  // double quotes
    case 0x201D:
    case 0x201E:
      return U"\"";
    case 0x2026:
      return U"...";
    default:
      return U"?";
  }
}

size_t MissingCharacters(const XFontStruct& font, const std::u32string& characters) {
  size_t missing = 0;
  for (const char32_t character : characters) {
    if (!FontHasCharacter(font, character)) ++missing;
  }
  return missing;
}

}  // namespace

std::u32string TextCharacters(std::string_view utf8) {
  std::u32string characters;
  while (!utf8.empty()) {
    const size_t length = Utf8CharacterBytes(utf8);
    const char32_t character =
        length == 1 ? static_cast<unsigned char>(utf8[0]) : DecodeUtf8(utf8.substr(0, length));
    const bool valid = length > 1 || character < 0x80;
    characters += valid && character <= 0xFFFF ? character : kReplacementCharacter;
    utf8.remove_prefix(length);
  }
  return characters;
}

bool FontHasCharacter(const XFontStruct& font, char32_t character) {
  if (character > 0xFFFF) return false;
  const unsigned row = character >> 8;
  const unsigned column = character & 0xFF;
  if (row < font.min_byte1 || row > font.max_byte1 || column < font.min_char_or_byte2 ||
      column > font.max_char_or_byte2) {
    return false;
  }
  if (font.per_char == nullptr) return true;  // every glyph alike
  const unsigned columns = font.max_char_or_byte2 - font.min_char_or_byte2 + 1;
  const XCharStruct& glyph =
      font.per_char[(row - font.min_byte1) * columns + (column - font.min_char_or_byte2)];
  // A glyph that the font does not have has all its metrics zero.
  return glyph.width != 0 || glyph.lbearing != 0 || glyph.rbearing != 0 || glyph.ascent != 0 ||
         glyph.descent != 0;
}

std::vector<XChar2b> FontGlyphs(const XFontStruct& font, std::string_view utf8) {
  std::vector<XChar2b> glyphs;
  for (const char32_t character : TextCharacters(utf8)) {
    if (FontHasCharacter(font, character)) {
      glyphs.push_back(Glyph(character));
      continue;
    }
    for (const char32_t stand_in : StandIn(character)) glyphs.push_back(Glyph(stand_in));
  }
  return glyphs;
}

XFontStruct* LoadFontForText(Display* display, std::string_view utf8) {
  const std::u32string characters = TextCharacters(utf8);
  XFontStruct* best = nullptr;
  size_t best_missing = 0;
  for (const char* name : kFontNames) {
    XFontStruct* font = XLoadQueryFont(display, name);
    if (font == nullptr) continue;
    const size_t missing = MissingCharacters(*font, characters);
    if (best == nullptr || missing < best_missing) {
      if (best != nullptr) XFreeFont(display, best);
      best = font;
      best_missing = missing;
    } else {
      XFreeFont(display, font);
    }
    if (best_missing == 0) break;
  }
  return best;
}

}  // namespace kelvane
