// When a write of the watched save is over, on the scripted fake host: a command starts only
// once the game has finished the save, and the writers are asked after at the pace of what the
// host sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/pace.h"
#include "tests/unit/monitor_run.h"

namespace kelvane {
namespace {

class WriteCompletionTest : public MonitorRun {};

TEST_F(WriteCompletionTest,
       AWriteThatEndsWhileItsWritersAreAskedIsHandedOnWithoutWaitingForAnEvent) {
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

// A save of turn 120 as long as a real one: the turn word stands in its first piece.
std::string LongSave() { return SaveWithTurn(120) + std::string(140'000, 'x'); }

TEST_F(WriteCompletionTest, ACommandStartsOnlyOnceTheGameHasFinishedWritingTheSave) {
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

TEST_F(WriteCompletionTest, AWriteThatBeginsBetweenTheLookAndTheReadIsHandedOnOnlyWhenWhole) {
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

TEST_F(WriteCompletionTest, AHeldSaveIsAskedAfterAtThePaceOfWhatTheHostSees) {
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

TEST_F(WriteCompletionTest, NoWritersCheckRunsWhileTheSaveIsIdle) {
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

TEST_F(WriteCompletionTest,
       TheWriteThatTheSearchFoundIsNotedWhenOverAndItsLaterPiecesStartNothing) {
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

}  // namespace
}  // namespace kelvane
