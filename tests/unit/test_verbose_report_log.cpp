// The verbose report's log (-v): its first line, its last line however the program ends, and the
// log file that takes its lines where standard error goes nowhere (a program started from a
// shortcut): begun anew by the monitor that holds the folder, added to by one that ends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/exit_status.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

// The log and its predecessor lie in the game folder and are named after the program's base name
// (mytool-log.txt in the last test).
constexpr char kLog[] = "/games/civ2/kelvane-log.txt";
constexpr char kPreviousLog[] = "/games/civ2/kelvane-log-previous.txt";
// The first line of every -v run once its time is stripped; the tests check that it heads the log
// however the run ends.
constexpr char kFirstLine[] = "kelvane: Kelvane " KELVANE_VERSION
                              ", the Linux build, starts in the game folder /games/civ2 with the "
                              "settings file /games/civ2/kelvane.ini";

// A log's lines without the time that begins each ("[... UTC] ").
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t time_end = line.find(" UTC] ");
    // Each log line must carry a time; a line without one is kept whole so that the comparisons
    // below still show it.
    EXPECT_TRUE(line.front() == '[' && time_end != std::string::npos) << line;
    lines.push_back(time_end == std::string::npos ? line : line.substr(time_end + 6));
  }
  return lines;
}

class MonitorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.WriteSettings("[Turns]\r\n120=tool $AUTOSAVE\r\n");
    // With no place for standard error, -v lines go to the log file instead.
    host.error_has_place = false;  // started from a shortcut
    host.max_pumps = 20;
  }

  FakeHost host{"/games/civ2"};
};

TEST_F(MonitorLogTest, WithoutAPlaceForStandardErrorTheLogIsAFileBesideTheProgramBegunAnew) {
  // Both files are seeded so the test can check the rotation: the last log becomes the previous
  // one, and the older previous log is replaced.
  host.log_files[kLog] = "the session before\n";
  host.log_files[kPreviousLog] = "the session before that\n";
  host.At(3, [this] {
    host.Tick();
    host.Write("ab_auto.sav", SaveBytes(49, 119));
  });
  host.At(10, [this] { host.CloseWindow(); });
  EXPECT_EQ(RunProgram(host, {"-v"}), kClosedByUser);

  EXPECT_EQ(host.errors, "");
  EXPECT_EQ(host.log_files[kPreviousLog], "the session before\n");
  const std::vector<std::string> lines = Lines(host.log_files[kLog]);
  ASSERT_GE(lines.size(), 4u) << host.log_files[kLog];
  EXPECT_EQ(lines.front(), kFirstLine);
  // rfind at position 0 returning 0 is a prefix test, since the rest of the line depends on the
  // turns read.
  EXPECT_EQ(lines[1].rfind("kelvane: watching the game folder /games/civ2", 0), 0u) << lines[1];
  EXPECT_NE(host.log_files[kLog].find("kelvane: found ab_auto.sav"), std::string::npos);
  EXPECT_EQ(lines.back(), "kelvane: ended: its window was closed, exit status 0");
}

TEST_F(MonitorLogTest, ASecondStartAddsItsLinesToTheLogOfTheOneThatRuns) {
  // Another monitor already holds the folder, so this start appends to the running one's log
  // instead of rotating it. No previous log is made, and the other's line stays first.
  host.other_monitor = MonitorHolder{"Windows", 32, true, 26567};
  host.log_files[kLog] = "[2026-12-13 02:19:58.030 UTC] kelvane: the one that runs\n";
  EXPECT_EQ(RunProgram(host, {"-v"}), kAlreadyWatched);

  EXPECT_EQ(host.log_files.count(kPreviousLog), 0u);
  const std::vector<std::string> lines = Lines(host.log_files[kLog]);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "kelvane: the one that runs",
                       kFirstLine,
                       "kelvane: another Kelvane already runs for this folder (the Windows build "
                       "under Wine, process 32): this one ends",
                       "kelvane: ended: another Kelvane already runs for this folder, exit "
                       "status 3",
                   }));
  // The message box is shown with or without -v, so the log does not replace telling the player.
  ASSERT_EQ(host.boxes.size(), 1u);  // the player is told as without -v
}

TEST_F(MonitorLogTest, TheLastLineSaysWhyTheProgramEnded) {
  const struct {
    const char* why;
    std::function<void(FakeHost&)> setup;
    int status;
    std::vector<std::string> last_lines;
  } cases[] = {
      {"window closed",
       [](FakeHost& h) { h.At(3, [&h] { h.CloseWindow(); }); },
       kClosedByUser,
       {"kelvane: ended: its window was closed, exit status 0"}},
      {"no turns",
       [](FakeHost& h) { h.WriteSettings("[Turns]\r\n"); },
       kSettingsNotFound,
       {"kelvane: ended: the settings file gives no turns (the settings warning), exit status 2"}},
      {"a key twice",
       [](FakeHost& h) { h.WriteSettings("[Turns]\r\n7=a\r\n07=b\r\n"); },
       kStartUpError,
       {"kelvane: start-up failed: Run-time error '457': This key is already associated with an "
        "element of this collection In /games/civ2/kelvane.ini, line 3. Run \"kelvane --check\" "
        "in the game's folder to see every fault.",
        "kelvane: ended: an error at start-up, exit status 1"}},
      {"the folder gone",
       [](FakeHost& h) { h.fail_next["SetCurrentPlace"] = 1; },
       kStartUpError,
       {"kelvane: start-up failed: Run-time error '76': Path not found",
        "kelvane: ended: an error at start-up, exit status 1"}},
  };
  for (const auto& c : cases) {
    // Each ending is run both with standard error available and without it; the lines are then
    // read from standard error or from the log file accordingly.
    for (const bool place : {true, false}) {
      SCOPED_TRACE(std::string(c.why) + (place ? ", on standard error" : ", in the log file"));
      FakeHost one("/games/civ2");
      one.WriteSettings("[Turns]\r\n120=tool $AUTOSAVE\r\n");
      one.error_has_place = place;
      one.max_pumps = 20;
      c.setup(one);
      EXPECT_EQ(RunProgram(one, {"-v"}), c.status);
      const std::vector<std::string> lines = Lines(place ? one.errors : one.log_files[kLog]);
      // At least one line more than the expected last lines, since kFirstLine must come before
      // them.
      ASSERT_GE(lines.size(), c.last_lines.size() + 1);
      EXPECT_EQ(lines.front(), kFirstLine);
      EXPECT_EQ(std::vector<std::string>(lines.end() - c.last_lines.size(), lines.end()),
                c.last_lines);
      // A log file is made only where standard error has no place, even with -v.
      EXPECT_EQ(one.log_files.empty(), place) << "a log file only where standard error has none";
    }
  }
}

TEST_F(MonitorLogTest, ALogThatCantBeOpenedIsAnErrorAtStartUp) {
  // Opening the log fails once, so start-up fails with error 75 in a box and the window is never
  // created.
  host.fail_next["LogErrorTo"] = 1;
  EXPECT_EQ(RunProgram(host, {"-v"}), kStartUpError);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Run-time error '75':\n\nPath/File access error");
  EXPECT_FALSE(host.window.created);
}

TEST_F(MonitorLogTest, TheLogIsNamedAfterTheProgramAndOnlyMadeWithV) {
  // The log is made only with -v, and is named after base_name rather than a fixed name.
  for (const bool verbose : {false, true}) {
    FakeHost one("/games/civ2");
    one.base_name = "mytool";
    one.WriteSettings("[Turns]\r\n120=tool $AUTOSAVE\r\n");
    one.error_has_place = false;
    one.At(3, [&one] { one.CloseWindow(); });
    EXPECT_EQ(
        RunProgram(one, verbose ? std::vector<std::string>{"-v"} : std::vector<std::string>{}),
        kClosedByUser);
    EXPECT_EQ(one.log_files.size(), verbose ? 1u : 0u);
    EXPECT_EQ(one.log_files.count("/games/civ2/mytool-log.txt"), verbose ? 1u : 0u);
  }
}

}  // namespace
}  // namespace kelvane
