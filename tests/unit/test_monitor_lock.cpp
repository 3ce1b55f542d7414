// The monitor lock file's text (host/monitor_lock.h): what each build writes, and what a
// build reads back as another monitor's.
#include <gtest/gtest.h>

#include <optional>

#include "host/monitor_lock.h"

namespace kelvane {
namespace {

TEST(MonitorLockText, TheLockFilesTextIsReadAlikeByOlderAndNewerBuildsAndOnlyItsOwnIsTaken) {
  const MonitorHolder wine = {"Windows", 32, true, 28790};
  EXPECT_EQ(MonitorHolderText(wine), "Windows 32\nWine 28790\n");
  EXPECT_EQ(MonitorHolderText({"Windows", 32, true, 0}), "Windows 32\nWine\n");
  EXPECT_EQ(MonitorHolderText({"Linux", 4242}), "Linux 4242\n");
  const struct {
    const char* text;
    std::optional<MonitorHolder> holder;
    bool lock_text;  // a lock file that Kelvane may take
  } cases[] = {
      {"Linux 4242\n", MonitorHolder{"Linux", 4242}, true},
      {"Windows 32\n", MonitorHolder{"Windows", 32}, true},  // older builds wrote this
      {"Windows 32\nWine 28790\n", wine, true},
      {"Windows 32\nWine\n", MonitorHolder{"Windows", 32, true, 0}, true},
      {"", std::nullopt, true},
      {"Windows 32\nWine 0\n", MonitorHolder{"Windows", 32}, false},
      {"Linux 4242\nmy notes\n", MonitorHolder{"Linux", 4242}, false},
      {"Dear diary 12\n", std::nullopt, false},
      {"Linux 4242", MonitorHolder{"Linux", 4242}, false},
  };
  for (const auto& c : cases) {
    const std::optional<MonitorHolder> holder = ParseMonitorHolder(c.text);
    ASSERT_EQ(holder.has_value(), c.holder.has_value()) << c.text;
    if (holder) {
      EXPECT_EQ(holder->build, c.holder->build) << c.text;
      EXPECT_EQ(holder->process_id, c.holder->process_id) << c.text;
      EXPECT_EQ(holder->under_wine, c.holder->under_wine) << c.text;
      EXPECT_EQ(holder->linux_process_id, c.holder->linux_process_id) << c.text;
    }
    EXPECT_EQ(IsMonitorLockText(c.text), c.lock_text) << c.text;
  }
}

}  // namespace
}  // namespace kelvane
