// Faults that kelvane.exe meets while a game goes on under Wine, as the Linux program meets
// them: a watched save that goes away, is cut short or is put back older; commands that never
// end or can't start; bursts of saves; a long game. Each case ends with it still running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "monitor/pace.h"
#include "tests/wine/wine_game.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr char kSave[] = "ab_auto.sav";
constexpr char kWatching[] = "Kelvane - ab_auto.sav";

// Windows shows no close: a write is read once it has held still for half a second, at the
// next wake-up. Past this, a write that was to start a command has started it.
constexpr milliseconds kSettled(2000);
// The save that a search found is noted once it has held still for that half second; a write
// that comes sooner is taken for the end of the write that was found.
constexpr milliseconds kNoted(1000);

// A turn that no settings here name.
constexpr int kTurnWithoutCommand = -1;

// Turn 5 starts the recorder. Turn 0 does too, so that a save read before it was written
// whole, whose turn would come out as 0, shows up as a command that ran.
std::string Settings(const std::string& more = "") {
  return "[Turns]\r\n0=recorder.exe turn0\r\n5=recorder.exe t5 $AUTOSAVE\r\n" + more;
}

// A game in progress, with the monitor watching ab_auto.sav. The game writes the save whole
// at each save, each stamped at least a second later than the last. After each command the
// search waits for the save's next write, which it only notes: the session writes that one at
// once (a turn without a command), so that the monitor watches the save again.
class Session {
 public:
  explicit Session(const std::string& settings) : game_(settings) {}

  // Starts the program and lets its first search find the save, written with a turn that
  // has no command.
  void Begin() {
    game_.RecordEachStart();
    game_.Start();
    window_ = FindWindow("^Kelvane - Searching\\.\\.\\.$");
    ASSERT_FALSE(window_.empty()) << game_.Output();
    time_ = Seconds(CLOCK_REALTIME) + 1;
    game_.WriteSave(kSave, kTurnWithoutCommand, time_);
    ASSERT_TRUE(CaptionIs(kWatching)) << Caption();
  }

  // The game saves a turn that has a command: the save's next write, once the monitor has
  // noted the last one (a game saves once a turn, not within a second of the last save); then
  // the write that the search after the command finds.
  // The search shows its own caption, or that the turn's command could not start.
  void Save(int turn, const std::string& searching = "Kelvane - Searching...") {
    EXPECT_TRUE(CaptionIs(kWatching)) << Caption();
    std::this_thread::sleep_for(kNoted);
    game_.WriteSave(kSave, turn, NextTime());
    ASSERT_NO_FATAL_FAILURE(WriteForTheSearch(searching));
  }
  // Once the search after a command has begun: a write that it finds and notes.
  void WriteForTheSearch(const std::string& searching = "Kelvane - Searching...") {
    ASSERT_TRUE(CaptionIs(searching)) << Caption();
    game_.WriteSave(kSave, kTurnWithoutCommand, NextTime());
    ASSERT_TRUE(CaptionIs(kWatching)) << Caption();
  }

  int64_t Time() const { return time_; }
  // A second later than the last write, and far enough ahead of the clock that the search
  // after its command still finds it, also when a case waits a few seconds before it writes
  // the save whole: the pauses for the quiet time would otherwise let the clock catch up.
  int64_t NextTime() {
    time_ = std::max(time_ + 1, Seconds(CLOCK_REALTIME) + 6);
    return time_;
  }
  Game& game() { return game_; }
  std::string SavePath() const { return game_.SavePath(kSave); }

  std::string Caption() const { return WindowName(window_); }
  bool CaptionIs(const std::string& caption) const { return CaptionBecomes(window_, caption); }

  // The commands started so far, by their first arguments, once there are `expected` of
  // them or the tests' limit is up.
  std::vector<std::string> Started(size_t expected) const {
    WaitUntil([&] { return game_.Starts().size() >= expected; });
    std::vector<std::string> firsts;
    for (const Game::Started& started : game_.Starts()) {
      firsts.push_back(started.arguments.empty() ? "" : started.arguments.front());
    }
    return firsts;
  }
  // Gives the monitor the time to read a write that is to start nothing.
  static void Settle() { std::this_thread::sleep_for(kSettled); }

  // Closes the status window, as the player ends the program; its exit status.
  int End() {
    Shell("wmctrl -i -c " + window_);
    return game_.ExitStatus();
  }

  // Still running, and watching the save.
  void ExpectWatching() {
    EXPECT_EQ(game_.ExitStatus(milliseconds(0)), -1) << "the monitor has ended";
    EXPECT_TRUE(CaptionIs(kWatching)) << Caption();
  }

 private:
  Game game_;
  std::string window_;
  int64_t time_ = 0;
};

class FaultsWine : public EndToEndWine {};

// --- The watched save ---

TEST_F(FaultsWine, AWatchedSaveThatGoesAwayIsHandledWhenItIsBack) {
  Session session(Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  const std::string path = session.SavePath();
  const struct {
    const char* what;
    std::function<void()> take_away;
  } cases[] = {
      {"deleted", [] {}},
      {"replaced by a folder", [&] { fs::create_directory(path); }},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    std::this_thread::sleep_for(kNoted);
    fs::remove(path);
    c.take_away();
    Session::Settle();
    EXPECT_EQ(session.Started(expected.size()), expected) << c.what;
    session.ExpectWatching();
    fs::remove_all(path);
    session.Save(5);
    expected.push_back("t5");
    EXPECT_EQ(session.Started(expected.size()), expected) << c.what;
    session.ExpectWatching();
  }
}

TEST_F(FaultsWine, ASaveCutShortIsNoTurnUntilItIsWrittenWhole) {
  Session session(Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  // Cut to 5 bytes in place, as the game's write begins, at a new second.
  std::this_thread::sleep_for(kNoted);
  const int64_t cut = session.NextTime();
  ASSERT_EQ(truncate(session.SavePath().c_str(), 5), 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(cut), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, session.SavePath().c_str(), times, 0), 0);
  Session::Settle();
  EXPECT_EQ(session.Started(0), std::vector<std::string>{}) << "no turn, not even 0";
  session.ExpectWatching();
  // Written whole within the same second as the cut: that write is still to be read.
  session.game().WriteSave(kSave, 5, cut);
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  session.WriteForTheSearch();
  session.ExpectWatching();
}

TEST_F(FaultsWine, AnOlderCopyPutBackIsReadAsAnyWriteIs) {
  // A backup put back, stamped a minute before the write noted last: a write all the same,
  // whose turn is read, and its command starts once.
  Session session(Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  std::this_thread::sleep_for(kNoted);
  session.game().WriteSave(kSave, 5, session.Time() - 60);
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  session.WriteForTheSearch();
  Session::Settle();
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  session.ExpectWatching();
}

TEST_F(FaultsWine, AGameFolderMovedAwayIsWatchedAnewOnceItIsBack) {
  // The game folder is moved away and back from Linux, as a file manager's rename does. Once
  // it is back (and the safety pass has looked, as Windows tells no rename of the folder
  // itself), it is watched anew from a search, whose save is only noted.
  Session session(Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  const std::string folder = fs::path(session.SavePath()).parent_path().string();
  const std::string moved = folder + ".moved";
  std::this_thread::sleep_for(kNoted);
  ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
  std::this_thread::sleep_for(milliseconds(kSafetyPassMilliseconds + 2000));
  ASSERT_EQ(rename(moved.c_str(), folder.c_str()), 0);
  ASSERT_TRUE(session.CaptionIs("Kelvane - Searching...")) << session.Caption();
  session.WriteForTheSearch();
  session.Save(5);
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  session.ExpectWatching();
}

// --- Commands ---

TEST_F(FaultsWine, CommandsThatNeverEndOrCannotStartLeaveTheMonitorWatching) {
  Session session(
      Settings("6=sleeper.exe sleeper\r\n"
               "7=kelvane_no_such_program.exe $AUTOSAVE\r\n"
               "8=recorder.exe after\r\n"));
  session.game().CopyRecorderAs("sleeper.exe");
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  session.Save(6);
  ASSERT_EQ(session.Started(1), std::vector<std::string>{"sleeper"});
  // Nothing to start: a new search follows, as after a start, the turn in sight.
  session.Save(7, "Kelvane - Turn 7 not started");
  session.ExpectWatching();
  session.Save(5);
  EXPECT_EQ(session.Started(2), (std::vector<std::string>{"sleeper", "t5"}));
  session.Save(8);
  EXPECT_EQ(session.Started(3), (std::vector<std::string>{"sleeper", "t5", "after"}));
  EXPECT_FALSE(AskProcess("sleeper.exe").empty()) << "the sleeper still runs";
  session.ExpectWatching();
}

// --- Bursts ---

TEST_F(FaultsWine, ABurstOfSavesStartsNoCommandTwiceAndTheNextSaveIsHandled) {
  // Turn 1000 + i is written as the i-th save of the burst, into one of four autosaves, and
  // starts a recorder that names the turn.
  const std::vector<std::string> names = {"ab_auto.sav", "cd_auto.sav", "ef_auto.sav",
                                          "gh_auto.sav"};
  constexpr int kBurst = 40;
  std::string more;
  for (int i = 0; i < kBurst; ++i) {
    more +=
        std::to_string(1000 + i) + "=recorder.exe " + std::to_string(1000 + i) + " $AUTOSAVE\r\n";
  }
  Session session(Settings(more + "2000=recorder.exe after $AUTOSAVE\r\n"));
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  Game& game = session.game();
  std::this_thread::sleep_for(kNoted);
  for (int i = 0; i < kBurst; ++i) {
    game.WriteSave(names[i % names.size()], 1000 + i, session.NextTime());
  }
  // The burst is over once the caption has named a save for a while; where it ended with a
  // command, the search that followed it finds a save first.
  Session::Settle();
  if (session.Caption().find("Kelvane - Searching") != std::string::npos) {
    std::this_thread::sleep_for(kNoted);
    game.WriteSave(names[0], kTurnWithoutCommand, session.NextTime());
  }
  std::string caption;
  for (int still = 0, looks = 0; still < 2 && looks < 15; ++looks) {
    Session::Settle();
    const std::string now = session.Caption();
    still = now == caption && now.find("Kelvane - Searching") == std::string::npos &&
                    now.find("Executing") == std::string::npos
                ? still + 1
                : 0;
    caption = now;
  }
  const std::vector<Game::Started> burst = game.Starts();
  std::set<int> turns;
  for (const Game::Started& started : burst) {
    ASSERT_EQ(started.arguments.size(), 2u);
    const int turn = std::stoi(started.arguments[0]);
    EXPECT_TRUE(turns.insert(turn).second) << "turn " << turn << " started twice";
    EXPECT_EQ(started.arguments[1], names[(turn - 1000) % names.size()]) << turn;
  }

  // Where the save found last is of a turn with a command, the window says so instead of its
  // name: each autosave is written once more with a turn without one, and the one watched
  // names itself again.
  if (caption.find(" skipped\"") != std::string::npos) {
    for (const std::string& name : names) {
      std::this_thread::sleep_for(kNoted);
      game.WriteSave(name, kTurnWithoutCommand, session.NextTime());
    }
    ASSERT_TRUE(WaitUntil([&] { return session.Caption().find(" skipped") == std::string::npos; }))
        << session.Caption();
    caption = session.Caption();
  }
  // The save watched now, as the caption names it, is written once more.
  const size_t begin = caption.find("Kelvane - ");
  ASSERT_NE(begin, std::string::npos) << caption;
  const std::string watched = caption.substr(begin + 10, caption.rfind('"') - begin - 10);
  ASSERT_NE(std::find(names.begin(), names.end(), watched), names.end()) << caption;
  std::this_thread::sleep_for(kNoted);
  game.WriteSave(watched, 2000, session.NextTime());
  const std::vector<std::string> firsts = session.Started(burst.size() + 1);
  ASSERT_EQ(firsts.size(), burst.size() + 1);
  EXPECT_EQ(firsts.back(), "after");
  EXPECT_EQ(game.ExitStatus(milliseconds(0)), -1) << "the monitor has ended";
}

// --- A long game ---

TEST_F(FaultsWine, ALongGameLeavesNoHandlesThreadsOrMemoryBehind) {
  Session session(Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  size_t saves = 0;
  auto play = [&](int count) {
    for (int i = 0; i < count; ++i) {
      session.Save(5);
      ASSERT_EQ(session.Started(++saves).size(), saves);
    }
  };
  ASSERT_NO_FATAL_FAILURE(play(5));  // what the program makes once, it has made by now
  ASSERT_TRUE(session.CaptionIs(kWatching));
  const std::map<std::string, long long> before = AskProcess("kelvane.exe");
  ASSERT_EQ(before.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(play(25));
  ASSERT_TRUE(session.CaptionIs(kWatching));
  const std::map<std::string, long long> after = AskProcess("kelvane.exe");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at("handles"), before.at("handles"));
  EXPECT_EQ(after.at("threads"), before.at("threads"));
  EXPECT_LE(after.at("private"), before.at("private") + 256 * 1024)
      << "bytes, from " << before.at("private");
  session.ExpectWatching();
}

}  // namespace
}  // namespace kelvane
