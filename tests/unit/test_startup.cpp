// Start-up: the turn table read from the settings file, the settings warning, and the
// report of an error at start-up.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "host/exit_status.h"
#include "host/runtime/run_time_error.h"
#include "monitor/kelvane.h"
#include "monitor/program.h"
#include "monitor/program_files.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

struct Outcome {
  std::map<int16_t, std::string> table;
  int error = 0;
};

// Reads the turn table out of a settings file (none when settings is empty).
Outcome LoadTable(const std::optional<std::string>& settings) {
  FakeHost host("/games/civ2");
  if (settings) host.WriteSettings(*settings);
  modKelvane monitor(host);
  Outcome outcome;
  try {
    monitor.LoadTurnTable();
  } catch (const RunTimeError& error) {
    outcome.error = error.Number();
    return outcome;
  }
  for (int turn = -32768; turn <= 32767; ++turn) {
    const auto key = static_cast<int16_t>(turn);
    if (monitor.TurnCommands().Exists(key)) outcome.table[key] = monitor.TurnCommands().Item(key);
  }
  EXPECT_EQ(monitor.TurnCommands().Count(), static_cast<int32_t>(outcome.table.size()));
  return outcome;
}

TEST(StartUp, TheTurnTableHoldsOneCommandPerTurnNumber) {
  const std::string long_command(300, 'c');
  const struct {
    const char* what;
    std::optional<std::string> settings;
    std::map<int16_t, std::string> table;
    int error;
  } cases[] = {
      {"no settings file", std::nullopt, {}, 0},
      {"entries only in other sections", "[Other]\r\n7=tool\r\n[turns2]\r\n8=x\r\n", {}, 0},
      {"a section without entries", "[Turns]\r\n; nothing yet\r\n", {}, 0},
      {"two turns in file order",
       "[Turns]\r\n120=a $AUTOSAVE\r\n250=b\r\n",
       {{120, "a $AUTOSAVE"}, {250, "b"}},
       0},
      {"7.5 rounds to 8", "[Turns]\r\n7.5=x\r\n", {{8, "x"}}, 0},
      {"a negative turn", "[Turns]\r\n-5=x\r\n", {{-5, "x"}}, 0},
      {"an empty command", "[Turns]\r\n9=\r\n", {{9, ""}}, 0},
      {"a 300-character command is cut to 254",
       "[Turns]\r\n1=" + long_command + "\r\n",
       {{1, long_command.substr(0, 254)}},
       0},
      {"7 and 07 are one turn", "[Turns]\r\n7=a\r\n07=b\r\n", {}, kKeyAlreadyInCollection},
      {"a key that is no number, after valid ones",
       "[Turns]\r\n1=a\r\nabc=b\r\n",
       {},
       kTypeMismatch},
      {"a turn beyond 16 bits, after valid ones", "[Turns]\r\n1=a\r\n32768=b\r\n", {}, kOverflow},
  };
  for (const auto& c : cases) {
    Outcome outcome = LoadTable(c.settings);
    EXPECT_EQ(outcome.error, c.error) << c.what;
    EXPECT_EQ(outcome.table, c.table) << c.what;
  }
}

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

TEST(StartUp, TheLockFilesTextIsReadAlikeByOlderAndNewerBuildsAndOnlyItsOwnIsTaken) {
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

TEST(StartUp, WhereTheLockFileCantBeUsedThePlayerIsToldWhatStillGuardsTheFolderAndItWatches) {
  const std::string where =
      "Kelvane can't use its lock file in this folder:\n/games/civ2/.kelvane.lock\n\nIt is a "
      "link, a folder or a file that Kelvane did not make, or the folder can't be written. "
      "Kelvane watches all the same. ";
  const std::string mend =
      "\n\nTo mend this, move what is there away, or let the folder be written.";
  const struct {
    MonitorGuard guard;
    std::string told;  // empty: no box
  } cases[] = {
      {MonitorGuard::kLockFile, ""},
      {MonitorGuard::kThisBuild,
       where +
           "A second start of this program here still ends at once, but Kelvane's other build "
           "(the Linux kelvane, or kelvane.exe under Wine) started here would not see this one, "
           "and each command would start twice." +
           mend},
      {MonitorGuard::kNone,
       where +
           "Nothing keeps a second Kelvane out of this folder now: a second start here would "
           "start each command twice." +
           mend},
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
  const std::string where =
      "Kelvane can't use its lock file in this folder:\n/games/civ2/.kelvane.lock\n\nIt is a "
      "link, a folder or a file that Kelvane did not make, or the folder can't be written. "
      "Kelvane watches all the same. ";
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
       where +
           "Its second guard, a name on this machine that any program may take, is taken by a "
           "program that does not answer as Kelvane does. Nothing keeps a second Kelvane out of "
           "this folder now: a second start here would start each command twice.\n\nTo mend "
           "this, move what is there away, or let the folder be written.",
       taken + "a program that does not answer as Kelvane does: see the warning at start for what "
               "keeps a second Kelvane out"},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    host.WriteSettings("[Turns]\r\n120=tool\r\n");
    host.monitor_guard = c.guard;
    host.guard_taken = GuardTaker{c.taker_process, c.taker_user};
    host.max_pumps = 3;
    try {
      RunKelvaneWithArguments(host, {"-v"});
    } catch (const ScriptExhausted&) {
    }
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

TEST(StartUp, TheSettingsFileIsJoinedFromFolderSeparatorAndName) {
  const struct {
    const char* folder;
    const char* name;
  } cases[] = {{"/games/civ2", "/games/civ2/kelvane.ini"}, {"/", "//kelvane.ini"}};
  for (const auto& c : cases) {
    FakeHost host(c.folder);
    EXPECT_EQ(SettingsFileName(host), c.name);
  }
}

}  // namespace
}  // namespace kelvane
