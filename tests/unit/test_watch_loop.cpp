// The watch loop on the scripted fake host: each write handed on, the captions, the commands,
// and the error policy, step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/runtime/run_time_error.h"
#include "monitor/verbose_report.h"
#include "tests/support/occurrences.h"
#include "tests/unit/monitor_run.h"

namespace kelvane {
namespace {

class WatchLoopTest : public MonitorRun {};

TEST_F(WatchLoopTest, TheFirstSaveIsOnlyNotedAndEachLaterWriteOfATurnStartsItsCommand) {
  GameWrites(1, 120);   // found by the search: only noted
  GameWrites(5, 120);   // a new write of turn 120: its command starts
  GameWrites(20, 120);  // found by the search after the command: only noted
  GameWrites(30, 120);  // and the next write starts the command again
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav", "tool ab_auto.sav"}));
  // A found write whose turn has a command says that the command is skipped.
  EXPECT_EQ(host.captions, (Captions{"Kelvane", "Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                     "Kelvane - Turn 120 skipped", "Kelvane - Executing...",
                                     "Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                     "Kelvane - Turn 120 skipped", "Kelvane - Executing...",
                                     "Kelvane - Searching..."}));
  EXPECT_TRUE(host.window.shown);
  // While nothing happens the loop waits for a change instead of polling at once. A pump
  // that waits and one that returns at once leave the same world behind, so the count of
  // waiting pumps is the only place where the difference shows: most pumps must wait.
  EXPECT_GT(host.waits, host.max_pumps / 2);
}

TEST_F(WatchLoopTest, HotSeatAndNetworkAutosavesAreFoundAndNotedAndTheirNextWritesStartCommands) {
  // A network game's save has the layout of a game of release 44: the turn at offset 28.
  const struct {
    const char* name;
    const char* older;  // of the same kind, written before the search began
    const char* caption;
  } cases[] = {
      {"He_Auto.HOT", "Ol_Auto.HOT", "Kelvane - he_auto.hot"},
      {"Na_Auto.NET", "Na_Auto2.NET", "Kelvane - na_auto.net"},
      // A player called Émile: the caption lowers the letters beyond ASCII too.
      {"\xC3\x89m_Auto.SAV", "Ol_Auto.SAV", "Kelvane - \xC3\xA9m_auto.sav"},
  };
  for (const auto& c : cases) {
    Reset();
    host.Write(c.older, SaveBytes(44, 120));
    host.At(1, [this, &c] {
      host.Tick();
      host.Write(c.name, SaveBytes(44, 120));  // found by the search: only noted
    });
    host.At(5, [this, &c] {
      host.Tick();
      host.Write(c.name, SaveBytes(44, 120));  // a new write of turn 120: its command starts
    });
    EXPECT_EQ(Run(), -1) << c.name;
    EXPECT_EQ(host.started, (std::vector<std::string>{std::string("tool ") + c.name}));
    EXPECT_EQ(host.captions, (Captions{"Kelvane", "Kelvane - Searching...", c.caption,
                                       "Kelvane - Turn 120 skipped", "Kelvane - Executing...",
                                       "Kelvane - Searching..."}));
  }
}

TEST_F(WatchLoopTest, AWriteIsAnyChangeOfTheSaveWhicheverWayItsTimeMoves) {
  // The save is watched with turn 119 noted; at pump 5 something happens to it. A new size or
  // a new time is a write, however close to the last one and whichever way the time moved; a
  // save that is gone is no write until it is written again.
  struct Case {
    const char* what;
    std::function<void(FakeHost&)> at_5;
    int earliest_pump;  // of the command of turn 120
  };
  const Case cases[] = {
      {"a write in the same second as the one noted",
       [](FakeHost& h) { h.Write("ab_auto.sav", SaveBytes(48, 120)); }, 5},
      {"two writes in one second, the second with a command",
       [](FakeHost& h) {
         h.Tick();
         h.Write("ab_auto.sav", SaveBytes(48, 119));
         h.At(6, [&h] { h.Write("ab_auto.sav", SaveBytes(48, 120)); });
       },
       6},
      {"an older copy put back",
       [](FakeHost& h) {
         h.Write("ab_auto.sav", SaveBytes(48, 120));
         h.Find("ab_auto.sav")->modified = DateTime::FromSeconds(h.now.Seconds() - 100);
       },
       5},
      {"the watched save removed, then written again at pump 10",
       [](FakeHost& h) {
         h.Remove("ab_auto.sav");
         h.At(10, [&h] { h.Write("ab_auto.sav", SaveBytes(48, 120)); });
       },
       10},
  };
  for (const Case& c : cases) {
    FakeHost& h = host;
    Reset();
    GameWrites(1, 119);
    h.At(5, [&h, &c] { c.at_5(h); });
    EXPECT_EQ(Run(), -1) << c.what;
    EXPECT_EQ(h.started, std::vector<std::string>{"tool ab_auto.sav"}) << c.what;
    ASSERT_EQ(h.started_at_pump.size(), 1u) << c.what;
    EXPECT_EQ(h.started_at_pump[0], c.earliest_pump) << c.what;
  }
}

TEST_F(WatchLoopTest, NoSkewOfTheSavesClockRepeatsOrSilencesACommand) {
  // The file system stamps files away from the clock that Kelvane reads (a file server's
  // clock, a save touched into the future), and turn 120's command rewrites the save that it
  // is handed a moment after its start, as a save editor does. The rewrite is the write that
  // the search after the command finds, and is only noted: each game write starts at most one
  // command, and each that is handed on starts its own.
  const struct {
    const char* what;
    int64_t skew;      // of every write, in seconds
    int64_t old_skew;  // of the save that is there before Kelvane starts
  } cases[] = {
      {"1 s ahead", 1, 1},
      {"2 s ahead", 2, 2},
      {"an hour ahead", 3600, 3600},
      {"3 s behind", -3, -3},
      {"an old save stamped an hour ahead, the game's writes on time", 0, 3600},
  };
  for (const auto& c : cases) {
    FakeHost& h = host;
    Reset();
    h.Write("ab_auto.sav", SaveBytes(48, 118));  // there before Kelvane starts
    h.Find("ab_auto.sav")->modified = DateTime::FromSeconds(h.now.Seconds() + c.old_skew);
    h.stamp_skew_seconds = c.skew;
    h.on_command_start = [&h](const std::string& save) {
      h.At(h.pumps + 3, [&h, save] {
        h.Tick();
        h.Write(save, SaveBytes(48, 120) + "edited");
      });
    };
    GameWrites(3, 119);   // found by the search: only noted
    GameWrites(10, 120);  // handed on: its command starts and rewrites the save
    GameWrites(20, 119);  // handed on: no command; the save is watched on
    GameWrites(30, 120);  // handed on: its command starts again
    GameWrites(40, 120);  // handed on as well, the rewrite after pump 30 being the found one
    EXPECT_EQ(Run(), -1) << c.what;
    EXPECT_EQ(h.started_at_pump, (std::vector<int>{10, 30, 40})) << c.what;
  }
}

TEST_F(WatchLoopTest, ATurnWithoutCommandKeepsTheCaptionAndTheSameSaveIsWatchedOn) {
  GameWrites(1, 119);
  GameWrites(5, 119);   // handled: no command for turn 119
  GameWrites(10, 120);  // the same file, read anew
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(host.started, std::vector<std::string>{"tool ab_auto.sav"});
  EXPECT_GE(host.started_at_pump.at(0), 10);
  EXPECT_EQ(host.captions, (Captions{"Kelvane", "Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                     "Kelvane - Executing...", "Kelvane - Searching..."}));
}

TEST_F(WatchLoopTest, CommandTemplatesGetTheSaveNameAndFailedStartsSearchAgain) {
  // A command that can't start leaves its turn in sight through the search that follows.
  const struct {
    int16_t turn;
    std::vector<std::string> started;
    const char* searching;
  } cases[] = {
      {123, {"tool AB_Auto.sav and AB_Auto.sav $autosave"}, "Kelvane - Searching..."},
      {124, {"tool --plain"}, "Kelvane - Searching..."},
      {121, {}, "Kelvane - Turn 121 not started"},  // empty template: can't be started
      {122, {}, "Kelvane - Turn 122 not started"},  // its program does not exist
  };
  for (const auto& c : cases) {
    Reset();
    host.missing_programs = {"missing"};
    GameWrites(1, 119, "AB_Auto.sav");
    GameWrites(5, c.turn, "AB_Auto.sav");
    EXPECT_EQ(Run(), -1) << c.turn;
    EXPECT_EQ(host.started, c.started) << c.turn;
    EXPECT_EQ(host.captions, (Captions{"Kelvane", "Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                       "Kelvane - Executing...", c.searching}))
        << c.turn;
  }
}

TEST_F(WatchLoopTest, ACommandThatCanNotStartStaysInSightUntilTheSearchFindsASave) {
  // The status window of a command that started and of one that could not look alike but for
  // this: the failed turn stays in the window through the search, not the searching caption,
  // until the next save is found; then the captions go on as ever. A skipped turn stays until
  // the save's next write is handed on.
  GameWrites(1, 119);
  GameWrites(5, 122);   // its program is missing
  GameWrites(20, 120);  // found by the search after it: only noted, its command skipped
  GameWrites(30, 119);  // handed on: no command
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(host.started.empty());
  EXPECT_EQ(host.captions, (Captions{"Kelvane", "Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                     "Kelvane - Executing...", "Kelvane - Turn 122 not started",
                                     "Kelvane - ab_auto.sav", "Kelvane - Turn 120 skipped",
                                     "Kelvane - ab_auto.sav"}));
}

TEST_F(WatchLoopTest, ASavesNameIsDataThatNeverAddsRemovesOrMergesWords) {
  // The two free characters of an autosave's name may be a blank, a quote or a backslash.
  const char* const names[] = {"b\"_auto.sav", "\"\"_auto.sav", "a _auto.sav", "\\'_auto.sav"};
  for (const char* name : names) {
    Reset();
    GameWrites(1, 119, name);
    GameWrites(5, 123, name);  // 123=tool $AUTOSAVE and $AUTOSAVE $autosave
    EXPECT_EQ(Run(), -1) << name;
    ASSERT_EQ(host.started_words.size(), 1u) << name;
    EXPECT_EQ(host.started_words[0],
              (std::vector<std::string>{"tool", name, "and", name, "$autosave"}))
        << name;
  }
}

TEST_F(WatchLoopTest, ASaveStillBeingWrittenIsReadAgainOnceComplete) {
  // The game truncates the save, then writes it whole within the same second. Read as soon
  // as the time moves, the save is too short (or held by the game); it must not be lost.
  const struct {
    const char* what;
    std::function<void(FakeHost&)> begin_write;
  } cases[] = {
      {"truncated", [](FakeHost& h) { h.Write("ab_auto.sav", ""); }},
      {"half written",
       [](FakeHost& h) { h.Write("ab_auto.sav", SaveBytes(49, 120).substr(0, 300)); }},
      {"held by the game",
       [](FakeHost& h) {
         h.Write("ab_auto.sav", SaveBytes(48, 0));
         h.Find("ab_auto.sav")->held = true;
       }},
  };
  for (const auto& c : cases) {
    FakeHost& h = host;
    Reset();
    GameWrites(1, 119);
    h.At(5, [&h, &c] {
      h.Tick();
      c.begin_write(h);
    });
    h.At(8, [&h] {
      h.Write("ab_auto.sav", SaveBytes(49, 120));  // the same second
      h.Find("ab_auto.sav")->held = false;
    });
    EXPECT_EQ(Run(), -1) << c.what;
    EXPECT_EQ(h.started, std::vector<std::string>{"tool ab_auto.sav"}) << c.what;
    EXPECT_GE(h.started_at_pump.at(0), 8) << c.what;
  }
}

TEST_F(WatchLoopTest, ASaveThatCannotBeOpenedStartsANewSearch) {
  GameWrites(1, 119);
  host.At(5, [this] {
    host.Tick();
    host.Write("ab_auto.sav", SaveBytes(48, 120));
    host.Find("ab_auto.sav")->unreadable = true;
  });
  host.At(10, [this] { host.Find("ab_auto.sav")->unreadable = false; });
  GameWrites(12, 120);  // found by the new search: only noted
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(host.started.empty());
  EXPECT_EQ(host.captions, (Captions{"Kelvane", "Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                     "Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                     "Kelvane - Turn 120 skipped"}));
}

TEST_F(WatchLoopTest, EachKindOfFailedLookAtTheSaveIsToldAsItselfOnceAndTheSaveIsWatchedOn) {
  // From pump 5 to 15 every look at the watched save fails; then the game writes turn 120,
  // whose command starts from the save watched all along, without a new search.
  const struct {
    const char* what;
    std::function<void(FakeHost&)> fault;
    std::function<void(FakeHost&)> mend;
    const char* told;
  } cases[] = {
      {"not there", [](FakeHost& h) { h.Remove("ab_auto.sav"); }, [](FakeHost&) {},
       "ab_auto.sav is not there for now, as while the game replaces it: watched until it is "
       "back"},
      {"a folder in its place",
       [](FakeHost& h) {
         h.Remove("ab_auto.sav");
         h.entries.push_back({"ab_auto.sav", FakeHost::Kind::kFolder, "", h.now});
       },
       [](FakeHost& h) { h.Remove("ab_auto.sav"); },
       "the look at ab_auto.sav failed, run-time error 75 (Path/File access error) [stat "
       "ab_auto.sav: Is a directory; system code 21]: tried again after a wait"},
      {"access refused",
       [](FakeHost& h) {
         h.Find("ab_auto.sav")->look_fails = SystemCause{13, "Permission denied", ""};
       },
       [](FakeHost& h) { h.Find("ab_auto.sav")->look_fails.reset(); },
       "the look at ab_auto.sav failed, run-time error 75 (Path/File access error) [stat "
       "ab_auto.sav: Permission denied; system code 13]: tried again after a wait"},
      {"an I/O error",
       [](FakeHost& h) {
         h.Find("ab_auto.sav")->look_fails = SystemCause{5, "Input/output error", ""};
       },
       [](FakeHost& h) { h.Find("ab_auto.sav")->look_fails.reset(); },
       "the look at ab_auto.sav failed, run-time error 75 (Path/File access error) [stat "
       "ab_auto.sav: Input/output error; system code 5]: tried again after a wait"},
  };
  for (const auto& c : cases) {
    Reset();
    VerboseReport report(host, host, host, host);
    GameWrites(1, 119);
    host.At(5, [this, &c] { c.fault(host); });
    host.At(15, [this, &c] { c.mend(host); });
    GameWrites(15, 120);
    EXPECT_EQ(RunProgram(host, report), -1);
    const std::string& told = host.errors;
    const std::string line = std::string("kelvane: ") + c.told + "\n";
    const size_t first = told.find(line);
    if (first == std::string::npos) {
      ADD_FAILURE() << c.what << ": not told as itself:\n" << told;
      continue;
    }
    EXPECT_EQ(told.find(line, first + 1), std::string::npos) << c.what << ": told again\n" << told;
    // Only a save that is not there is gone for now; nothing else is told meanwhile.
    const size_t started = told.find("kelvane: started pid 1:");
    EXPECT_NE(started, std::string::npos) << c.what << ":\n" << told;
    const std::string between = told.substr(first + line.size(), started - first - line.size());
    EXPECT_EQ(between.find("kelvane: searching"), std::string::npos) << c.what << ":\n" << told;
    EXPECT_EQ(told.find("is not there") == std::string::npos, std::string(c.what) != "not there")
        << c.what << ":\n"
        << told;
    EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"})) << c.what;
  }
}

TEST_F(WatchLoopTest, AGameFolderThatIsGoneIsToldOnceAndWatchedAnewWhenItIsBack) {
  // The game folder is deleted while a save is watched, or while the search waits; it is
  // told once, and looked for at the fallback pace. Made anew with an old save in it, it is
  // watched as at the start: its next write is found and noted, the one after it handed on.
  for (const bool while_watching : {true, false}) {
    Reset();
    VerboseReport report(host, host, host, host);
    if (while_watching) GameWrites(1, 119);
    host.At(5, [this] {
      host.current_place_gone = true;
      host.program_folder_there = false;
      host.entries.clear();
    });
    host.At(40, [this] {
      host.program_folder_there = true;
      host.Write("ab_auto.sav", SaveBytes(48, 119));
    });
    GameWrites(50, 119);  // found by the new search: only noted
    GameWrites(60, 120);  // its command starts
    EXPECT_EQ(RunProgram(host, report), -1);
    const std::string gone =
        "kelvane: the game folder /games/civ2 is gone (deleted, or moved away): nothing can be "
        "watched there; watched for a folder of that name to come back\n";
    const std::string back =
        "kelvane: the game folder /games/civ2 is there again: watched anew, from a new search\n";
    EXPECT_EQ(Occurrences(host.errors, gone), 1u) << while_watching << host.errors;
    EXPECT_EQ(Occurrences(host.errors, back), 1u) << while_watching << host.errors;
    EXPECT_EQ(host.errors.find("is not there for now"), std::string::npos) << host.errors;
    EXPECT_EQ(host.errors.find("failed"), std::string::npos) << host.errors;
    EXPECT_EQ(host.started, std::vector<std::string>{"tool ab_auto.sav"}) << while_watching;
    EXPECT_GE(host.started_at_pump.at(0), 60) << while_watching;
  }
}

TEST_F(WatchLoopTest, AFailedSearchIsTriedAgainAfterAWaitUntilASaveIsWatched) {
  const struct {
    const char* what;
    const char* service;
    int failures;
  } cases[] = {
      {"the listing fails once", "ListCurrentDirectory", 1},
      {"the listing fails for a while", "ListCurrentDirectory", 6},
      {"a listed file can't be looked at", "FileStateOf", 3},
  };
  for (const auto& c : cases) {
    FakeHost& h = host;
    Reset();
    h.Write("zz_auto.sav", SaveBytes(48, 1));  // listed, so that its time is asked for
    h.fail_next[c.service] = c.failures;
    int waits_before_search = -1;
    h.At(20, [&h, &waits_before_search] { waits_before_search = h.waits; });
    GameWrites(20, 119);  // found by a search tried again: only noted
    GameWrites(30, 120);  // a new write of the found save: its command starts
    EXPECT_EQ(Run(), -1) << c.what;
    EXPECT_EQ(h.failures, c.failures) << c.what;
    EXPECT_EQ(h.started, std::vector<std::string>{"tool ab_auto.sav"}) << c.what;
    EXPECT_TRUE(h.boxes.empty()) << c.what << ": a failed search is passed over, not reported";
    EXPECT_EQ(h.captions.at(h.captions.size() - 3), "Kelvane - ab_auto.sav") << c.what;
    // Between two tries the loop waits, as it does between polls: never a busy retry.
    EXPECT_GE(waits_before_search, c.failures) << c.what;
  }
}

TEST_F(WatchLoopTest, AFailedLaterSearchWatchesTheHandledSaveAgain) {
  GameWrites(1, 119);
  GameWrites(5, 120);
  host.At(5, [this] { host.fail_next["ListCurrentDirectory"] = 1; });  // the search after it
  GameWrites(10, 120);  // the handled save, written again: handled without a search
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav", "tool ab_auto.sav"}));
  EXPECT_EQ(host.captions, (Captions{"Kelvane", "Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                     "Kelvane - Executing...", "Kelvane - Searching...",
                                     "Kelvane - Executing...", "Kelvane - Searching..."}));
}

TEST_F(WatchLoopTest, ClosingTheWindowEndsTheProgramAtOnceWhereverTheLoopStands) {
  const struct {
    const char* what;
    int pump;
    Captions captions;  // none set after the close
  } cases[] = {
      {"during the first search", 1, {"Kelvane", "Kelvane - Searching..."}},
      {"between polls", 5, {"Kelvane", "Kelvane - Searching...", "Kelvane - ab_auto.sav"}},
  };
  for (const auto& c : cases) {
    FakeHost& h = host;
    Reset();
    GameWrites(1, 119);
    // The game writes a turn with a command, and the user closes the window in that pump.
    GameWrites(c.pump == 1 ? 1 : 5, 120);
    h.At(c.pump, [&h] { h.CloseWindow(); });
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_TRUE(h.started.empty()) << c.what;
    EXPECT_EQ(h.captions, c.captions) << c.what;
    // "At once" means in the very pump that ran the close: the pump count is what tells a
    // program that ends there from one that finishes its step or polls once more first.
    EXPECT_EQ(h.pumps, c.pump) << c.what;
  }
}

TEST_F(WatchLoopTest, AnyOneFailingServiceCallLeavesTheLoopRunningAndNeverDoublesACommand) {
  // Fail call 1, 2, 3, ... of the services until a run fails nothing: whatever fails, the
  // loop goes on without a report and each command starts at most once. Without failures
  // every save is handled.
  const std::vector<std::string> all = {"tool ab_auto.sav", "tool --plain", "tool ef_auto.sav"};
  std::set<std::string> lost;  // commands that some failure kept from starting
  for (int n = 1;; ++n) {
    Reset();
    host.fail_call = n;
    host.max_pumps = 120;
    GameWrites(1, 119);
    GameWrites(5, 120);
    GameWrites(20, 119, "cd_auto.sav");
    GameWrites(30, 124, "cd_auto.sav");
    GameWrites(60, 119, "ef_auto.sav");
    GameWrites(70, 120, "ef_auto.sav");
    ASSERT_EQ(Run(), -1) << "failing call " << n;
    EXPECT_TRUE(host.boxes.empty()) << "failing call " << n;
    for (const std::string& command : all) {
      const auto count = std::count(host.started.begin(), host.started.end(), command);
      EXPECT_LE(count, 1) << command << ", failing call " << n;
      if (count == 0) lost.insert(command);
    }
    // A run that injected nothing: n has passed the last call that can fail.
    if (host.failures == 0) {
      EXPECT_EQ(host.started, all);
      break;
    }
  }
  // The failures reached the steps of every save, not only the first search.
  EXPECT_EQ(lost, std::set<std::string>(all.begin(), all.end()));
}

}  // namespace
}  // namespace kelvane
