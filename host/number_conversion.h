// Text to number: the locale-aware conversion that applies wherever text is used as an
// integer (turn numbers in the settings file, placement entries).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// The separators of the user's number format.
struct NumberFormat {
  std::string decimal = ".";
  std::string thousands = ",";
};

// The user's number format, read without changing the process-wide locale.
NumberFormat UserNumberFormat();

// Converts text to a 16-bit or 32-bit signed integer. Blanks before and after are ignored;
// a sign, the format's thousands and decimal separators are accepted; a fraction is
// rounded to the nearest integer, an exact half to the even neighbour. Raises "Type
// mismatch" (13) for text that is not a number and "Overflow" (6) outside the range.
int16_t TextToInteger16(std::string_view text, const NumberFormat& format);
int32_t TextToInteger32(std::string_view text, const NumberFormat& format);

// The same with the user's number format.
int16_t CInt(std::string_view text);
int32_t CLng(std::string_view text);

}  // namespace kelvane
