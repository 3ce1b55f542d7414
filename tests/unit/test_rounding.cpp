// Half-even rounding: numbers, quotients of twips and the twips in a pixel.
#include <gtest/gtest.h>

#include "host/runtime/rounding.h"

namespace kelvane {
namespace {

TEST(Rounding, AnExactHalfGoesToTheEvenNeighbour) {
  const struct {
    double value;
    double rounded;
  } cases[] = {{2.5, 2}, {3.5, 4},    {-2.5, -2},  {-3.5, -4},   {0.5, 0},
               {1.5, 2}, {2.4999, 2}, {2.5001, 3}, {-0.4, -0.0}, {7, 7}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

TEST(Rounding, QuotientsAreExactAndHalvesGoToEven) {
  const struct {
    int64_t n, d, quotient;
  } cases[] = {{7, 2, 4},
               {5, 2, 2},
               {-5, 2, -2},
               {-7, 2, -4},
               {4845, 15, 323},
               {22, 4, 6},
               {2147483647, 2, 1073741824},
               {-2147483647 - 1LL, 3, -715827883}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoundedQuotient(c.n, c.d), c.quotient) << c.n << " / " << c.d;
  }
  EXPECT_EQ(TwipsToPixels(3255, 15), 217);
}

TEST(Rounding, TwipsPerPixelFollowTheResolutionAndAHalfGoesToEven) {
  const struct {
    double dpi;
    int32_t twips;
  } cases[] = {
      {96, 15},   {120, 12}, {144, 10}, {192, 8},
      {72, 20},   {320, 4},  // 4.5: to the even 4, as Windows rounds; halves away from zero gave 5
      {288, 5},              // exactly 5
      {2880, 1},             // 0.5 would be 0: a pixel is never less than one twip
      {110.5, 13}};
  for (const auto& c : cases) EXPECT_EQ(TwipsPerPixel(c.dpi), c.twips) << c.dpi;
}

}  // namespace
}  // namespace kelvane
