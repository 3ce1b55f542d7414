// Start-up on the scripted fake host: the settings warning, the report of an error at
// start-up, the monitor lock's answers, and the status window shown for the search.
#include <gtest/gtest.h>

#include <string>

#include "host/exit_status.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

TEST(StartUp, WithoutTurnsTheSettingsWarningNamesTheFileInLowerCaseAndEnds) {
  FakeHost host("/games/civ2");
  host.base_name = "KelVane";  // looks for KelVane.ini, which is not there
  EXPECT_EQ(RunProgram(host), kSettingsNotFound);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].title, "Kelvane Settings Not Found");
  EXPECT_EQ(host.boxes[0].style, MessageStyle::kWarning);
  EXPECT_EQ(host.boxes[0].text,
            "Make sure you have a valid 'kelvane.ini' file. Read the scenario\n"
            "documentation or contact the scenario author for more information.\n"
            "\n"
            "If you are the scenario author, go to...\n" KELVANE_GUIDE_ADDRESS
            "\n"
            "... for the latest Kelvane download and documentation.");
  EXPECT_FALSE(host.window.created);
  EXPECT_EQ(host.current_place, "/games/civ2");
}

TEST(StartUp, AnErrorIsReportedByNumberAndTextThenWhereAndNothingIsWatched) {
  const struct {
    const char* settings;
    bool takes_dropped_files;  // a player who double-clicked can drop the settings file
    std::string text;
  } cases[] = {
      {"[Turns]\r\n7=a\r\n; again\r\n07=b\r\n", false,
       "Run-time error '457':\n\n"
       "This key is already associated with an element of this collection\n\n"
       "In /games/civ2/KelVane.ini, line 4.\n"
       "Run \"KelVane --check\" in the game's folder to see every fault."},
      {"[Turns]\r\n1=a\r\nabc=b\r\n", false,
       "Run-time error '13':\n\nType mismatch\n\n"
       "In /games/civ2/KelVane.ini, line 3.\n"
       "Run \"KelVane --check\" in the game's folder to see every fault."},
      {"[Turns]\r\n1=a\r\nabc=b\r\n", true,
       "Run-time error '13':\n\nType mismatch\n\n"
       "In /games/civ2/KelVane.ini, line 3.\n"
       "To see every fault, drop KelVane.ini on KelVane.exe in the game's folder."},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    host.base_name = "KelVane";
    host.file_extension = ".exe";
    host.takes_dropped_files = c.takes_dropped_files;
    host.WriteSettings(c.settings);
    EXPECT_EQ(RunProgram(host), kStartUpError);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Kelvane");
    EXPECT_EQ(host.boxes[0].style, MessageStyle::kCritical);
    EXPECT_EQ(host.boxes[0].text, c.text);
    EXPECT_FALSE(host.window.created);
    EXPECT_EQ(host.pumps, 0);
  }
}

TEST(StartUp, WithATurnTheStatusWindowIsShownAndTheSearchBegins) {
  FakeHost host("/games/civ2");
  host.WriteSettings("[Turns]\r\n7.5=x\r\n");
  host.max_pumps = 3;
  EXPECT_EQ(RunProgram(host), -1);
  EXPECT_TRUE(host.window.shown);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(host.LastCaption(), "Kelvane - Searching...");
}

TEST(StartUp, OneMonitorPerFolderASecondStartTellsTheUserShowsTheFirstAndEnds) {
  const struct {
    const char* what;
    MonitorHolder holder;
    const char* told;  // after the common text
  } cases[] = {
      {"the same build",
       {"Linux", 4242},
       "\n\nThe one that runs is the Linux build: process 4242."},
      {"a holder not written down yet", {}, ""},
      // Wine numbers its processes itself: the number that Linux shows comes first.
      {"kelvane.exe under Wine",
       {"Windows", 32, true, 28790},
       "\n\nThe one that runs is the Windows build under Wine: Linux process 28790, Wine's "
       "process 32."},
      {"kelvane.exe under Wine, its Linux process unknown",
       {"Windows", 32, true, 0},
       "\n\nThe one that runs is the Windows build under Wine: Wine's process 32."},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    host.WriteSettings("[Turns]\r\n120=tool\r\n");
    host.other_monitor = c.holder;
    EXPECT_EQ(RunProgram(host), kAlreadyWatched) << c.what;
    ASSERT_EQ(host.boxes.size(), 1u) << c.what;
    EXPECT_EQ(host.boxes[0].title, "Kelvane") << c.what;
    EXPECT_EQ(host.boxes[0].text,
              std::string("Kelvane already runs for this folder:\n/games/civ2\n\nIt watches the "
                          "game's autosaves there and starts the scenario's commands. A second "
                          "one would start each command twice, so this one ends.") +
                  c.told)
        << c.what;
    ASSERT_EQ(host.monitors_shown.size(), 1u) << c.what;
    EXPECT_EQ(host.monitors_shown[0].process_id, c.holder.process_id) << c.what;
    EXPECT_FALSE(host.window.created) << c.what << ": no second status window";
    EXPECT_EQ(host.waits, 0) << c.what << ": nothing is watched";
  }
  // The first start takes the lock, in the game's folder, and watches.
  FakeHost host("/games/civ2");
  host.WriteSettings("[Turns]\r\n120=tool\r\n");
  EXPECT_EQ(RunProgram(host), -1);
  EXPECT_TRUE(host.monitor_locked);
  EXPECT_TRUE(host.boxes.empty());
}

// The start-up warning where the lock file can't be used: how it begins and ends.
const std::string kUnguardedWhere =
    "Kelvane can't use its lock file in this folder:\n/games/civ2/.kelvane.lock\n\nIt is a "
    "link, a folder or a file that Kelvane did not make, or the folder can't be written. "
    "Kelvane watches all the same. ";
const std::string kUnguardedMend =
    "\n\nTo mend this, move what is there away, or let the folder be written.";

TEST(StartUp, WhereTheLockFileCantBeUsedThePlayerIsToldWhatStillGuardsTheFolderAndItWatches) {
  const struct {
    MonitorGuard guard;
    std::string told;  // empty: no box
  } cases[] = {
      {MonitorGuard::kLockFile, ""},
      {MonitorGuard::kThisBuild,
       kUnguardedWhere +
           "A second start of this program here still ends at once, but Kelvane's other build "
           "(the Linux kelvane, or kelvane.exe under Wine) started here would not see this one, "
           "and each command would start twice." +
           kUnguardedMend},
      {MonitorGuard::kNone,
       kUnguardedWhere +
           "Nothing keeps a second Kelvane out of this folder now: a second start here would "
           "start each command twice." +
           kUnguardedMend},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    host.WriteSettings("[Turns]\r\n120=tool\r\n");
    host.monitor_guard = c.guard;
    host.max_pumps = 3;
    EXPECT_EQ(RunProgram(host), -1) << c.told;
    EXPECT_TRUE(host.monitor_locked);
    if (c.told.empty()) {
      EXPECT_TRUE(host.boxes.empty());
    } else {
      ASSERT_EQ(host.boxes.size(), 1u) << c.told;
      EXPECT_EQ(host.boxes[0].title, "Kelvane");
      EXPECT_EQ(host.boxes[0].text, c.told);
    }
    EXPECT_EQ(host.LastCaption(), "Kelvane - Searching...") << "it watches all the same";
  }
}

TEST(StartUp, AGuardTakenByAProgramThatIsNoKelvaneIsToldAndTheMonitorWatches) {
  const std::string taken =
      "Kelvane's second guard of this folder, a name on this machine that any program may take, "
      "is taken by ";
  const struct {
    MonitorGuard guard;
    int64_t taker_process;  // 0: not told
    const char* taker_user;
    std::string box;  // empty: none
    std::string line;
  } cases[] = {
      {MonitorGuard::kLockFile, 4321, "bob", "",
       taken +
           "process 4321 of user bob, which is no Kelvane of yours: the lock file keeps a second "
           "Kelvane out all the same"},
      {MonitorGuard::kNone, 0, "",
       kUnguardedWhere +
           "Its second guard, a name on this machine that any program may take, is taken by a "
           "program that does not answer as Kelvane does. Nothing keeps a second Kelvane out of "
           "this folder now: a second start here would start each command twice." +
           kUnguardedMend,
       taken + "a program that does not answer as Kelvane does: see the warning at start for what "
               "keeps a second Kelvane out"},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    host.WriteSettings("[Turns]\r\n120=tool\r\n");
    host.monitor_guard = c.guard;
    host.guard_taken = GuardTaker{c.taker_process, c.taker_user};
    host.max_pumps = 3;
    EXPECT_EQ(RunProgram(host, {"-v"}), -1) << c.line;
    EXPECT_TRUE(host.monitor_locked) << c.line;
    EXPECT_TRUE(host.monitors_shown.empty()) << c.line << ": no other window brought up";
    if (c.box.empty()) {
      EXPECT_TRUE(host.boxes.empty()) << c.line;
    } else {
      ASSERT_EQ(host.boxes.size(), 1u) << c.line;
      EXPECT_EQ(host.boxes[0].text, c.box);
    }
    // Told once, after the line that names the folder, which stays the first.
    const size_t folder_line = host.errors.find("kelvane: watching the game folder");
    const size_t at = host.errors.find("kelvane: " + c.line + "\n");
    EXPECT_NE(at, std::string::npos) << host.errors;
    EXPECT_LT(folder_line, at) << host.errors;
    EXPECT_EQ(host.errors.find(c.line, at + c.line.size()), std::string::npos) << host.errors;
    EXPECT_EQ(host.LastCaption(), "Kelvane - Searching...") << "it watches";
  }
}

}  // namespace
}  // namespace kelvane
