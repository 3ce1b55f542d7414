// The clock on Windows: the system time, on the scale of file times, and the tick count.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstdint>
#include <memory>

#include "host/win32/file_time_win32.h"
#include "host/win32/services_win32.h"

namespace kelvane {
namespace {

class Win32Clock final : public Clock {
 public:
  DateTime Now() override {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
  }

  int64_t NowMilliseconds() override {
    constexpr int64_t kTicksPerMillisecond = 10'000;
    constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    const uint64_t raw = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (static_cast<int64_t>(raw) - kUnixEpochTicks) / kTicksPerMillisecond;
  }

  int64_t SteadyMilliseconds() override { return static_cast<int64_t>(GetTickCount64()); }
};

}  // namespace

std::unique_ptr<Clock> MakeWin32Clock() { return std::make_unique<Win32Clock>(); }

}  // namespace kelvane
