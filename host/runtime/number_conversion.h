// Text to number: the locale-aware conversion that applies wherever text is used as an
// integer (turn numbers in the settings file, placement entries).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// The separators of a number format; the host reads the user's (ProfileServices).
struct NumberFormat {
  std::string decimal = ".";
  std::string thousands = ",";
};

// The format of a locale's separators as the platform names them: an empty decimal sign is
// ".", and an empty thousands separator the one that goes with the decimal sign ("." beside
// ",", else ","), since a number may still be written with it.
NumberFormat NumberFormatOf(const std::string& decimal, const std::string& thousands);

// Converts text to a 16-bit or 32-bit signed integer, as the desktop run time does.
// Accepted, with blanks (spaces, tabs) before and after:
// - a decimal number: digits, then a fraction and an exponent ("1.5E2"), each optional;
//   the format's thousands separator is passed over anywhere after the first digit or
//   the decimal separator ("1,,0" is 10, "1.5," is 1.5); a fraction is rounded to the nearest
//   integer, an exact half to the even neighbour (6.5 gives 6, -2.5 gives -2);
// - a sign, before the number or after it ("5-"), once; blanks may stand between;
// - parentheses around the number, which make it negative ("(5)" gives -5);
// - "&H" or "&O" and hexadecimal or octal digits, alone: a bit pattern of the target's
//   width, so "&HFFFF" gives -1 as a 16-bit integer.
// Raises "Type mismatch" (13) for any other text, the empty text included, and
// "Overflow" (6) when the rounded value lies outside the range.
int16_t TextToInteger16(std::string_view text, const NumberFormat& format);
int32_t TextToInteger32(std::string_view text, const NumberFormat& format);

}  // namespace kelvane
