// Windows file times on the host's scale, for the files and the clock.
#pragma once

#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstdint>

#include "host/date_time.h"

namespace kelvane {

// FILETIME counts 100-nanosecond ticks from 1601-01-01 UTC; the host's scale is whole
// seconds from 1970-01-01 UTC, rounded down so that a time never reads as later than it is.
inline DateTime FromFileTime(const FILETIME& time) {
  constexpr int64_t kTicksPerSecond = 10'000'000;
  constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;
  const uint64_t raw = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  const int64_t ticks = static_cast<int64_t>(raw) - kUnixEpochTicks;
  int64_t seconds = ticks / kTicksPerSecond;
  if (ticks % kTicksPerSecond < 0) --seconds;
  return DateTime::FromSeconds(seconds);
}

}  // namespace kelvane
