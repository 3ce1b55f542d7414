// End-to-end under Wine: what kelvane.exe tells the player and the author. The log that -v
// keeps beside the program when it is started without a console (from a shortcut), its
// reports through a pipe in UTF-8, and why it ends when there is no display.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/wine/wine_game.h"

namespace kelvane {
namespace {

// "Größe" as the ANSI code page of Wine's default locale writes it (windows-1252), and as
// UTF-8.
constexpr char kAnsiLetters[] =
    "Gr\xf6\xdf"
    "e";
constexpr char kUtf8Letters[] = "Gr\u00f6\u00dfe";

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a log line, after its time to the millisecond; empty when it has no such time.
std::string AfterTime(const std::string& line) {
  static const std::regex kTime(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} UTC\] )");
  std::smatch time;
  return std::regex_search(line, time, kTime) ? line.substr(time.length()) : "";
}

class ReportsWine : public ::testing::Test {
 protected:
  void SetUp() override { RequireDisplay(); }
};

TEST_F(ReportsWine, StartedWithoutAConsoleVerboseKeepsALogBesideTheProgram) {
  Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"), KELVANE_WINE_PREFIX,
            kUtf8Letters);
  std::ofstream(game.PathOf("kelvane-log.txt"), std::ios::binary) << "the session before\r\n";
  // As a shortcut whose target ends in -v starts it: no console, no standard handles.
  game.Start({"-v"}, Game::From::kExplorer);
  const std::string window = FindWindow("^Kelvane - Searching\\.\\.\\.$");
  ASSERT_FALSE(window.empty()) << game.Output();
  Shell("wmctrl -i -c " + window);
  EXPECT_EQ(game.ExitStatus(), 0);

  std::ifstream previous(game.PathOf("kelvane-log-previous.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(previous), {}), "the session before\r\n");
  std::ifstream file(game.PathOf("kelvane-log.txt"), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::vector<std::string> lines = LinesOf(log);
  ASSERT_GE(lines.size(), 3u) << log;
  // The folder's name in UTF-8, as the log's encoding is.
  const std::regex first(
      "kelvane: Kelvane [0-9.]+, the Windows build under Wine [^,]+, starts in "
      "the game folder (.*) with the settings file (.*)");
  std::smatch parts;
  const std::string first_text = AfterTime(lines.front());
  ASSERT_TRUE(std::regex_match(first_text, parts, first)) << lines.front();
  EXPECT_EQ(parts[1], game.WindowsFolder());
  EXPECT_EQ(parts[2], game.WindowsFolder() + "\\kelvane.ini");
  EXPECT_NE(game.WindowsFolder().find(kUtf8Letters), std::string::npos);
  EXPECT_EQ(AfterTime(lines[1]), "kelvane: watching the game folder " + game.WindowsFolder() +
                                     ", with 1 turn from " + game.WindowsFolder() +
                                     "\\kelvane.ini");
  EXPECT_EQ(AfterTime(lines.back()), "kelvane: ended: its window was closed, exit status 0");
  EXPECT_EQ(game.Output(), "") << "nothing went to the standard handles";
}

TEST_F(ReportsWine, CheckWritesItsReportThroughAPipeInUtf8) {
  Game game(std::string("[Turns]\r\n5=tools\\") + kAnsiLetters + ".exe $AUTOSAVE\r\n",
            KELVANE_WINE_PREFIX, kUtf8Letters);
  const std::string settings = game.WindowsFolder() + "\\kelvane.ini";
  // Standard output is a pipe (to cat, and on to the test's).
  const std::string output =
      Shell("cd / && " + Quoted(KELVANE_WINE_RUN) + " " + Quoted(KELVANE_WINE_PREFIX) + " " +
            Quoted(game.PathOf("kelvane.exe")) + " --check 2>&1 </dev/null | cat");
  EXPECT_EQ(output, settings + ":2: error: the program \"tools\\" + kUtf8Letters +
                        ".exe\" can't be found: the command can't start\n" + settings +
                        ": 1 entry in [Turns] gives 1 turn; 1 error, 0 warnings\n");
}

TEST_F(ReportsWine, WithoutADisplayTheMonitorSaysWhyOnStandardError) {
  Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"));
  // Wine's server for the prefix runs with the display, as for the other cases: a program
  // without one then finds no display of its own.
  AskWindows("no such window");
  const std::string output = Shell(
      "cd / && env -u DISPLAY " + Quoted(KELVANE_WINE_RUN) + " " + Quoted(KELVANE_WINE_PREFIX) +
      " " + Quoted(game.PathOf("kelvane.exe")) + " 2>&1 </dev/null; echo \"status=$?\"");
  EXPECT_EQ(output,
            "Kelvane\n\nRun-time error '7':\n\nOut of memory\n\n(CreateWindowEx: Wine found no "
            "display to show windows on: DISPLAY is not set, or its X server can't be reached)"
            "\nstatus=1\n");
}

}  // namespace
}  // namespace kelvane
