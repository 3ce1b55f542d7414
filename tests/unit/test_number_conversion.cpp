// Text to integer: the number forms the run time accepts, rounding, and the two error kinds.
#include <gtest/gtest.h>

#include <string>

#include "host/runtime/number_conversion.h"
#include "host/runtime/run_time_error.h"

namespace kelvane {
namespace {

constexpr int32_t kOk = 0;

struct Case {
  const char* text;
  int32_t error;  // kOk, kTypeMismatch or kOverflow
  int32_t value;
};

// Runs a conversion and gives its value, or the error number it raised.
template <typename Convert>
std::string Outcome(Convert convert, const std::string& text) {
  try {
    return "value " + std::to_string(convert(text));
  } catch (const RunTimeError& error) {
    return "error " + std::to_string(error.Number());
  }
}

std::string Expected(const Case& c) {
  return c.error == kOk ? "value " + std::to_string(c.value) : "error " + std::to_string(c.error);
}

const NumberFormat kPointComma{};  // decimal ".", thousands ","
const NumberFormat kCommaPoint{",", "."};

TEST(TextToInteger16, AcceptsTheRunTimesForms) {
  const Case cases[] = {
      {"7", kOk, 7},
      {" 7 ", kOk, 7},
      {"\t7\t", kOk, 7},
      {"07", kOk, 7},
      {"7.0", kOk, 7},
      {"+7", kOk, 7},
      {"-5", kOk, -5},
      {"- 5", kOk, -5},
      {"-0", kOk, 0},
      // A fraction rounds to the nearest integer, an exact half to the even neighbour.
      {"7.5", kOk, 8},
      {"6.5", kOk, 6},
      {"7.4", kOk, 7},
      {"7.51", kOk, 8},
      {"6.500000000000000000000000001", kOk, 7},
      {"-2.5", kOk, -2},
      {"-1.5", kOk, -2},
      {"-0.5", kOk, 0},
      {".5", kOk, 0},
      {"0.05", kOk, 0},
      {"5.", kOk, 5},
      // Thousands separators after the first digit, loosely placed.
      {"1,000", kOk, 1000},
      {"1,0", kOk, 10},
      {"1,,000", kOk, 1000},
      {"5,", kOk, 5},
      {"1,000.5", kOk, 1000},
      {"1.234,5", kOk, 1},
      {"1.5,", kOk, 2},
      {".,5", kOk, 0},
      {"1,e3", kOk, 1000},
      // Exponents, shifting the decimal point either way.
      {"1e3", kOk, 1000},
      {"1.5E2", kOk, 150},
      {"1e+3", kOk, 1000},
      {"25E-1", kOk, 2},
      {"15E-1", kOk, 2},
      {"1e-400", kOk, 0},
      {"0e999999999999999999999", kOk, 0},
      {"0.0000000000000000000000000000000000000001e40", kOk, 1},
      {"100000000000000000000000000000000000000000e-40", kOk, 10},
      // Hexadecimal and octal: bit patterns of 16 bits.
      {"&H10", kOk, 16},
      {"&h1f", kOk, 31},
      {"&H1E2", kOk, 482},
      {" &H7FFF ", kOk, 32767},
      {"&H8000", kOk, -32768},
      {"&HFFFF", kOk, -1},
      {"&H00000000000000000000000000000010", kOk, 16},
      {"&O17", kOk, 15},
      {"&O177777", kOk, -1},
      // Parentheses and a sign after the number make it negative.
      {"(5)", kOk, -5},
      {" ( 5 ) ", kOk, -5},
      {"(-5)", kOk, -5},
      {"-(5)", kOk, -5},
      {"(5)-", kOk, -5},
      {"5-", kOk, -5},
      {"5 -", kOk, -5},
      {"5+", kOk, 5},
      {"(0)", kOk, 0},
      // Long texts whose value is small.
      {"000000000000000000000000000000000000000000000000000000000000000000032767", kOk, 32767},
      {"32767.0000000000000000000000000000000000000000000000000000000000001", kOk, 32767},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([](const std::string& t) { return TextToInteger16(t, kPointComma); }, c.text),
              Expected(c))
        << "text [" << c.text << "]";
  }
}

TEST(TextToInteger16, RefusesNonNumbersAndOverflows) {
  const Case cases[] = {
      {"abc", kTypeMismatch, 0},
      {"", kTypeMismatch, 0},
      {"   ", kTypeMismatch, 0},
      {"12abc", kTypeMismatch, 0},
      {"-", kTypeMismatch, 0},
      {"+", kTypeMismatch, 0},
      {"1.2.3", kTypeMismatch, 0},
      {".", kTypeMismatch, 0},
      {",", kTypeMismatch, 0},
      {",5", kTypeMismatch, 0},
      {",.5", kTypeMismatch, 0},
      {"1.2,3.4", kTypeMismatch, 0},
      {"1e,3", kTypeMismatch, 0},
      {"7 .5", kTypeMismatch, 0},
      {"1 000", kTypeMismatch, 0},
      {"--5", kTypeMismatch, 0},
      {"+-5", kTypeMismatch, 0},
      {"-5-", kTypeMismatch, 0},
      {"((5))", kTypeMismatch, 0},
      {"(5", kTypeMismatch, 0},
      {"5)", kTypeMismatch, 0},
      {"5-)", kTypeMismatch, 0},
      {"(5)5", kTypeMismatch, 0},
      {"1-2", kTypeMismatch, 0},
      {"1e", kTypeMismatch, 0},
      {"1e+", kTypeMismatch, 0},
      {"e3", kTypeMismatch, 0},
      {"1e3.5", kTypeMismatch, 0},
      {"1e 3", kTypeMismatch, 0},
      {"1d3", kTypeMismatch, 0},
      {"0x10", kTypeMismatch, 0},
      {"&H", kTypeMismatch, 0},
      {"&Hg", kTypeMismatch, 0},
      {"&H 10", kTypeMismatch, 0},
      {"&H1.5", kTypeMismatch, 0},
      {"&O8", kTypeMismatch, 0},
      {"-&H10", kTypeMismatch, 0},
      {"$5", kTypeMismatch, 0},
      {"32768", kOverflow, 0},
      {"-32769", kOverflow, 0},
      {"32767", kOk, 32767},
      {"-32768", kOk, -32768},
      {"32767.4", kOk, 32767},
      {"32767.5", kOverflow, 0},  // rounds to 32768
      {"-32768.5", kOk, -32768},  // rounds to the even -32768
      {"-32768.6", kOverflow, 0},
      {"3.2768e4", kOverflow, 0},
      {"&H10000", kOverflow, 0},
      {"&HFFFFFFFFFFFFFFFFFFFF", kOverflow, 0},
      {"123456789012345678901234567890", kOverflow, 0},
      {"18446744073709551616", kOverflow, 0},
      {"1e99999999999999999999999999", kOverflow, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([](const std::string& t) { return TextToInteger16(t, kPointComma); }, c.text),
              Expected(c))
        << "text [" << c.text << "]";
  }
}

TEST(TextToInteger16, EmbeddedNulIsNoBlank) {
  EXPECT_THROW(TextToInteger16(std::string("7\0", 2), kPointComma), RunTimeError);
}

TEST(TextToInteger16, SweepsTheWholeRangeAndItsEdges) {
  for (int32_t n = -33000; n <= 33000; ++n) {
    std::string whole = std::to_string(n);
    std::string half = whole + ".5";  // n + 0.5 for n >= 0, n - 0.5 below
    int32_t magnitude = n < 0 ? -n : n;
    int32_t rounded_magnitude = magnitude % 2 == 0 ? magnitude : magnitude + 1;
    int32_t rounded = n < 0 ? -rounded_magnitude : rounded_magnitude;
    auto convert = [](const std::string& t) { return TextToInteger16(t, kPointComma); };
    bool whole_fits = n >= -32768 && n <= 32767;
    bool half_fits = rounded >= -32768 && rounded <= 32767;
    ASSERT_EQ(Outcome(convert, whole), whole_fits ? "value " + whole : "error 6") << whole;
    ASSERT_EQ(Outcome(convert, half), half_fits ? "value " + std::to_string(rounded) : "error 6")
        << half;
  }
}

TEST(TextToInteger32, HasThe32BitRange) {
  const Case cases[] = {
      {"32768", kOk, 32768},
      {"-32769", kOk, -32769},
      {"2147483647", kOk, 2147483647},
      {"-2147483648", kOk, INT32_MIN},
      {"2147483648", kOverflow, 0},
      {"-2147483649", kOverflow, 0},
      {"2147483647.5", kOverflow, 0},
      {"-2147483648.5", kOk, INT32_MIN},
      {"2,147,483,647", kOk, 2147483647},
      {"4294967296", kOverflow, 0},
      {"99999999999999999999", kOverflow, 0},
      {"1e10", kOverflow, 0},
      {"&HFFFF", kOk, 65535},
      {"&HFFFFFFFF", kOk, -1},
      {"&H80000000", kOk, INT32_MIN},
      {"&H100000000", kOverflow, 0},
      {"&O37777777777", kOk, -1},
      {"&O40000000000", kOverflow, 0},
      {"FAIL", kTypeMismatch, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([](const std::string& t) { return TextToInteger32(t, kPointComma); }, c.text),
              Expected(c))
        << "text [" << c.text << "]";
  }
}

TEST(TextToInteger, FollowsTheFormatsSeparators) {
  const Case comma_point[] = {
      {"1.234,5", kOk, 1234},  // an exact half rounds to the even 1234
      {"1.235,5", kOk, 1236},      {"7,5", kOk, 8},
      {"1.000", kOk, 1000},        {"1,000", kOk, 1},
      {"1,2,3", kTypeMismatch, 0}, {".5", kTypeMismatch, 0},
  };
  for (const Case& c : comma_point) {
    EXPECT_EQ(Outcome([](const std::string& t) { return TextToInteger16(t, kCommaPoint); }, c.text),
              Expected(c))
        << "text [" << c.text << "]";
  }

  // Separators of more than one byte, as UTF-8 locales have ("\u202f" in French).
  const NumberFormat french{",", "\xE2\x80\xAF"};
  EXPECT_EQ(TextToInteger32("12\xE2\x80\xAF"
                            "345,5",
                            french),
            12346);
  EXPECT_THROW(TextToInteger32("12\xE2\x80"
                               "345",
                               french),
               RunTimeError);

  // A format whose separators are the same text reads it as the decimal separator.
  const NumberFormat same{",", ","};
  EXPECT_EQ(TextToInteger16("2,5", same), 2);
  // A format without a thousands separator accepts none.
  const NumberFormat no_thousands{".", ""};
  EXPECT_EQ(TextToInteger16("1000.5", no_thousands), 1000);
  EXPECT_THROW(TextToInteger16("1,000", no_thousands), RunTimeError);
}

TEST(NumberFormatOf, AnEmptySeparatorTakesTheOneThatGoesWithTheDecimalSign) {
  const struct {
    const char* decimal;
    const char* thousands;
    NumberFormat format;
  } cases[] = {
      {".", ",", {".", ","}}, {",", "\xE2\x80\xAF", {",", "\xE2\x80\xAF"}},
      {",", "", {",", "."}},  {".", "", {".", ","}},
      {"", "", {".", ","}},   {"", ".", {".", "."}},
  };
  for (const auto& c : cases) {
    const NumberFormat format = NumberFormatOf(c.decimal, c.thousands);
    EXPECT_EQ(format.decimal, c.format.decimal) << c.decimal << " " << c.thousands;
    EXPECT_EQ(format.thousands, c.format.thousands) << c.decimal << " " << c.thousands;
  }
}

}  // namespace
}  // namespace kelvane
