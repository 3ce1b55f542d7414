// The autosaves of other names than the watched one: told, not followed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/verbose_report.h"
#include "tests/support/occurrences.h"
#include "tests/unit/monitor_run.h"

namespace kelvane {
namespace {

class OtherAutosavesTest : public MonitorRun {};

TEST_F(OtherAutosavesTest,
       AnAutosaveOfAnotherNameWrittenWhileTheSaveLiesStillIsToldAndNotFollowed) {
  // A new game with another leader writes cd_auto.sav each turn; ab_auto.sav, watched, lies
  // still. The other save is told once, and the watched one is still the one handed on.
  VerboseReport report(host, host, host, host);
  host.Write("ef_auto.sav", SaveBytes(48, 1));  // there before, never written again
  GameWrites(1, 119);
  GameWrites(5, 120, "cd_auto.sav");
  GameWrites(10, 121, "cd_auto.sav");
  GameWrites(20, 120);
  EXPECT_EQ(RunProgram(host, report), -1);
  EXPECT_EQ(Occurrences(host.errors,
                        "kelvane: cd_auto.sav was written while Kelvane watches ab_auto.sav: an "
                        "autosave of another name (a new game with another leader, or another "
                        "player's) is not followed; to watch it, close Kelvane and start it "
                        "again\n"),
            1u)
      << host.errors;
  EXPECT_EQ(host.errors.find("ef_auto.sav"), std::string::npos) << host.errors;
  EXPECT_EQ(host.started, std::vector<std::string>{"tool ab_auto.sav"});
}

}  // namespace
}  // namespace kelvane
