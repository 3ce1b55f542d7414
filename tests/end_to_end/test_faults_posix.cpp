// Faults that the running program meets while a game goes on: a watched save that goes away,
// can't be read, is cut short or is put back older; a game folder that can't be read for a
// while; large settings files; commands that end at once, never end or can't start; bursts
// of saves; saves written in pieces; a long game. The real program runs without a display in
// a temporary game folder, and each case ends with it still running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end/game_harness.h"
#include "tests/support/sanitizer.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr char kSave[] = "ab_auto.sav";
constexpr char kSearching[] = "Kelvane - Searching...\n";
constexpr char kWatching[] = "Kelvane - ab_auto.sav\n";
constexpr char kExecuting[] = "Kelvane - Executing...\n";

// The start-up with a long settings file: the address sanitizer hands out fresh memory for
// each of the file's reads, which costs seconds where page faults are slow.
constexpr milliseconds kLongStartUp(kAddressSanitizer ? 30000 : 10000);

// A turn that no settings here name.
constexpr int kTurnWithoutCommand = -1;

// Turn 5 starts the recorder. Turn 0 does too, so that a save read before it was written
// whole, whose turn would come out as 0, shows up as a command that ran.
std::string Settings(const std::string& more = "") {
  return "[Turns]\r\n0=recorder turn0\r\n5=recorder t5 $AUTOSAVE\r\n" + more;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The first argument of each record: which commands ran, in order.
std::vector<std::string> FirstArguments(const std::string& records) {
  std::vector<std::string> firsts;
  for (const auto& arguments : RecordedArguments(records)) {
    firsts.push_back(arguments.empty() ? "" : arguments.front());
  }
  return firsts;
}

// A game in progress, with the monitor watching ab_auto.sav. The game writes the save whole
// at each save, each time stamped a second later than the last, so that no case waits for
// the clock. After each command the search waits for the save's next write, which it only
// notes: the session writes that one at once (a turn without a command), so that the monitor
// watches the save again.
class Session {
 public:
  explicit Session(const std::string& settings, const Launch& launch = {}) : game_(settings) {
    game_.Start(launch);
  }

  // Lets the first search find the save, written with a turn that has no command. Start-up
  // may take up to the limit.
  void Begin(milliseconds start_up = milliseconds(10000)) {
    ASSERT_TRUE(game_.StderrHas(kSearching, start_up)) << game_.Stderr();
    time_ = Game::Now();
    ASSERT_NO_FATAL_FAILURE(WriteForTheSearch());
  }

  // The game saves a turn: the save's next write. Returns when the monitor has looked at it,
  // and, when that started a command, found the write after it.
  void Save(int turn) {
    const int searches = game_.StderrCount(kSearching);
    const int executions = Executions();
    ASSERT_NO_FATAL_FAILURE(Write(SaveWithTurn(turn), NextTime()));
    if (game_.StderrCount(kSearching) > searches || Executions() > executions) {
      ASSERT_NO_FATAL_FAILURE(WriteForTheSearch());
    }
  }
  // The save written whole with these bytes, time and mode.
  void Write(const std::string& bytes, int64_t modified, unsigned mode = 0644) {
    game_.ReplaceSave(kSave, bytes, modified, mode);
    ASSERT_TRUE(game_.AwaitQuiet());
  }
  // A write that a search finds and notes: turn without a command.
  void WriteForTheSearch() {
    const int watching = game_.StderrCount(kWatching);
    game_.ReplaceSave(kSave, SaveWithTurn(kTurnWithoutCommand), NextTime());
    ASSERT_TRUE(WaitUntil([&] { return game_.StderrCount(kWatching) > watching; }))
        << game_.Stderr();
    ASSERT_TRUE(game_.AwaitQuiet());
  }

  int64_t Time() const { return time_; }
  int64_t NextTime() { return ++time_; }
  Game& game() { return game_; }
  std::string SavePath() const { return game_.Folder().PathOf(kSave); }

  // The commands started so far, by their first arguments, once their records are written.
  // The executing caption counts every start, even of a command that then could not run.
  std::vector<std::string> Started(size_t expected) {
    WaitUntil([&] { return FirstArguments(game_.Records()).size() >= expected; });
    return FirstArguments(game_.Records());
  }
  int Executions() const { return game_.StderrCount(kExecuting); }

  // Still running, and watching the save: the last status line names it (-v's lines may
  // come after it).
  void ExpectWatching() {
    EXPECT_EQ(game_.ExitStatus(milliseconds(0)), -1) << "the monitor has ended";
    const std::string errors = game_.Stderr();
    const size_t last = errors.rfind("\nKelvane");
    EXPECT_EQ(errors.compare(last + 1, std::string(kWatching).size(), kWatching), 0) << errors;
  }

 private:
  Game game_;
  int64_t time_ = 0;
};

// Started as a player's account: permissions bite, also when the tests run as root.
Launch AsAPlayer() {
  Launch launch;
  launch.without_file_privileges = true;
  return launch;
}

// True when the monitor can read files whatever their permissions say.
bool HasFilePrivileges(const Game& game) {
  const uint64_t privileges =
      (uint64_t{1} << CAP_DAC_OVERRIDE) | (uint64_t{1} << CAP_DAC_READ_SEARCH);
  return (game.Capabilities() & privileges) != 0;
}

// --- The watched save ---

TEST(Faults, AWatchedSaveThatGoesAwayIsHandledWhenItIsBack) {
  Session session(Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  const std::string path = session.SavePath();
  const struct {
    const char* what;
    std::function<void()> take_away;
  } cases[] = {
      {"deleted", [] {}},
      {"replaced by a folder", [&] { fs::create_directory(path); }},
      {"replaced by a link to nothing", [&] { fs::create_symlink("gone", path); }},
      {"replaced by a pipe", [&] { mkfifo(path.c_str(), 0644); }},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    fs::remove(path);
    c.take_away();
    ASSERT_TRUE(session.game().AwaitQuiet()) << c.what;
    EXPECT_EQ(session.Executions(), static_cast<int>(expected.size())) << c.what;
    session.ExpectWatching();
    fs::remove_all(path);
    session.Save(5);
    expected.push_back("t5");
    EXPECT_EQ(session.Started(expected.size()), expected) << c.what;
    session.ExpectWatching();
  }
}

TEST(Faults, WhereEveryLeaseIsRefusedAsHeldASavesCommandStartsWithTheWholeSave) {
  // A network folder may refuse every read lease with EAGAIN, the answer that otherwise means
  // "a writer holds it"; a preloaded shim makes this system do so. The found save is noted,
  // and a save that the game writes in place, in one open, starts its command with the whole
  // save (turn 5, not the 0 of a save read too soon), told in -v.
  Launch launch;
  launch.arguments = {"-v"};
  launch.environment = {"LD_PRELOAD=" KELVANE_LEASE_REFUSAL};
  if (kAddressSanitizer) launch.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  Session session(Settings(), launch);
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  ASSERT_TRUE(session.game().StderrHas(" noted: ", milliseconds(5000))) << session.game().Stderr();
  session.game().WriteSave(kSave, 5, session.NextTime());
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"}) << session.game().Stderr();
  EXPECT_TRUE(session.game().StderrHas("so its answer is not used", milliseconds(0)))
      << session.game().Stderr();
}

TEST(Faults, ASaveThatCannotBeOpenedIsPassedOverAndItsNextWriteIsHandled) {
  // Root opens any file; the monitor runs as a player's account would.
  Session session(Settings(), AsAPlayer());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  if (HasFilePrivileges(session.game())) GTEST_SKIP() << "the monitor reads any file";
  const int searches = session.game().StderrCount(kSearching);
  const int watching = session.game().StderrCount(kWatching);
  session.Write(SaveWithTurn(5), session.NextTime(), 0);
  // The open fails: no command, and a new search, which waits for the save's next write.
  EXPECT_EQ(session.game().StderrCount(kSearching), searches + 1) << session.game().Stderr();
  EXPECT_EQ(session.Executions(), 0);
  // Readable again, it is the same write: neither read again nor found.
  ASSERT_EQ(chmod(session.SavePath().c_str(), 0644), 0);
  ASSERT_TRUE(session.game().AwaitQuiet());
  EXPECT_EQ(session.Executions(), 0);
  EXPECT_EQ(session.game().StderrCount(kWatching), watching) << session.game().Stderr();
  session.WriteForTheSearch();
  session.Save(5);
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  session.ExpectWatching();
}

TEST(Faults, ASaveCutShortIsNoTurnUntilItIsWrittenWhole) {
  Session session(Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  const int searches = session.game().StderrCount(kSearching);
  // Cut to 5 bytes in place, as the game's write begins, at a new second.
  const int64_t cut = session.NextTime();
  ASSERT_EQ(truncate(session.SavePath().c_str(), 5), 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(cut), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, session.SavePath().c_str(), times, 0), 0);
  ASSERT_TRUE(session.game().AwaitQuiet());
  EXPECT_EQ(session.Executions(), 0) << "no turn, not even 0";
  EXPECT_EQ(session.game().StderrCount(kSearching), searches) << "still the same save";
  session.ExpectWatching();
  // Written whole within the same second as the cut: that write is still to be read.
  session.Write(SaveWithTurn(5), cut);
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  session.WriteForTheSearch();
  session.ExpectWatching();
}

TEST(Faults, AnOlderCopyPutBackIsReadAsAnyWriteIs) {
  // A backup put back, stamped a minute before the write noted last: a write all the same,
  // whose turn is read, and its command starts once.
  Session session(Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  session.Write(SaveWithTurn(5), session.Time() - 60);
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  EXPECT_EQ(session.Executions(), 1);
  session.WriteForTheSearch();
  session.ExpectWatching();
}

// --- The game folder ---

TEST(Faults, AGameFolderThatCannotBeReadForAWhileLosesNoSave) {
  // The monitor runs as a player's account would, so that permissions bite; the test writes
  // into the locked folder, which only root may.
  if (geteuid() != 0) GTEST_SKIP() << "the test writes into a folder that it has locked";
  Session session(Settings(), AsAPlayer());
  Game& game = session.game();
  ASSERT_TRUE(game.StderrHas(kSearching)) << game.Stderr();
  if (HasFilePrivileges(game)) GTEST_SKIP() << "the monitor reads any folder";
  const std::string folder = game.Folder().Path();
  auto lock = [&](bool locked) {
    ASSERT_EQ(chmod(folder.c_str(), locked ? 0 : 0755), 0);
    ASSERT_TRUE(game.AwaitQuiet());
  };

  // While searching: the folder lists nothing until it is readable again.
  lock(true);
  session.Write(SaveWithTurn(kTurnWithoutCommand), session.NextTime());
  EXPECT_EQ(game.StderrCount(kWatching), 0) << game.Stderr();
  lock(false);
  EXPECT_EQ(game.StderrCount(kWatching), 1) << game.Stderr();

  // While watching: the save's time can't be read until the folder is readable again.
  lock(true);
  session.Write(SaveWithTurn(5), session.NextTime());
  EXPECT_EQ(session.Executions(), 0);
  lock(false);
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  EXPECT_EQ(session.Executions(), 1);
  session.WriteForTheSearch();
  session.ExpectWatching();
}

TEST(Faults, AGameFolderMovedAwayIsToldAndWatchedAnewOnceItIsBack) {
  // The player moves the game folder away and back, as a rename in a file manager does: told
  // once in -v, and once it is back, watched anew from a search, whose save is only noted.
  Launch launch;
  launch.arguments = {"-v"};
  Session session(Settings(), launch);
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  Game& game = session.game();
  const std::string folder = game.Folder().Path();
  const std::string moved = folder + ".moved";
  ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
  EXPECT_TRUE(game.StderrHas("kelvane: the game folder " + folder + " is gone")) << game.Stderr();
  ASSERT_EQ(rename(moved.c_str(), folder.c_str()), 0);
  EXPECT_TRUE(game.StderrHas("kelvane: the game folder " + folder + " is there again"))
      << game.Stderr();
  ASSERT_TRUE(game.StderrHas(kSearching)) << game.Stderr();
  session.WriteForTheSearch();
  session.Save(5);
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  EXPECT_EQ(game.StderrCount(" is gone"), 1) << game.Stderr();
  EXPECT_EQ(game.Stderr().find("not there for now"), std::string::npos) << game.Stderr();
  session.ExpectWatching();
}

// --- Large settings files ---

TEST(Faults, ASettingsFileOfAMegabyteStartsAndItsTurnsWork) {
  std::string settings = "[Scenario]\r\n";
  for (int i = 0; settings.size() < (1 << 20); ++i) {
    settings += "Unit" + std::to_string(i) + "=Musketeers, 3 attack, 3 defence, 1 move\r\n";
  }
  Session session(settings + Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin(kLongStartUp));
  session.Save(5);
  EXPECT_EQ(session.Started(1), std::vector<std::string>{"t5"});
  session.ExpectWatching();
}

TEST(Faults, OfTenThousandTurnsOnlyThoseInTheKeyListCount) {
  // The key list is read into 8192 characters: the names that end, with their NULs, within
  // the first 8190 are listed, and the rest is cut off.
  int last_listed = 0;
  for (size_t used = 0;; ++last_listed) {
    used += std::to_string(last_listed + 1).size() + 1;
    if (used > 8190) break;
  }
  // The turns that the game saves start the recorder; the others have a short command, which
  // keeps the file small: under the address sanitizer each read of it takes fresh memory.
  const std::set<int> saved = {1, last_listed, last_listed + 1, 10000};
  std::string settings = "[Turns]\r\n";
  for (int turn = 1; turn <= 10000; ++turn) {
    const std::string name = std::to_string(turn);
    settings += name + (saved.count(turn) != 0 ? "=recorder k" + name : "=x") + "\r\n";
  }
  Session session(settings);
  ASSERT_NO_FATAL_FAILURE(session.Begin(kLongStartUp));
  session.Save(last_listed + 1);
  session.Save(10000);
  EXPECT_EQ(session.Executions(), 0);
  session.Save(last_listed);
  const std::string last_command = std::string("k").append(std::to_string(last_listed));
  EXPECT_EQ(session.Started(1), std::vector<std::string>{last_command});
  session.Save(1);
  EXPECT_EQ(session.Started(2), (std::vector<std::string>{last_command, "k1"}));
  session.ExpectWatching();
}

// --- Commands ---

// Ends a process that a test started, by its id, when the test ends.
class ProcessGuard {
 public:
  ~ProcessGuard() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
  }
  void Add(pid_t pid) { pids_.push_back(pid); }

 private:
  std::vector<pid_t> pids_;
};

TEST(Faults, CommandsThatEndAtOnceNeverEndOrCannotStartLeaveTheMonitorWatching) {
  Session session(
      Settings("6=env KELVANE_RECORDER_SLEEP=600 ./recorder sleeper\r\n"
               "7=kelvane_no_such_program $AUTOSAVE\r\n"
               "8=recorder after\r\n"));
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  ProcessGuard guard;
  session.Save(6);
  ASSERT_EQ(session.Started(1), std::vector<std::string>{"sleeper"});
  const pid_t sleeper = std::stoi(RecordedValue(session.game().Records(), "pid"));
  guard.Add(sleeper);

  session.Save(7);  // nothing to start: a new search follows at once, the turn in sight
  EXPECT_EQ(session.Executions(), 2);
  EXPECT_TRUE(EndsWith(session.game().Stderr(),
                       std::string(kExecuting) + "Kelvane - Turn 7 not started\n" + kWatching))
      << session.game().Stderr();
  session.Save(5);
  EXPECT_EQ(session.Started(2), (std::vector<std::string>{"sleeper", "t5"}));
  session.Save(8);
  EXPECT_EQ(session.Started(3), (std::vector<std::string>{"sleeper", "t5", "after"}));
  EXPECT_EQ(kill(sleeper, 0), 0) << "the sleeper still runs";
  EXPECT_TRUE(WaitUntil([&] { return Zombies(session.game().Pid()) == 0; }));
  session.ExpectWatching();
}

// --- Bursts ---

TEST(Faults, ABurstOfSavesStartsNoCommandTwiceAndTheNextSaveIsHandled) {
  // Turn 1000 + i is written as the i-th save of the burst, into one of four autosaves, and
  // starts a recorder that names the turn.
  const std::vector<std::string> names = {"ab_auto.sav", "cd_auto.sav", "ef_auto.sav",
                                          "gh_auto.sav"};
  std::string more;
  for (int i = 0; i < 100; ++i) {
    more += std::to_string(1000 + i) + "=recorder " + std::to_string(1000 + i) + " $AUTOSAVE\r\n";
  }
  Session session(Settings(more + "2000=recorder after $AUTOSAVE\r\n"));
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  Game& game = session.game();
  for (int i = 0; i < 100; ++i) {
    game.ReplaceSave(names[i % names.size()], SaveWithTurn(1000 + i), session.NextTime());
  }
  ASSERT_TRUE(game.AwaitQuiet());
  const int started = session.Executions();
  ASSERT_TRUE(WaitUntil(
      [&] { return static_cast<int>(RecordedArguments(game.Records()).size()) == started; }));
  std::set<int> turns;
  for (const auto& arguments : RecordedArguments(game.Records())) {
    ASSERT_EQ(arguments.size(), 2u);
    const int turn = std::stoi(arguments[0]);
    EXPECT_TRUE(turns.insert(turn).second) << "turn " << turn << " started twice";
    EXPECT_EQ(arguments[1], names[(turn - 1000) % names.size()]) << turn;
  }

  // The save watched now, as the last status line that names one tells, is written once more;
  // where the burst ended with a command, the search that followed it finds a save first.
  if (EndsWith(game.Stderr(), kSearching)) {
    game.ReplaceSave(names[0], SaveWithTurn(kTurnWithoutCommand), session.NextTime());
    ASSERT_TRUE(WaitUntil([&] { return !EndsWith(game.Stderr(), kSearching); }));
    ASSERT_TRUE(game.AwaitQuiet());
  }
  const std::string errors = game.Stderr();
  std::string watched;
  size_t latest = 0;
  for (const std::string& name : names) {
    const size_t at = errors.rfind("Kelvane - " + name + "\n");
    if (at != std::string::npos && at >= latest) {
      latest = at;
      watched = name;
    }
  }
  ASSERT_NE(std::find(names.begin(), names.end(), watched), names.end()) << errors;
  game.ReplaceSave(watched, SaveWithTurn(2000), session.NextTime());
  ASSERT_TRUE(game.AwaitQuiet());
  EXPECT_EQ(session.Executions(), started + 1);
  const std::vector<std::string> firsts = session.Started(started + 1);
  ASSERT_EQ(static_cast<int>(firsts.size()), started + 1);
  EXPECT_EQ(firsts.back(), "after");
  EXPECT_EQ(game.ExitStatus(milliseconds(0)), -1) << "the monitor has ended";
}

TEST(Faults, ASaveWrittenInPiecesStartsItsCommandOnceWhenWhole) {
  // The game's own clock stamps the pieces here, so the case waits for it.
  Game game(Settings());
  game.Start(false);
  ASSERT_TRUE(game.StderrHas(kSearching)) << game.Stderr();
  const int64_t found = game.WriteSaveForTheSearch(kSave, kTurnWithoutCommand);
  ASSERT_TRUE(game.StderrHas(kWatching)) << game.Stderr();
  ASSERT_TRUE(game.AwaitQuiet());
  while (Game::Now() <= found) std::this_thread::sleep_for(milliseconds(10));

  const int fd = open(game.Folder().PathOf(kSave).c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const int64_t first_second = Game::Now();
  ASSERT_TRUE(game.AwaitQuiet());
  // Pieces that end inside the version word, just after it, inside the turn word, and the
  // last one; a pause before each.
  const std::string bytes = SaveWithTurn(5);
  size_t written = 0;
  for (size_t end : {5, 11, 12, 600, 669, 1024}) {
    std::this_thread::sleep_for(milliseconds(250));
    ASSERT_EQ(pwrite(fd, bytes.data() + written, end - written, static_cast<off_t>(written)),
              static_cast<ssize_t>(end - written));
    written = end;
    ASSERT_TRUE(game.AwaitQuiet());
    if (end < bytes.size()) {
      EXPECT_EQ(game.StderrCount(kExecuting), 0) << "at " << end << " bytes";
    }
  }
  close(fd);
  EXPECT_GT(Game::Now(), first_second) << "the pieces span a change of second";
  ASSERT_TRUE(WaitUntil([&] { return game.RecordCount() == 1; }));
  EXPECT_EQ(RecordedArguments(game.Records()),
            (std::vector<std::vector<std::string>>{{"t5", kSave}}));
  ASSERT_TRUE(game.AwaitQuiet());
  EXPECT_EQ(game.StderrCount(kExecuting), 1);
  EXPECT_EQ(game.ExitStatus(milliseconds(0)), -1) << "the monitor has ended";
}

TEST(Faults, ASaveHeldUpMidWriteReachesItsCommandWholeOnceTheGameClosesIt) {
  // A save of a real game's size whose first piece already holds the turn: read before the
  // game closes it, the turn is right and the file is cut. However long the game is held up
  // (longer than any quiet time), only its close ends the write; the report tells no failure,
  // also where the game first renames its last autosave away.
  const struct {
    const char* what;
    std::vector<size_t> piece_ends;  // 0: the whole save
    milliseconds pause;              // after each piece
    bool rotate;                     // ab_auto2.sav deleted, ab_auto.sav renamed to it
  } cases[] = {
      {"three pieces 700 ms apart", {4096, 70'000, 0}, milliseconds(700), false},
      {"held up 8 s after its first 4 KiB", {4096, 0}, milliseconds(8000), false},
      {"written anew after the game's rotation, held up 1 s", {4096, 0}, milliseconds(1000), true},
  };
  for (const auto& c : cases) {
    Game game(Settings());
    Launch launch;
    launch.arguments = {"-v"};
    game.Start(launch);
    ASSERT_TRUE(game.StderrHas(kSearching)) << game.Stderr();
    const int64_t found = game.WriteSaveForTheSearch(kSave, kTurnWithoutCommand);
    ASSERT_TRUE(game.StderrHas(kWatching)) << game.Stderr();
    ASSERT_TRUE(game.AwaitQuiet());
    while (Game::Now() <= found) std::this_thread::sleep_for(milliseconds(10));

    const std::string save = game.Folder().PathOf(kSave);
    if (c.rotate) {
      const std::string second = game.Folder().PathOf("ab_auto2.sav");
      ASSERT_TRUE(unlink(second.c_str()) == 0 || errno == ENOENT);
      ASSERT_EQ(rename(save.c_str(), second.c_str()), 0);
    }
    const std::string bytes = SaveWithTurn(5) + std::string(141'771 - 1024, 'x');
    const int fd = open(save.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const int64_t first_second = Game::Now();
    size_t written = 0;
    for (size_t end : c.piece_ends) {
      if (end == 0) end = bytes.size();
      ASSERT_EQ(pwrite(fd, bytes.data() + written, end - written, static_cast<off_t>(written)),
                static_cast<ssize_t>(end - written));
      written = end;
      std::this_thread::sleep_for(c.pause);
      ASSERT_TRUE(game.AwaitQuiet());
      EXPECT_EQ(game.StderrCount(kExecuting), 0)
          << c.what << ": at " << end << " bytes, still open";
    }
    EXPECT_GT(Game::Now(), first_second) << c.what << ": the write spans a change of second";
    close(fd);
    ASSERT_TRUE(WaitUntil([&] { return game.RecordCount() == 1; })) << c.what << game.Stderr();
    EXPECT_EQ(RecordedArguments(game.Records()),
              (std::vector<std::vector<std::string>>{{"t5", kSave}}))
        << c.what;
    EXPECT_EQ(RecordedValues(game.Records(), "argsize"),
              (std::vector<std::string>{"-1", std::to_string(bytes.size())}))
        << c.what;
    ASSERT_TRUE(game.AwaitQuiet());
    EXPECT_EQ(game.StderrCount(kExecuting), 1) << c.what;
    EXPECT_EQ(game.Stderr().find("failed"), std::string::npos) << c.what << game.Stderr();
  }
}

// --- Load ---

// Two loops that keep both cores busy while they live, as other programs may.
class BusyCores {
 public:
  BusyCores() {
    for (int i = 0; i < 2; ++i) {
      loops_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& loop : loops_) loop.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

// A save written as cp writes a copy over it: emptied at its open, then written in pieces
// of 4 KiB and closed.
void CopyOver(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (size_t at = 0; at < bytes.size(); at += 4096) {
    const size_t piece = std::min<size_t>(4096, bytes.size() - at);
    ASSERT_EQ(write(fd, bytes.data() + at, piece), static_cast<ssize_t>(piece));
  }
  close(fd);
}

TEST(Faults, UnderLoadEveryWriteOfAPlayedGameIsReadAndEachCommandStartsOnce) {
  // The player copies saves over the autosave, as cp does, with both cores busy: a write whose
  // end comes while its writers are asked must still be read. Even turns have a command; after
  // each command the next write is the one that the search finds and notes. Every write is
  // told in -v as read ("written") or noted, and each command starts once.
  constexpr int kTurns = 16;
  std::string settings;
  for (int turn = 2; turn <= kTurns; turn += 2) {
    settings += std::to_string(turn) + "=recorder t" + std::to_string(turn) + "\r\n";
  }
  Launch launch;
  launch.arguments = {"-v"};
  Game game("[Turns]\r\n" + settings);
  game.Start(launch);
  ASSERT_TRUE(game.StderrHas(kSearching)) << game.Stderr();
  const std::string save = game.Folder().PathOf(kSave);
  std::vector<std::string> expected;
  {
    BusyCores busy;
    for (int turn = 1; turn <= kTurns; ++turn) {
      ASSERT_NO_FATAL_FAILURE(CopyOver(save, SaveWithTurn(turn) + std::string(60'000, 'x')));
      // Appended, not "t" + text: GCC 12 warns falsely (-Wrestrict) of that at -O3.
      if (turn % 2 == 0) expected.push_back(std::string("t").append(std::to_string(turn)));
      // Far apart for a computer, close for a game: each write is over before the next.
      const std::string told = " turn " + std::to_string(turn) + ", command: ";
      ASSERT_TRUE(game.StderrHas(told, milliseconds(10000))) << "turn " << turn << game.Stderr();
      std::this_thread::sleep_for(milliseconds(100));
    }
  }
  EXPECT_EQ(FirstArguments(game.Records()).size(), expected.size());
  ASSERT_TRUE(WaitUntil([&] { return FirstArguments(game.Records()).size() >= expected.size(); }));
  EXPECT_EQ(FirstArguments(game.Records()), expected);
  for (int turn = 1; turn <= kTurns; ++turn) {
    const std::string how = turn % 2 == 0 ? " written:" : " noted:";
    EXPECT_EQ(game.StderrCount(kSave + how + " turn " + std::to_string(turn) + ","), 1)
        << "turn " << turn << "\n"
        << game.Stderr();
  }
  EXPECT_EQ(game.ExitStatus(milliseconds(0)), -1) << "the monitor has ended";
}

// --- A long game ---

TEST(Faults, ALongGameLeavesNoDescriptorsThreadsZombiesOrMemoryBehind) {
  Session session(Settings());
  ASSERT_NO_FATAL_FAILURE(session.Begin());
  Game& game = session.game();
  int saves = 0;
  auto play = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_NO_FATAL_FAILURE(session.Save(5));
      ASSERT_EQ(session.Executions(), ++saves);
    }
  };
  ASSERT_NO_FATAL_FAILURE(play(30));  // what the program makes once, it has made by now
  const long descriptors = game.OpenDescriptors();
  const long threads = game.StatusNumber("Threads");
  const long memory = game.StatusNumber("RssAnon");  // heap and stack, not the code
  ASSERT_NO_FATAL_FAILURE(play(300));
  EXPECT_EQ(session.Started(saves).size(), static_cast<size_t>(saves));
  EXPECT_TRUE(WaitUntil([&] { return Zombies(game.Pid()) == 0; }));
  EXPECT_EQ(game.OpenDescriptors(), descriptors);
  EXPECT_EQ(game.StatusNumber("Threads"), threads);
  if (!kAddressSanitizer) {  // under the sanitizer freed memory waits in quarantine: RSS only grows
    EXPECT_LE(game.StatusNumber("RssAnon"), memory + 64) << "kB, from " << memory << " kB";
  }
  session.ExpectWatching();
}

}  // namespace
}  // namespace kelvane
