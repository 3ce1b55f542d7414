// The autosave search on the scripted fake host: the write that counts as new, the files
// passed over, the errors that end a search, and the search after a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/runtime/run_time_error.h"
#include "monitor/kelvane.h"
#include "tests/unit/monitor_run.h"

namespace kelvane {
namespace {

class SearchTest : public MonitorRun {
 protected:
  // The search of a monitor whose window is shown, as the watch loop runs it.
  std::string Search() {
    modKelvane monitor(host);
    monitor.ShowStatusWindow();
    return monitor.FindNewAutosave();
  }
};

TEST_F(SearchTest, TheFirstFileInListingOrderWrittenAfterTheStartIsReturnedAsListed) {
  host.Write("zz_auto.sav", SaveBytes(48, 1));  // older than the search start
  host.Write("notes.txt", "x");
  host.At(1, [this] {
    host.Tick();
    host.Write("AB_Auto.sav", SaveBytes(48, 2));
    host.Write("cd_auto.sav", SaveBytes(48, 3));
  });
  EXPECT_EQ(Search(), "AB_Auto.sav");
  EXPECT_EQ(host.LastCaption(), "Kelvane - ab_auto.sav");
}

TEST_F(SearchTest, AWriteAfterTheStartCountsInAnySecondAndAFileUnchangedSinceNever) {
  // zz is stamped an hour ahead of the clock, as a file server may stamp it, and is never
  // written again; ab is written in the very second the search began, and is the answer.
  host.Write("zz_auto.sav", SaveBytes(48, 1));
  host.Find("zz_auto.sav")->modified = DateTime::FromSeconds(host.now.Seconds() + 3600);
  host.At(30, [this] { host.Write("ab_auto.sav", SaveBytes(48, 1)); });
  EXPECT_EQ(Search(), "ab_auto.sav");
  EXPECT_EQ(host.captions,
            (Captions{"Kelvane", "Kelvane - Searching...", "Kelvane - ab_auto.sav"}));
}

TEST_F(SearchTest, AFileThatCanNotBeLookedAtWhenTheSearchBeginsIsNotTakenForANewOne) {
  // zz's state can't be read at the start; its first look that succeeds stands for it, and
  // only its next write counts.
  host.Write("zz_auto.sav", SaveBytes(48, 1));
  host.fail_next["FileStateOf"] = 1;
  host.At(30, [this] { host.Write("zz_auto.sav", SaveBytes(48, 2)); });
  EXPECT_EQ(Search(), "zz_auto.sav");
  EXPECT_GE(host.pumps, 30);
}

TEST_F(SearchTest, AFileGoneBetweenListingAndItsTimeIsPassedOverAndTheSearchGoesOn) {
  host.Write("aa_auto.sav", SaveBytes(48, 1));
  host.Write("bb_auto.sav", SaveBytes(48, 1));
  host.At(1, [this] { host.Remove("bb_auto.sav"); });  // pumped after aa was passed over
  host.At(10, [this] {
    host.Tick();
    host.Write("cc_auto.sav", SaveBytes(48, 1));
  });
  EXPECT_EQ(Search(), "cc_auto.sav");
  EXPECT_EQ(host.LastCaption(), "Kelvane - cc_auto.sav");
}

TEST_F(SearchTest, AListedFileThatCanNotBeLookedAtForAnotherReasonEndsTheSearchWithTheError) {
  host.Write("aa_auto.sav", SaveBytes(48, 1));
  // The first look, at the search's start, only leaves the file's state unknown; the second,
  // in the first pass, ends the search.
  host.fail_next["FileStateOf"] = 2;
  try {
    Search();
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), kDeviceUnavailable);
  }
  EXPECT_EQ(host.LastCaption(), "Kelvane - Searching...");
}

TEST_F(SearchTest, ASaveStampedASecondAheadOfTheClockIsNotFoundAgainByTheSearchAfterItsCommand) {
  // The file system may stamp a save from a finer clock than the one the search start is
  // read from, a second ahead of it. The save whose command starts must still not count as
  // written after the search that follows: the next write is the one found, and only noted.
  GameWrites(1, 120);  // found by the search: only noted
  host.At(5, [this] {
    host.Tick();
    host.Write("ab_auto.sav", SaveBytes(48, 120));  // its command starts
    host.Find("ab_auto.sav")->modified = DateTime::FromSeconds(host.now.Seconds() + 1);
  });
  host.At(20, [this] {
    host.Tick(2);
    host.Write("ab_auto.sav", SaveBytes(48, 120));  // found by the search after the command
  });
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"}));
  EXPECT_EQ(host.LastCaption(), "Kelvane - Turn 120 skipped");
}

}  // namespace
}  // namespace kelvane
