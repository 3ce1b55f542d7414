// The autosave search and the watch loop, on the scripted fake host: captions, commands,
// and the error policy, step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/runtime/run_time_error.h"
#include "monitor/kelvane.h"
#include "monitor/monitor_events.h"
#include "monitor/pace.h"
#include "monitor/wildcard_listing.h"
#include "monitor/write_completion.h"
#include "tests/support/fake_host.h"
#include "tests/support/occurrences.h"

namespace kelvane {
namespace {

using Captions = std::vector<std::string>;

const char kSettings[] =
    "[Turns]\r\n"
    "120=tool $AUTOSAVE\r\n"
    "121=\r\n"
    "122=missing $AUTOSAVE\r\n"
    "123=tool $AUTOSAVE and $AUTOSAVE $autosave\r\n"
    "124=tool --plain\r\n";

class WatchLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.WriteSettings(kSettings);
    host.missing_programs = {"missing"};
  }

  int Run() { return RunProgram(host); }

  // A new world with the same settings, for the next case of a table.
  void Reset() {
    host = FakeHost("/games/civ2");
    SetUp();
  }

  // At a pump, a second later, the game writes a save with a turn.
  void GameWrites(int pump, int16_t turn, const std::string& name = "ab_auto.sav") {
    host.At(pump, [this, turn, name] {
      host.Tick();
      host.Write(name, SaveBytes(48, turn));
    });
  }

 public:
  FakeHost host{"/games/civ2"};
};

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

TEST_F(WatchLoopTest, ASaveStampedASecondAheadOfTheClockIsNotFoundAgainByTheSearchAfterItsCommand) {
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

// Each caption that the monitor sets is one that the status window's design named, a '?' of
// the design standing for any character and its turn for any turn: the window is made wide
// enough for every one.
TEST_F(WatchLoopTest, EveryCaptionSetIsOneThatTheStatusWindowsDesignNamed) {
  GameWrites(1, 120);
  GameWrites(5, 120);
  GameWrites(20, 119, "He_Auto.HOT");
  GameWrites(30, 122, "He_Auto.HOT");  // its program is missing: not started
  EXPECT_EQ(Run(), -1);
  // A turn's number as one mark, so that the widest turn stands for every other.
  auto any_turn = [](const std::string& text) {
    const size_t turn = text.find(" - Turn ");
    if (turn == std::string::npos) return text;
    const size_t number = turn + 8;
    return text.substr(0, number) + "#" + text.substr(text.find(' ', number));
  };
  auto named = [&](const std::string& caption) {
    return std::any_of(host.window.later_captions.begin(), host.window.later_captions.end(),
                       [&](const std::string& widest) {
                         const std::string design = any_turn(widest);
                         const std::string shown = any_turn(caption);
                         return design.size() == shown.size() &&
                                std::equal(design.begin(), design.end(), shown.begin(),
                                           [](char d, char c) { return d == '?' || d == c; });
                       });
  };
  const std::set<std::string> shown(host.captions.begin() + 1, host.captions.end());
  EXPECT_EQ(shown,
            (std::set<std::string>{"Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                   "Kelvane - Turn 120 skipped", "Kelvane - Executing...",
                                   "Kelvane - he_auto.hot", "Kelvane - Turn 122 not started"}));
  for (const std::string& caption : shown) EXPECT_TRUE(named(caption)) << caption;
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

TEST_F(WatchLoopTest, AWriteThatEndsWhileItsWritersAreAskedIsHandedOnWithoutWaitingForAnEvent) {
  // The game's write begins with an empty save (its open makes it anew); while its writers
  // are asked it writes the rest and closes, and the check reads the events that told of it.
  // Where the system still counts the writer after its close, the answers say "held" a while.
  // Either way the command starts soon after the close: the loop never waits for an event
  // that was already read, nor hands on the empty save it looked at first.
  for (const int stale_answers : {0, 3}) {
    FakeHost& h = host;
    Reset();
    int64_t closed_at = -1;
    int64_t started_at = -1;
    h.on_command_start = [&h, &started_at](const std::string&) {
      started_at = h.steady_milliseconds;
    };
    GameWrites(1, 119);
    h.At(5, [&h, &closed_at, stale_answers] {
      h.Tick();
      h.WritePiece("ab_auto.sav", "");
      h.during_next_writers_check = [&h, &closed_at, stale_answers] {
        h.Write("ab_auto.sav", SaveBytes(48, 120));
        h.stale_held_answers = stale_answers;
        closed_at = h.steady_milliseconds;
      };
    });
    EXPECT_EQ(Run(), -1) << stale_answers;
    ASSERT_EQ(h.started, std::vector<std::string>{"tool ab_auto.sav"}) << stale_answers;
    EXPECT_EQ(h.started_save_bytes.at(0), SaveBytes(48, 120)) << stale_answers;
    EXPECT_LE(started_at - closed_at, 1000) << stale_answers;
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

TEST_F(WatchLoopTest, AnAutosaveOfAnotherNameWrittenWhileTheSaveLiesStillIsToldAndNotFollowed) {
  // A new game with another leader writes cd_auto.sav each turn; ab_auto.sav, watched, lies
  // still. The other save is told once, and the watched one is still the one handed on.
  VerboseReport report(host, host, host, host);
  host.Write("ef_auto.sav", SaveBytes(48, 1));  // there before, never written again
  GameWrites(1, 119);
  GameWrites(5, 120, "cd_auto.sav");
  GameWrites(10, 121, "cd_auto.sav");
  GameWrites(20, 120);
  try {
    RunKelvane(host, report);
  } catch (const ScriptExhausted&) {
  }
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

// A save of turn 120 as long as a real one: the turn word stands in its first piece.
std::string LongSave() { return SaveWithTurn(120) + std::string(140'000, 'x'); }

TEST_F(WatchLoopTest, ACommandStartsOnlyOnceTheGameHasFinishedWritingTheSave) {
  // The game writes the save in three pieces at three pumps, the second in a later second;
  // the turn is readable from the first piece on. Then it may be held up before its close.
  const struct {
    const char* what;
    bool tells_writers;
    bool sees_closes;
    int64_t held_seconds;  // how long the writer holds the whole save before its close
    int close_pump;        // 0: the writer never closes it
    int earliest_pump;     // the close, or the last piece plus the quiet time
  } cases[] = {
      {"the system tells the writers", true, false, 0, 8, 8},
      {"the system tells the writers: held up 30 s", true, true, 30, 60, 60},
      {"the system tells the writers: held up 6 s", true, true, 6, 60, 60},
      {"the system can't tell, the host sees the close", false, true, 0, 8, 8},
      {"the system can't tell, no close is seen: the size and time hold still", false, false, 0, 8,
       7 + 2},
      {"the system can't tell, the writer keeps the save open", false, true, 0, 0, 7 + 20},
  };
  for (const auto& c : cases) {
    FakeHost& h = host;
    Reset();
    h.tells_writers = c.tells_writers;
    h.sees_closes = c.sees_closes;
    const std::string bytes = LongSave();
    GameWrites(1, 119);
    h.At(5, [&h, &bytes] {
      h.Tick();
      h.WritePiece("ab_auto.sav", bytes.substr(0, 4096));
    });
    h.At(6, [&h, &bytes] {
      h.Tick();
      h.WritePiece("ab_auto.sav", bytes.substr(0, 70'000));
    });
    h.At(7, [&h, &bytes] { h.WritePiece("ab_auto.sav", bytes); });
    // The time that the writer is held up passes while it holds the save.
    if (c.held_seconds > 0) h.At(30, [&h, &c] { h.Tick(c.held_seconds); });
    if (c.close_pump > 0) {
      h.At(c.close_pump, [&h] { h.Find("ab_auto.sav")->open_for_writing = false; });
    }
    EXPECT_EQ(Run(), -1) << c.what;
    ASSERT_EQ(h.started, std::vector<std::string>{"tool ab_auto.sav"}) << c.what;
    EXPECT_EQ(h.started_save_bytes.at(0).size(), bytes.size()) << c.what;
    EXPECT_GE(h.started_at_pump.at(0), c.earliest_pump) << c.what;
    // Waiting for the end never becomes waiting for a change that does not come.
    EXPECT_LE(h.started_at_pump.at(0), c.earliest_pump + 1) << c.what;
  }
}

TEST_F(WatchLoopTest, AWriteThatBeginsBetweenTheLookAndTheReadIsHandedOnOnlyWhenWhole) {
  // A save of turn 119 is written whole; right after the look that finds its write over, and
  // before its turn is read, the game begins the next write, of turn 120, and is held up
  // after its first piece, which holds the turn. That write is handed on once closed.
  const std::string bytes = LongSave();
  GameWrites(1, 119);
  host.At(5, [&] {
    host.Tick();
    host.Write("ab_auto.sav", SaveBytes(48, 119));
    host.before_next_open = [&] {
      host.Tick();
      host.WritePiece("ab_auto.sav", bytes.substr(0, 4096));
    };
  });
  host.At(40, [&] { host.Write("ab_auto.sav", bytes); });
  EXPECT_EQ(Run(), -1);
  ASSERT_EQ(host.started, std::vector<std::string>{"tool ab_auto.sav"});
  EXPECT_EQ(host.started_save_bytes.at(0).size(), bytes.size());
  EXPECT_GE(host.started_at_pump.at(0), 40);
}

TEST_F(WatchLoopTest, AHeldSaveIsAskedAfterAtThePaceOfWhatTheHostSees) {
  // A writer that never closes. Where no close can be seen, its writers are asked after at
  // the soonest pace first, then at the brisk pace for a while, then at the fallback pace;
  // where the close ends the wait, after each change and on a timer that backs off up to the
  // safety interval, in case a close goes untold. A write under way is never left to a change
  // alone.
  for (const bool sees_closes : {false, true}) {
    Reset();
    host.sees_closes = sees_closes;
    host.max_pumps = 400;
    GameWrites(1, 119);
    // A change in the folder, of another file.
    int64_t other_change_at = -1;
    host.At(300, [&] {
      other_change_at = host.steady_milliseconds;
      host.Write("zz_auto.sav", SaveBytes(48, 119));
    });
    int checks_before_write = -1;
    size_t waits_before_write = 0;
    host.At(5, [&] {
      checks_before_write = host.writer_checks;
      waits_before_write = host.wait_lengths.size();
      host.Tick();
      host.WritePiece("ab_auto.sav", LongSave());
    });
    EXPECT_EQ(Run(), -1) << sees_closes;
    EXPECT_TRUE(host.started.empty()) << sees_closes;
    // Before the write, only the found save's write was asked after, once, at its note.
    EXPECT_EQ(checks_before_write, 1) << sees_closes;
    const std::vector<int64_t> held(host.wait_lengths.begin() + waits_before_write,
                                    host.wait_lengths.end());
    const auto count = [&](int64_t milliseconds) {
      return std::count(held.begin(), held.end(), milliseconds);
    };
    if (!sees_closes) {
      EXPECT_EQ(count(kWriteEndSoonMilliseconds), kSoonWriteEndMilliseconds) << sees_closes;
      EXPECT_EQ(count(kWriteEndMilliseconds),
                (kBriskWriteEndMilliseconds - kSoonWriteEndMilliseconds) / kWriteEndMilliseconds);
      EXPECT_EQ(count(kFallbackMilliseconds) + count(kWriteEndSoonMilliseconds) +
                    count(kWriteEndMilliseconds),
                static_cast<int64_t>(held.size()));
      EXPECT_EQ(host.writer_checks - checks_before_write, static_cast<int>(held.size()));
    } else {
      const std::vector<int64_t> asked(host.writer_checks_at.begin() + checks_before_write,
                                       host.writer_checks_at.end());
      int64_t hold = 0;
      for (const int64_t wait : held) hold += wait;
      ASSERT_GT(hold, 10 * kSafetyPassMilliseconds);
      EXPECT_LE(*std::max_element(held.begin(), held.end()), kSafetyPassMilliseconds);
      for (size_t i = 1; i < asked.size(); ++i) {
        EXPECT_LE(asked[i] - asked[i - 1], kSafetyPassMilliseconds) << i;
      }
      // Few questions over a long hold: about one per safety interval, once the timer has
      // backed off, and one at the other file's change.
      EXPECT_LE(static_cast<int64_t>(asked.size()), hold / kSafetyPassMilliseconds + 20);
      EXPECT_EQ(std::count(asked.begin(), asked.end(), other_change_at), 1);
    }
  }
}

TEST_F(WatchLoopTest, NoWritersCheckRunsWhileTheSaveIsIdle) {
  // The check holds the save for a moment, in which a writer's open may fail: it runs only
  // when a write is under way, never on a timer while nothing is written.
  const struct {
    const char* what;
    std::function<void(FakeHost&)> last_write;
    int checks;  // at the last write
  } cases[] = {
      {"a write handed on, its turn without a command",
       [](FakeHost& h) { h.Write("ab_auto.sav", SaveBytes(48, 119)); }, 1},
      {"a write closed too short to read", [](FakeHost& h) { h.Write("ab_auto.sav", "short"); }, 1},
  };
  for (const auto& c : cases) {
    FakeHost& h = host;
    Reset();
    GameWrites(1, 119);
    int checks_before = -1;
    h.At(5, [&h, &c, &checks_before] {
      checks_before = h.writer_checks;
      h.Tick();
      c.last_write(h);
    });
    EXPECT_EQ(Run(), -1) << c.what;
    EXPECT_EQ(h.writer_checks - checks_before, c.checks) << c.what;
    EXPECT_TRUE(h.started.empty()) << c.what;
  }
}

TEST_F(WatchLoopTest, TheWriteThatTheSearchFoundIsNotedWhenOverAndItsLaterPiecesStartNothing) {
  const std::string bytes = LongSave();
  for (const bool sees_closes : {true, false}) {
    FakeHost& h = host;
    Reset();
    h.sees_closes = sees_closes;
    h.At(1, [&h, &bytes] {
      h.Tick();
      h.WritePiece("ab_auto.sav", bytes.substr(0, 4096));  // found by the search
    });
    h.At(4, [&h, &bytes] {
      h.Tick();
      h.Write("ab_auto.sav", bytes);  // the same write's end, a second later
    });
    GameWrites(30, 120);  // the next write: its command starts
    EXPECT_EQ(Run(), -1) << sees_closes;
    EXPECT_EQ(h.started, std::vector<std::string>{"tool ab_auto.sav"}) << sees_closes;
    EXPECT_GE(h.started_at_pump.at(0), 30) << sees_closes;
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
    try {
      RunKelvane(host, report);
    } catch (const ScriptExhausted&) {
    }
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
    try {
      RunKelvane(host, report);
    } catch (const ScriptExhausted&) {
    }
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

TEST_F(WatchLoopTest, AnIdleMonitorWaitsForTheSafetyPassAndAFailingSearchForTheFallback) {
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

// --- The search on its own ---

class SearchTest : public WatchLoopTest {
 protected:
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

TEST(AutosaveListing, AutosaveNamesAreAnyOneOrTwoCharactersThenTheSuffixInAnyCase) {
  // Each name alone in a folder, listed as the search lists it (the fake host narrows the
  // listing as Windows does), so that a wildcard too narrow for a name shows too.
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"ab_auto.sav", true},
      {"07_AUTO.SAV", true},
      {"x-_auto.sav", true},
      {"  _auto.sav", true},
      // A leader with a one-letter name.
      {"a_auto.sav", true},
      {"B_Auto.SAV", true},
      {"7_auto.sav", true},
      {"_auto.sav", false},
      {"abc_auto.sav", false},
      {"ab_auto.sav.bak", false},
      {"ab_autoxsav", false},
      // A hot-seat game's autosaves.
      {"ab_auto.hot", true},
      {"07_AUTO.HOT", true},
      {"He_Auto.HOT", true},
      {"a_auto.hot", true},
      {"B_Auto.HOT", true},
      {"abc_auto.hot", false},
      {"ab_auto.ho", false},
      {"ab_auto.hots", false},
      {"ab_auto.hat", false},
      {"ab_auto.sot", false},
      // A leader's name beyond ASCII: two characters of UTF-8, as Wine writes the names.
      {"\xC3\x89l_Auto.SAV", true},     // Él
      {"\xC3\x89li_Auto.SAV", false},   // Éli: three characters
      {"\xC3\x89_Auto.SAV", true},      // É alone: one character of two bytes
      {"\xE6\x9D\xB1_Auto.SAV", true},  // one character of three bytes
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE4\xBA\xAC_auto.sav", false},  // three characters
      {"\xE6\x9D\xB1\xE4\xBA\xAC_auto.sav", true},               // two characters of three bytes
      {"\xC3\xC3_auto.sav", true},  // two bytes that start no UTF-8 character
      // A network game's, and the copy of the last one that the game keeps.
      {"Na_Auto.NET", true},
      {"ab_auto.net", true},
      {"Na_Auto2.NET", false},
      {"N_Auto.NET", true},
      {"N_Auto2.NET", false},
      {"ab_auto.nt", false},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    host.Write(c.name, SaveBytes(49, 1));
    WildcardListing listing(host);
    EXPECT_EQ(listing.First(kAutosaveNamePatterns), c.matches ? c.name : "") << c.name;
    EXPECT_EQ(listing.Next(), "") << c.name;
  }
  EXPECT_FALSE(MatchesWildcard("??_auto.sav", ""));
}

TEST(AutosaveListing, AFolderOfEveryKindListsEachAutosaveOnceInTheListingsOrder) {
  FakeHost host("/games/civ2");
  for (const char* name : {"zz_auto.hot", "notes.txt", "ab_auto.sav", "Na_Auto.NET", "B_Auto.SAV",
                           "He_Auto.HOT", "ab_auto.sav.bak", "Na_Auto2.NET", "CD_AUTO.SAV"}) {
    host.Write(name, "x");
  }
  WildcardListing listing(host);
  std::vector<std::string> names;
  for (std::string name = listing.First(kAutosaveNamePatterns); !name.empty();
       name = listing.Next()) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"zz_auto.hot", "ab_auto.sav", "Na_Auto.NET",
                                             "B_Auto.SAV", "He_Auto.HOT", "CD_AUTO.SAV"}));
}

TEST(PlatformWildcard, CoversEveryPatternAndTurnsRunsOfOneCharacterIntoAnyRun) {
  const struct {
    std::vector<std::string_view> patterns;
    const char* wildcard;
  } cases[] = {
      {{"??_auto.sav"}, "*_auto.sav"},
      {{"??_auto.sav", "??_auto.hot"}, "*_auto.*"},
      {{"??_auto.sav", "??_auto.hot", "??_auto.net"}, "*_auto.*"},  // still one listing
      {{"??_auto.sav", "??_AUTO.SAV"}, "*_auto.sav"},               // letter case is no difference
      {{"ab?", "a?c"}, "a*"},
      {{"??_auto.sav", "?_auto.sav"}, "*_auto.sav"},  // runs of any length are one
      {{"??_auto.sav", "?_auto.sav", "??_auto.net", "?_auto.net"}, "*_auto.*"},
      {{"ab?", "a?"}, "*"},  // lengths differ: nothing in common is kept
      {{}, "*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlatformWildcard(c.patterns), c.wildcard) << c.wildcard;
  }
}

}  // namespace
}  // namespace kelvane
