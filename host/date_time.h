// A point in time to the whole second: what file times and the clock are measured in.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

namespace kelvane {

// A point in time to the whole second, on one scale for file times and the clock:
// seconds since 1970-01-01 UTC. Only compared. The default value is the least one, earlier
// than any time a file or the clock can have.
class DateTime {
 public:
  constexpr DateTime() = default;
  static constexpr DateTime FromSeconds(int64_t seconds) { return DateTime(seconds); }
  constexpr int64_t Seconds() const { return seconds_; }
  friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  constexpr explicit DateTime(int64_t seconds) : seconds_(seconds) {}
  int64_t seconds_ = std::numeric_limits<int64_t>::min();
};

}  // namespace kelvane
