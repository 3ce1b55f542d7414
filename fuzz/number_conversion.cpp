// Fuzz target: text to integer never fails but with its two errors, the 16-bit and 32-bit
// conversions agree, and plain decimal numbers (sign, fraction, exponent) convert as exact
// arithmetic says.
#include "host/runtime/number_conversion.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/runtime/run_time_error.h"

namespace kelvane::fuzz {
namespace {

// A conversion's outcome: its value, or the error it raised.
struct Outcome {
  int64_t value = 0;
  int32_t error = 0;
};

template <typename Convert>
Outcome Run(Convert convert, std::string_view text, const NumberFormat& format) {
  try {
    return {convert(text, format), 0};
  } catch (const RunTimeError& error) {
    FUZZ_CHECK(error.Number() == kTypeMismatch || error.Number() == kOverflow);
    return {0, error.Number()};
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

using Wide = __int128;

// The value of "[ \t]*[-+]?[0-9]{1,12}(<decimal>[0-9]{1,6})?([eE][-+]?[0-9]{1,2})?[ \t]*",
// computed exactly and rounded to the nearest integer, an exact half to the even neighbour;
// nothing for any other text.
std::optional<Wide> PlainDecimal(std::string_view text, const std::string& decimal) {
  auto digits = [&text](size_t most) {
    size_t count = 0;
    while (count < text.size() && IsDigit(text[count])) ++count;
    std::optional<std::string_view> taken;
    if (count >= 1 && count <= most) taken = text.substr(0, count);
    text.remove_prefix(count);
    return taken;
  };
  auto number = [](std::string_view s) {
    Wide value = 0;
    for (char c : s) value = value * 10 + (c - '0');
    return value;
  };
  while (text.starts_with(' ') || text.starts_with('\t')) text.remove_prefix(1);
  while (text.ends_with(' ') || text.ends_with('\t')) text.remove_suffix(1);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const auto whole = digits(12);
  if (!whole) return std::nullopt;
  Wide millionths = number(*whole) * 1'000'000;
  if (!decimal.empty() && text.starts_with(decimal)) {
    text.remove_prefix(decimal.size());
    const auto fraction = digits(6);
    if (!fraction) return std::nullopt;
    Wide scale = 100'000;
    for (char c : *fraction) {
      millionths += (c - '0') * scale;
      scale /= 10;
    }
  }
  int exponent = 0;
  if (text.starts_with('e') || text.starts_with('E')) {
    text.remove_prefix(1);
    const bool negative_exponent = text.starts_with('-');
    if (negative_exponent || text.starts_with('+')) text.remove_prefix(1);
    const auto power = digits(2);
    if (!power) return std::nullopt;
    exponent = static_cast<int>(number(*power)) * (negative_exponent ? -1 : 1);
  }
  if (!text.empty()) return std::nullopt;

  // The value is millionths times 10^(exponent - 6); anything from 10^13 up overflows every
  // target, and below 10^-36 it is far below a half.
  Wide value = millionths;
  const int shift = exponent - 6;
  if (millionths == 0) {
    value = 0;
  } else if (shift > 12) {
    value = Wide{1} << 100;
  } else if (shift >= 0) {
    for (int i = 0; i < shift; ++i) value *= 10;
  } else if (shift < -36) {
    value = 0;
  } else {
    Wide divisor = 1;
    for (int i = 0; i < -shift; ++i) divisor *= 10;
    value = millionths / divisor;
    const Wide rest = millionths % divisor;
    if (2 * rest > divisor || (2 * rest == divisor && value % 2 == 1)) ++value;
  }
  return negative ? -value : value;
}

void CheckAgainstReference(const Outcome& outcome, Wide value, int bits) {
  const Wide top = (Wide{1} << (bits - 1)) - 1;
  if (value < -top - 1 || value > top) {
    FUZZ_CHECK(outcome.error == kOverflow);
  } else {
    FUZZ_CHECK(outcome.error == 0 && outcome.value == value);
  }
}

const NumberFormat kFormats[] = {
    {".", ","}, {",", "."}, {",", " "}, {",", "\xC2\xA0"},
    {".", ""},  {"", ""},   {".", "."}, {"\xD9\xAB", "\xD9\xAC"},
};

}  // namespace
}  // namespace kelvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  using namespace kelvane::fuzz;
  if (size == 0) return 0;
  const NumberFormat& format = kFormats[data[0] % std::size(kFormats)];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome small = Run(TextToInteger16, text, format);
  const Outcome large = Run(TextToInteger32, text, format);

  // The 16-bit result is the 32-bit one when it fits; a "&H" or "&O" bit pattern of 16 bits
  // with its top bit set reads as negative.
  const bool pattern =
      text.substr(std::min(text.find_first_not_of(" \t"), text.size())).starts_with('&');
  if (large.error != 0) {
    FUZZ_CHECK(small.error == large.error);
  } else if (pattern && large.value >= 0x8000 && large.value <= 0xFFFF) {
    FUZZ_CHECK(small.error == 0 && small.value == large.value - 0x10000);
  } else if (large.value >= -0x8000 && large.value <= 0x7FFF && !(pattern && large.value < 0)) {
    FUZZ_CHECK(small.error == 0 && small.value == large.value);
  } else {
    FUZZ_CHECK(small.error == kOverflow);
  }

  if (const auto value = PlainDecimal(text, format.decimal)) {
    CheckAgainstReference(small, *value, 16);
    CheckAgainstReference(large, *value, 32);
  }
  return 0;
}
