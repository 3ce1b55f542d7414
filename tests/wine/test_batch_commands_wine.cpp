// A Windows scenario's batch files under kelvane.exe, which Windows hands to cmd: a save's name
// that cmd would read as an operator reaches the batch file as its argument and starts nothing
// else; a name that cmd can't be handed is refused, and why is told; a batch file gets its
// arguments as the author wrote them, quotes and all, as the Linux build hands them
// (tests/end_to_end/test_windows_commands_wine.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/wine/wine_game.h"

namespace kelvane {
namespace {

using std::chrono::milliseconds;

// Past this after a batch file's command, what cmd would have run after it has started.
constexpr milliseconds kSettled(3000);

class BatchCommandsWine : public EndToEndWine {};

// A file of the game folder, written as it stands.
void WriteIn(const Game& game, const std::string& name, const std::string& text) {
  std::ofstream(game.PathOf(name), std::ios::binary) << text;
}

// The text of a command line after its program part (in quotes, as cmd writes it).
std::string AfterTheProgram(const std::string& command_line) {
  const size_t end = command_line.find('"', 1);
  return end == std::string::npos ? "" : command_line.substr(end + 1);
}

// Starts kelvane.exe, lets its search find and note the save, then writes the save's turn.
void PlayTurn(Game& game, const std::string& save, const std::string& caption, int turn) {
  game.Start();
  const std::string window = FindWindow("^Kelvane - Searching\\.\\.\\.$");
  ASSERT_FALSE(window.empty()) << game.Output();
  const int64_t noted = game.WriteSaveForTheSearch(save, turn - 1);  // only noted
  ASSERT_TRUE(CaptionBecomes(window, caption)) << WindowName(window);
  game.WriteSaveAgain(save, turn, noted);
}

TEST_F(BatchCommandsWine,
       ASaveNamedWithCmdsOperatorReachesTheBatchFileAsItsArgumentAndNothingElse) {
  Game game(std::string("[Turns]\r\n120=rep.bat $AUTOSAVE\r\n"));
  WriteIn(game, "rep.bat", "@\"%~dp0recorder.exe\" %*\r\n");
  // What cmd would run for the rest of the name, were the '&' its operator.
  game.CopyRecorderAs("s_auto.sav.exe");
  game.RecordEachStart();
  PlayTurn(game, "&s_auto.sav", "Kelvane - &s_auto.sav", 120);
  ASSERT_TRUE(WaitUntil([&] { return !game.Starts().empty(); })) << game.Output();
  std::this_thread::sleep_for(kSettled);
  const std::vector<Game::Started> starts = game.Starts();
  ASSERT_EQ(starts.size(), 1u) << "only the batch file's command";
  EXPECT_EQ(starts[0].arguments, std::vector<std::string>{"&s_auto.sav"});
  EXPECT_EQ(AfterTheProgram(starts[0].values.at("cmdline")), " \"&s_auto.sav\"");
}

TEST_F(BatchCommandsWine, ABatchFileGetsItsArgumentsAsWrittenQuotesAndAllAsOnLinux) {
  Game game(std::string("[Turns]\r\n120=rep.bat 7 \"$AUTOSAVE\" $AUTOSAVE\r\n"));
  WriteIn(game, "rep.bat", "@\"%~dp0recorder.exe\" [%1] [%2] [%3]\r\n");
  PlayTurn(game, "ab_auto.sav", "Kelvane - ab_auto.sav", 120);
  ASSERT_TRUE(WaitUntil([&] { return game.Recorded(); })) << game.Output();
  EXPECT_EQ(AfterTheProgram(game.Record().at("cmdline")), " [7] [\"ab_auto.sav\"] [ab_auto.sav]");
}

TEST_F(BatchCommandsWine, CmdNamedAsTheProgramGetsTheNameAsTextWhereItTakesItsQuotesOff) {
  // cmd /c takes the first and the last quote off "recorder.exe &s_auto.sav".
  Game game(std::string("[Turns]\r\n120=cmd /c \"recorder.exe $AUTOSAVE\"\r\n"));
  game.CopyRecorderAs("s_auto.sav.exe");
  game.RecordEachStart();
  game.WriteSave("&s_auto.sav", 120, Seconds(CLOCK_REALTIME));
  ASSERT_EQ(game.Run({"--run", "120", "&s_auto.sav"}), 0) << game.Output();
  EXPECT_NE(game.Output().find(": command line: cmd /c \"recorder.exe \"&s_auto.sav\"\"\n"),
            std::string::npos)
      << game.Output();
  ASSERT_TRUE(WaitUntil([&] { return !game.Starts().empty(); })) << game.Output();
  std::this_thread::sleep_for(kSettled);
  const std::vector<Game::Started> starts = game.Starts();
  ASSERT_EQ(starts.size(), 1u) << "only the recorder";
  EXPECT_EQ(starts[0].arguments, std::vector<std::string>{"&s_auto.sav"});
}

TEST_F(BatchCommandsWine, TheRunToolTellsWhatItStartsOrWhyASaveNameIsRefused) {
  Game game(std::string("[Turns]\r\n120=rep.bat \"$AUTOSAVE\"\r\n"));
  WriteIn(game, "rep.bat", "@\"%~dp0recorder.exe\" %*\r\n");
  game.RecordEachStart();
  game.WriteSave("&s_auto.sav", 120, Seconds(CLOCK_REALTIME));
  ASSERT_EQ(game.Run({"--run", "120", "&s_auto.sav"}), 0) << game.Output();
  EXPECT_NE(game.Output().find(": command line: rep.bat \"&s_auto.sav\"\n"), std::string::npos)
      << game.Output();
  ASSERT_TRUE(WaitUntil([&] { return game.Starts().size() == 1; }));

  game.WriteSave("%PATH%_auto.sav", 120, Seconds(CLOCK_REALTIME));
  EXPECT_EQ(game.Run({"--run", "120", "%PATH%_auto.sav"}), 1) << game.Output();
  EXPECT_EQ(game.Output(),
            "turn 120: error: the program \"rep.bat\" could not start: run-time error 52 (Bad "
            "file name or number) [the save's name \"%PATH%_auto.sav\" holds '%', which cmd "
            "reads as a variable's mark even inside quotes: it can't be handed to cmd safely]\n");
  std::this_thread::sleep_for(kSettled);
  EXPECT_EQ(game.Starts().size(), 1u) << "nothing started for the refused name";
}

}  // namespace
}  // namespace kelvane
