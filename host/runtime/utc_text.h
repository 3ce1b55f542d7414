// A time as reports write it, "2026-12-13 02:21:07.412 UTC", made without allocating or
// locking, so that a signal handler may write one too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvane {

// The characters of such a time, for years 0 to 9999.
inline constexpr size_t kUtcMillisecondsTextSize = 27;

// Writes the time of `milliseconds` since 1970-01-01 UTC into `out` (kUtcMillisecondsTextSize
// characters, no terminating zero).
constexpr void WriteUtcMilliseconds(int64_t milliseconds, char* out) {
  constexpr int64_t kDay = 86'400'000;
  int64_t days = milliseconds / kDay;
  int64_t of_day = milliseconds % kDay;
  if (of_day < 0) {
    of_day += kDay;
    --days;
  }
  // The civil date of a day count (the proleptic Gregorian calendar, in eras of 400 years).
  const int64_t shifted = days + 719'468;
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
  const int64_t day_of_era = shifted - era * 146'097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  const auto digits = [&out](size_t at, int64_t value, size_t count) {
    for (size_t i = count; i > 0; --i) {
      out[at + i - 1] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  digits(0, year, 4);
  out[4] = '-';
  digits(5, month, 2);
  out[7] = '-';
  digits(8, day, 2);
  out[10] = ' ';
  digits(11, of_day / 3'600'000, 2);
  out[13] = ':';
  digits(14, of_day / 60'000 % 60, 2);
  out[16] = ':';
  digits(17, of_day / 1000 % 60, 2);
  out[19] = '.';
  digits(20, of_day % 1000, 3);
  out[23] = ' ';
  out[24] = 'U';
  out[25] = 'T';
  out[26] = 'C';
}

}  // namespace kelvane
