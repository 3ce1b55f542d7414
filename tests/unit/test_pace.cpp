// The monitor's pace on the scripted fake host: how long an idle monitor waits, and a search
// that keeps failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "monitor/pace.h"
#include "tests/unit/monitor_run.h"

namespace kelvane {
namespace {

class PaceTest : public MonitorRun {};

TEST_F(PaceTest, AnIdleMonitorWaitsForTheSafetyPassAndAFailingSearchForTheFallback) {
  // Idle, with or without a watched save, the folder is looked at again on a change or at
  // the safety pass; a search that keeps failing is tried again at the fallback pace.
  const struct {
    const char* what;
    int listing_failures;
    bool save_watched;
  } cases[] = {
      {"searching, nothing written", 0, false},
      {"watching a save that is not written again", 0, true},
      {"the listing keeps failing", 1000, false},
  };
  for (const auto& c : cases) {
    Reset();
    host.fail_next["ListCurrentDirectory"] = c.listing_failures;
    if (c.save_watched) GameWrites(1, 119);
    EXPECT_EQ(Run(), -1) << c.what;
    EXPECT_GT(host.waits, host.max_pumps / 2) << c.what;
    const int64_t expected =
        c.listing_failures == 0 ? kSafetyPassMilliseconds : kFallbackMilliseconds;
    EXPECT_EQ(std::count(host.wait_lengths.begin(), host.wait_lengths.end(), expected), host.waits)
        << c.what;
  }
  // Where no change ends a wait, the idle monitor looks again at the fallback pace.
  Reset();
  host.sees_changes = false;
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(std::count(host.wait_lengths.begin(), host.wait_lengths.end(), kFallbackMilliseconds),
            host.waits);
}

}  // namespace
}  // namespace kelvane
