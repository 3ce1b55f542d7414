// Text to number: parses the number forms that the desktop run time's conversion accepts
// and rounds exactly, without floating point, so that big inputs overflow cleanly.
#include "host/runtime/number_conversion.h"

#include <cstddef>
#include <optional>
#include <string>

#include "host/runtime/run_time_error.h"

namespace kelvane {
namespace {

// An exponent beyond this is as good as infinite: it saturates here, which keeps the sum
// with the digit count far inside int64_t.
constexpr int64_t kExponentCap = 1'000'000'000'000;

// A whole value with a digit count of at least this overflows every target; 19 digits
// still fit into uint64_t.
constexpr int64_t kMaxIntegerDigits = 19;

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The magnitude of a number and whether it is negative, before the range check.
struct Parsed {
  uint64_t magnitude = 0;
  bool negative = false;
  // Hexadecimal and octal numbers are bit patterns of the target's width.
  bool bit_pattern = false;
};

// Walks the text once; every accessor leaves the position after what it took.
class Scanner {
 public:
  Scanner(std::string_view text, const NumberFormat& format) : text_(text), format_(format) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Advance() { ++pos_; }

  bool Take(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }

  // Takes a separator of the format; an empty one never matches.
  bool TakeText(const std::string& separator) {
    if (separator.empty() || text_.substr(pos_, separator.size()) != separator) return false;
    pos_ += separator.size();
    return true;
  }

  bool AtDecimal() const {
    return !format_.decimal.empty() && text_.substr(pos_).starts_with(format_.decimal);
  }
  bool TakeDecimal() { return TakeText(format_.decimal); }
  bool TakeThousands() { return TakeText(format_.thousands); }

  void SkipBlanks() {
    while (!AtEnd() && IsSpaceOrTab(text_[pos_])) ++pos_;
  }

 private:
  std::string_view text_;
  const NumberFormat& format_;
  size_t pos_ = 0;
};

// "&H1F" or "&O17": the digits after the prefix as an unsigned bit pattern. Values that
// need more than 64 bits saturate, which every target reports as an overflow.
std::optional<uint64_t> ParseRadix(Scanner& scan) {
  char letter = scan.Peek();
  unsigned radix = 0;
  if (letter == 'H' || letter == 'h') radix = 16;
  if (letter == 'O' || letter == 'o') radix = 8;
  if (radix == 0) return std::nullopt;
  scan.Advance();
  uint64_t value = 0;
  bool any = false;
  for (;; scan.Advance()) {
    char c = scan.Peek();
    unsigned digit = 0;
    if (IsDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= radix) break;
    any = true;
    value = value > (UINT64_MAX - digit) / radix ? UINT64_MAX : value * radix + digit;
  }
  if (!any) return std::nullopt;
  return value;
}

// A decimal number: digits, an optional fraction, an optional exponent. Thousands
// separators are passed over wherever they follow a digit or the decimal separator, as
// loosely as the run time does. Gives the magnitude rounded to the nearest integer, an
// exact half to the even neighbour; a magnitude beyond uint64_t gives UINT64_MAX.
std::optional<uint64_t> ParseDecimal(Scanner& scan) {
  std::string digits;  // every digit of the integer part and the fraction
  int64_t fraction_digits = 0;

  while (true) {
    if (IsDigit(scan.Peek())) {
      digits.push_back(scan.Peek());
      scan.Advance();
    } else if (digits.empty() || scan.AtDecimal() || !scan.TakeThousands()) {
      break;
    }
  }
  if (scan.TakeDecimal()) {
    while (true) {
      if (IsDigit(scan.Peek())) {
        digits.push_back(scan.Peek());
        ++fraction_digits;
        scan.Advance();
      } else if (scan.AtDecimal() || !scan.TakeThousands()) {
        break;
      }
    }
  }
  if (digits.empty()) return std::nullopt;

  int64_t exponent = 0;
  if (scan.Peek() == 'e' || scan.Peek() == 'E') {
    scan.Advance();
    bool negative_exponent = false;
    if (scan.Take('-')) {
      negative_exponent = true;
    } else {
      scan.Take('+');
    }
    if (!IsDigit(scan.Peek())) return std::nullopt;
    for (; IsDigit(scan.Peek()); scan.Advance()) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (scan.Peek() - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }

  // With the leading zeros gone the value is 0.d1d2d3... times 10 to the power
  // integer_digits.
  size_t zeros = digits.find_first_not_of('0');
  if (zeros == std::string::npos) return 0;
  int64_t integer_digits = static_cast<int64_t>(digits.size()) - fraction_digits + exponent -
                           static_cast<int64_t>(zeros);
  digits.erase(0, zeros);
  if (integer_digits > kMaxIntegerDigits) return UINT64_MAX;
  if (integer_digits < 0) return 0;  // below 0.1

  uint64_t whole = 0;
  for (int64_t i = 0; i < integer_digits; ++i) {
    size_t index = static_cast<size_t>(i);
    unsigned digit = index < digits.size() ? static_cast<unsigned>(digits[index] - '0') : 0;
    if (whole > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    whole = whole * 10 + digit;
  }

  // Round by the dropped digits: above a half up, below it down, an exact half to even.
  size_t first_dropped = static_cast<size_t>(integer_digits);
  if (first_dropped < digits.size()) {
    char lead = digits[first_dropped];
    bool rest_zero = digits.find_first_not_of('0', first_dropped + 1) == std::string::npos;
    bool round_up = lead > '5' || (lead == '5' && (!rest_zero || whole % 2 == 1));
    if (round_up) {
      if (whole == UINT64_MAX) return UINT64_MAX;
      ++whole;
    }
  }
  return whole;
}

// The whole grammar: blanks, then a sign and an opening parenthesis in either order with
// blanks between, the number, then a sign (when none came before) and the closing
// parenthesis, blanks. A parenthesised number is negative, with or without a minus sign.
// Hexadecimal and octal numbers stand alone between blanks.
Parsed Parse(std::string_view text, const NumberFormat& format) {
  Scanner scan(text, format);
  Parsed result;
  bool signed_before = false;
  bool parenthesised = false;

  scan.SkipBlanks();
  if (scan.Take('&')) {
    std::optional<uint64_t> value = ParseRadix(scan);
    scan.SkipBlanks();
    if (!value || !scan.AtEnd()) throw RunTimeError(kTypeMismatch);
    result.magnitude = *value;
    result.bit_pattern = true;
    return result;
  }

  while (true) {
    if (!signed_before && (scan.Peek() == '+' || scan.Peek() == '-')) {
      result.negative = scan.Peek() == '-';
      signed_before = true;
      scan.Advance();
    } else if (!parenthesised && scan.Take('(')) {
      parenthesised = true;
    } else {
      break;
    }
    scan.SkipBlanks();
  }

  std::optional<uint64_t> value = ParseDecimal(scan);
  if (!value) throw RunTimeError(kTypeMismatch);
  result.magnitude = *value;

  bool closed = false;
  bool signed_after = false;
  while (true) {
    scan.SkipBlanks();
    if (!signed_before && !signed_after && (scan.Peek() == '+' || scan.Peek() == '-')) {
      if (scan.Peek() == '-') result.negative = true;
      signed_after = true;
      scan.Advance();
    } else if (parenthesised && !closed && scan.Take(')')) {
      closed = true;
    } else {
      break;
    }
  }
  if (!scan.AtEnd() || parenthesised != closed) throw RunTimeError(kTypeMismatch);
  if (parenthesised) result.negative = true;
  return result;
}

// Checks the range of a signed integer of the given width and gives its value.
int64_t ToRange(const Parsed& parsed, int bits) {
  const uint64_t top = (uint64_t{1} << (bits - 1)) - 1;  // 32767 for 16 bits
  if (parsed.bit_pattern) {
    const uint64_t all = (uint64_t{1} << bits) - 1;
    if (parsed.magnitude > all) throw RunTimeError(kOverflow);
    // Patterns with the top bit set are negative, as the target stores them.
    if (parsed.magnitude > top) {
      return static_cast<int64_t>(parsed.magnitude) - (int64_t{1} << bits);
    }
    return static_cast<int64_t>(parsed.magnitude);
  }
  if (parsed.negative) {
    if (parsed.magnitude > top + 1) throw RunTimeError(kOverflow);
    return -static_cast<int64_t>(parsed.magnitude);
  }
  if (parsed.magnitude > top) throw RunTimeError(kOverflow);
  return static_cast<int64_t>(parsed.magnitude);
}

}  // namespace

int16_t TextToInteger16(std::string_view text, const NumberFormat& format) {
  return static_cast<int16_t>(ToRange(Parse(text, format), 16));
}

int32_t TextToInteger32(std::string_view text, const NumberFormat& format) {
  return static_cast<int32_t>(ToRange(Parse(text, format), 32));
}

NumberFormat NumberFormatOf(const std::string& decimal, const std::string& thousands) {
  NumberFormat format;
  if (!decimal.empty()) format.decimal = decimal;
  if (!thousands.empty()) {
    format.thousands = thousands;
  } else {
    // (Assigned as one character: GCC 12 warns falsely about copying a literal here.)
    format.thousands.assign(1, format.decimal == "," ? '.' : ',');
  }
  return format;
}

}  // namespace kelvane
