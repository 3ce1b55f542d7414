// The clock, on the scale of file times.
#pragma once

#include <cstdint>

#include "host/date_time.h"

namespace kelvane {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  // The time to the millisecond on the scale of Now(), milliseconds since 1970-01-01 UTC, for
  // reports; by default Now()'s whole second.
  virtual int64_t NowMilliseconds() { return Now().Seconds() * 1000; }
  // Milliseconds on a clock that never steps back, for measuring short spans.
  virtual int64_t SteadyMilliseconds() = 0;
};

}  // namespace kelvane
