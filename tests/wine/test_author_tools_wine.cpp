// End-to-end under Wine: the scenario author's tools of the real kelvane.exe on what an author
// gets wrong, each told as what it is: a program path with blanks that is not in double
// quotes, a folder where a program is named, and a save named by hand that is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/wine/wine_game.h"

namespace kelvane {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(EndToEndWine, EachProgramThatCanNotStartAsWrittenIsToldWhyInCheckAndRun) {
  Game game(std::nullopt);
  std::filesystem::create_directories(game.PathOf("Program Files/Tools"));
  std::filesystem::copy_file(KELVANE_WINDOWS_RECORDER, game.PathOf("Program Files/Tools/x.exe"));
  std::filesystem::create_directory(game.PathOf("tools"));
  const std::string folder = game.WindowsFolder();
  {
    std::ofstream settings(game.PathOf("kelvane.ini"), std::ios::binary);
    settings << "[Turns]\r\n"
             << "6=" << folder << "\\Program Files\\Tools\\x.exe $AUTOSAVE\r\n"
             << "8=" << folder << "\\Lost Files\\Tools\\x.exe \"$AUTOSAVE\"\r\n"
             << "10=tools\r\n"
             << "14=recorder.exe $AUTOSAVE\r\n";
  }
  const std::string settings = folder + "\\kelvane.ini";
  EXPECT_EQ(game.Run({"--check"}), 1);
  const std::string cut_hint = "(a blank ends the program's name: if \"" + folder +
                               "\\Lost Files\\Tools\\x.exe\" is one path, put it in double quotes)";
  for (const std::string& line :
       {// Windows starts it, by a guess that a program of the first words would win.
        settings + ":2: warning: the program \"" + folder +
            "\\Program Files\\Tools\\x.exe\" is found only as Windows guesses where an unquoted "
            "name with blanks ends, and a program \"" +
            folder + "\\Program\" would start in its place: put the name in double quotes\n",
        settings + ":3: error: the program \"" + folder +
            "\\Lost\" can't be found: the command can't start " + cut_hint + "\n",
        settings + ":4: error: the program \"tools\" is a folder, not a program: the command "
                   "can't start\n",
        settings + ": 4 entries in [Turns] give 4 turns; 2 errors, 1 warning\n"}) {
    EXPECT_TRUE(Has(game.Output(), line)) << line << "\nin:\n" << game.Output();
  }

  game.WriteSave("AB_auto.sav", 119, 1'000'000'000);
  EXPECT_EQ(game.Run({"--run", "8", "AB_auto.sav"}), 1);
  EXPECT_EQ(game.Output(), "turn 8: error: the program \"" + folder + "\\Lost\" can't be found " +
                               cut_hint + "\n");
  EXPECT_EQ(game.Run({"--run", "10"}), 1);
  EXPECT_EQ(game.Output(), "turn 10: error: the program \"tools\" is a folder, not a program\n");

  // A save named by hand that is not there is refused, and nothing starts.
  EXPECT_EQ(game.Run({"--run", "14", "nothere_auto.sav"}), 1);
  EXPECT_EQ(game.Output(), "turn 14: error: no save \"nothere_auto.sav\" in " + folder +
                               " to hand the command (without SAVE, the newest autosave there "
                               "is handed)\n");
  EXPECT_FALSE(game.Recorded());

  // What the check warns of does start, with the save named.
  EXPECT_EQ(game.Run({"--run", "6", "AB_auto.sav"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return game.Recorded(); })) << game.Output();
  EXPECT_EQ(game.RecordedArguments(), (std::vector<std::string>{"AB_auto.sav"}));
}

}  // namespace
}  // namespace kelvane
