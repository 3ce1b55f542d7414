// Rounding to the nearest integer, an exact half to the even neighbour, as the desktop
// run time rounds twips, pixels and numbers.
#pragma once

#include <cmath>

namespace kelvane {

inline double RoundHalfEven(double value) { return std::nearbyint(value); }

}  // namespace kelvane
