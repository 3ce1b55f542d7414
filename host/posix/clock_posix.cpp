// The clock on POSIX: the kernel's clocks.
#include <time.h>

#include <cstdint>
#include <memory>

#include "host/posix/services_posix.h"

namespace kelvane {
namespace {

class PosixClock final : public Clock {
 public:
  DateTime Now() override {
    // The kernel stamps file times from this coarse clock; the fine clock can run a few
    // milliseconds ahead, so a file written just after a reading of it could seem older.
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return DateTime::FromSeconds(now.tv_sec);
  }

  int64_t NowMilliseconds() override {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }

  int64_t SteadyMilliseconds() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }
};

}  // namespace

std::unique_ptr<Clock> MakePosixClock() { return std::make_unique<PosixClock>(); }

}  // namespace kelvane
