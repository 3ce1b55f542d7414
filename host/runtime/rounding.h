// Rounding to the nearest integer, an exact half to the even neighbour, as the desktop run
// time rounds twips, pixels and numbers. The one place where the tool rounds, and where the
// twip's measures are kept.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelvane {

// value to the nearest whole number, a half to the even one (2.5 gives 2, 3.5 gives 4, -2.5
// gives -2), whatever the floating-point rounding mode. NaN and infinities stay as they are.
inline double RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double excess = value - below;  // exact: value and below are close
  if (excess > 0.5 || (excess == 0.5 && std::fmod(below, 2.0) != 0.0)) return below + 1.0;
  return below;
}

// n / d to the nearest integer, a half to the even neighbour, computed exactly; d > 0.
constexpr int64_t RoundedQuotient(int64_t n, int64_t d) {
  int64_t quotient = n / d;
  int64_t remainder = n % d;
  if (remainder < 0) {
    remainder += d;
    --quotient;
  }
  if (2 * remainder > d || (2 * remainder == d && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

// A twip is a 1,440th of an inch. A screen that tells no resolution has 96 dots per inch, and
// so 15 twips in a pixel.
inline constexpr int32_t kTwipsPerInch = 1440;
inline constexpr int32_t kDefaultDotsPerInch = 96;
inline constexpr int32_t kDefaultTwipsPerPixel = kTwipsPerInch / kDefaultDotsPerInch;

// A length in twips as whole pixels.
constexpr int32_t TwipsToPixels(int32_t twips, int32_t twips_per_pixel) {
  return static_cast<int32_t>(RoundedQuotient(twips, twips_per_pixel));
}

// The twips in one pixel at a screen resolution: 1440 / dots per inch, a half to even (15 at
// 96 dpi, 4 at 320), and at least 1.
inline int32_t TwipsPerPixel(double dots_per_inch) {
  return static_cast<int32_t>(std::max(1.0, RoundHalfEven(kTwipsPerInch / dots_per_inch)));
}

}  // namespace kelvane
