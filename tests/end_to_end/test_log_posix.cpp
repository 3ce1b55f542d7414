// End-to-end: the log that -v keeps where standard error goes nowhere (a program started by a
// desktop's launcher), beside the program, from its first line to the last that a signal
// leaves, with a display and without.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/end_to_end/game_harness.h"

namespace kelvane {
namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line of the log: the time to the millisecond, then the text.
::testing::AssertionResult IsLogLine(const std::string& line, const std::string& text) {
  static const std::regex kTime(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} UTC\] )");
  std::smatch time;
  if (!std::regex_search(line, time, kTime)) return ::testing::AssertionFailure() << line;
  if (line.substr(time.length()) != text) return ::testing::AssertionFailure() << line;
  return ::testing::AssertionSuccess();
}

TEST(LogEndToEnd, WithoutStandardErrorVerboseKeepsALogBesideTheProgramFromFirstToLastLine) {
  const bool display = std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0';
  const struct {
    const char* how;
    Launch::NoError nowhere;
    bool with_display;
    int status;             // after SIGTERM
    const char* last_line;  // after SIGTERM
  } cases[] = {
      {"/dev/null, without a display", Launch::NoError::kNullDevice, false, 0,
       "kelvane: ended: SIGTERM closed its status line, exit status 0"},
      {"no descriptor, with a display", Launch::NoError::kNoDescriptor, true, 128 + SIGTERM,
       "kelvane: ended: the signal SIGTERM ended it"},
      {"/dev/null, with a display", Launch::NoError::kNullDevice, true, 128 + SIGTERM,
       "kelvane: ended: the signal SIGTERM ended it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.with_display && !display) continue;
    // A folder beyond ASCII: the log holds its name as the system does, in UTF-8.
    Game game(std::string("[Turns]\n120=true\n"), "Gr\u00f6\u00dfe");
    game.Folder().Write("kelvane-log.txt", "[2026-12-13 02:19:58.030 UTC] kelvane: before\n");
    Launch launch;
    launch.with_display = c.with_display;
    launch.arguments = {"-v"};
    launch.standard_error_nowhere = c.nowhere;
    game.Start(launch);
    const std::string log = game.Folder().PathOf("kelvane-log.txt");
    ASSERT_TRUE(WaitUntil([&] {
      return game.Folder().Read("kelvane-log.txt").find("searching for an autosave") !=
             std::string::npos;
    })) << game.Folder().Read("kelvane-log.txt");
    kill(game.Pid(), SIGTERM);
    EXPECT_EQ(game.ExitStatus(), c.status);

    EXPECT_EQ(game.Folder().Read("kelvane-log-previous.txt"),
              "[2026-12-13 02:19:58.030 UTC] kelvane: before\n");
    const std::vector<std::string> lines = LinesOf(game.Folder().Read("kelvane-log.txt"));
    ASSERT_GE(lines.size(), 4u) << game.Folder().Read("kelvane-log.txt");
    EXPECT_TRUE(IsLogLine(lines.front(), "kelvane: Kelvane " KELVANE_VERSION
                                         ", the Linux build, starts in the game folder " +
                                             game.Folder().Path() + " with the settings file " +
                                             game.Folder().PathOf("kelvane.ini")));
    EXPECT_TRUE(IsLogLine(lines[1], "kelvane: watching the game folder " + game.Folder().Path() +
                                        ", with 1 turn from " +
                                        game.Folder().PathOf("kelvane.ini")));
    EXPECT_TRUE(IsLogLine(lines.back(), c.last_line));
    EXPECT_EQ(game.Stderr(), "") << "nothing went to where standard error was";
  }
}

}  // namespace
}  // namespace kelvane
