// End-to-end: the scenario author's tools of the real program in a game folder: the settings
// check, the turns of saves, a turn's command started by hand, the verbose monitor, and the
// options' statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/end_to_end/game_harness.h"

namespace kelvane {
namespace {

// True when part stands anywhere in text, so each expected report line is checked on its own,
// whatever order the report gives the findings in and whatever else it holds.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(AuthorToolsEndToEnd, CheckTellsEachFindingAtItsLineAndTheStatusTellsTheWorst) {
  Game game(
      std::string("; The Great War\r\n"
                  "[Turns]\r\n"
                  "1=recorder $AUTOSAVE\r\n"
                  "7=\"my tool.sh\" \"$AUTOSAVE\"\r\n"
                  "7.5=recorder $autosave\r\n"
                  "9=kelvane_no_such_program\r\n"
                  "10=recorder 'open\r\n"
                  "11=tools\\missing.exe $AUTOSAVE\r\n"));
  const std::string settings = game.Folder().PathOf("kelvane.ini");
  // Status 1 for a file with errors; below, a file that can't be read ends with 2 and a clean one
  // with 0.
  EXPECT_EQ(game.Run({"--check"}), 1);
  const std::string report = game.Stdout();
  for (const std::string& line :
       {settings + ":4: warning: the value's outer quotes (\") are stripped when it is read: "
                   "the command is my tool.sh\" \"$AUTOSAVE\n",
        settings + ":4: error: the program \"my\" can't be found: the command can't start\n",
        settings + ":5: warning: the key \"7.5\" reads as turn 8\n",
        settings + ":5: warning: \"$autosave\" is not replaced by the save's name: only "
                   "\"$AUTOSAVE\", in upper case, is\n",
        settings + ":5: warning: turn 8 directly follows turn 7: once turn 7's command has "
                   "started, the search begins anew, and turn 8's save is the one it finds, "
                   "which is only noted, so this command does not start; join it to turn 7's "
                   "command, or leave a turn between them\n",
        settings + ":6: error: the program \"kelvane_no_such_program\" can't be found: the "
                   "command can't start\n",
        settings + ":7: error: the command can't be split into words: a quote is left open\n",
        settings + ":8: error: the program \"tools\\missing.exe\" can't be found: the command "
                   "can't start\n",
        settings + ": 6 entries in [Turns] give 6 turns; 4 errors, 5 warnings\n"}) {
    EXPECT_TRUE(Has(report, line)) << line << "\nin:\n" << report;
  }
  EXPECT_FALSE(Has(report, ":3:")) << report;  // the recorder beside the program is found
  // The check writes its report on standard output alone.
  EXPECT_EQ(game.Stderr(), "");

  // A named settings file that is not there gives status 2, as a file that can't be read.
  EXPECT_EQ(game.Run({"--check", game.Folder().PathOf("missing.ini")}), 2);
  EXPECT_TRUE(Has(game.Stdout(), "missing.ini: error: can't be read")) << game.Stdout();
  // A folder that is not there is told as such, not as a missing file.
  const std::string gone = game.Folder().PathOf("gone");
  EXPECT_EQ(game.Run({"--check", gone + "/mod.ini"}), 2);
  // The reason names the chdir into the file's folder as the call that failed, with the system's
  // code.
  EXPECT_EQ(game.Stdout(), gone + "/mod.ini: error: its folder " + gone +
                               " can't be opened: run-time error 76 (Path not found) [chdir " +
                               gone + ": No such file or directory; system code 2]\n");

  game.Folder().Write("clean.ini", "[Turns]\n120=recorder $AUTOSAVE\n");
  // A settings file as the only argument gives the same summary, in the singular forms for one
  // entry and one turn, and status 0 with no errors.
  EXPECT_EQ(game.Run({game.Folder().PathOf("clean.ini")}), 0);
  EXPECT_EQ(game.Stdout(), game.Folder().PathOf("clean.ini") +
                               ": 1 entry in [Turns] gives 1 turn; 0 errors, 0 warnings\n");
}

TEST(AuthorToolsEndToEnd, AFileThatIsThereButCanNotRunIsToldAsWhatItIs) {
  Game game(
      std::string("[Turns]\n"
                  "2=./announce.sh $AUTOSAVE\n"
                  "20=readme.txt\n"
                  "30=tools\\announce.sh\n"
                  "40=kit\\missing.sh\n"
                  "50=dos $AUTOSAVE\n"));
  game.Folder().Write("announce.sh", "#!/bin/sh\necho \"$1\"\n");
  std::filesystem::permissions(
      game.Folder().PathOf("announce.sh"),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A text with no #! line, which the system can't run.
  game.Folder().Write("readme.txt", "Read me first.\n");
  std::filesystem::create_directory(game.Folder().PathOf("tools"));
  game.Folder().Write("tools/announce.sh", "#!/bin/sh\n");
  // A DOS program: "MZ" and its header, which points at no header of a Windows program.
  game.Folder().Write("DOS.EXE", "MZ" + std::string(94, '\0'));
  const std::string settings = game.Folder().PathOf("kelvane.ini");
  EXPECT_EQ(game.Run({"--check"}), 1);
  EXPECT_EQ(game.Stdout(),
            settings +
                ":2: error: the program \"./announce.sh\" is there but has no run bit: the "
                "command can't start (chmod +x ./announce.sh gives it one)\n" +
                settings +
                ":3: error: the program \"readme.txt\" is there but is not a program: the "
                "command can't start (neither a program nor a script that the system runs)\n" +
                settings +
                ":4: error: the program \"tools\\announce.sh\" can't be found: the command can't "
                "start (on Linux a backslash in a program that is not a Windows program escapes "
                "the next character: \"toolsannounce.sh\" was looked for)\n" +
                settings +
                ":5: error: the program \"kit\\missing.sh\" can't be found: the command can't "
                "start\n" +
                settings +
                ":6: error: the program \"dos\" is a 16-bit program, for DOS or an old Windows, "
                "which 64-bit Windows can't run: the command can't start\n" +
                settings + ": 5 entries in [Turns] give 5 turns; 5 errors, 0 warnings\n");
  // A save for --run to hand the command; its turn does not matter here.
  game.WriteSave("AB_auto.sav", 119, 1'000'000'000);
  // --run gives the same reason as the check, without ": the command can't start".
  EXPECT_EQ(game.Run({"--run", "2", "AB_auto.sav"}), 1);
  EXPECT_EQ(game.Stdout(),
            "turn 2: error: the program \"./announce.sh\" is there but has no run bit (chmod +x "
            "./announce.sh gives it one)\n");
  // Not started through Wine only for Wine to fail.
  EXPECT_EQ(game.Run({"--run", "50", "AB_auto.sav"}), 1);
  EXPECT_EQ(game.Stdout(),
            "turn 50: error: the program \"dos\" is a 16-bit program, for DOS or an old Windows, "
            "which 64-bit Windows can't run\n");
}

TEST(AuthorToolsEndToEnd, EachProgramThatCanNotStartAsWrittenIsToldWhyInCheckAndRun) {
  Game game(
      std::string("[Turns]\n"
                  "6=C:\\Program Files\\Tools\\x.exe $AUTOSAVE\n"
                  "8=my tools/run.sh \"$AUTOSAVE\"\n"
                  "10=tools\n"
                  "12=Tools/OK.sh $AUTOSAVE\n"
                  "14=recorder $AUTOSAVE\n"));
  // Every file is given its run bit, so only the way its name is written keeps each command from
  // starting.
  const auto executable = std::filesystem::perms::owner_all;
  std::filesystem::create_directory(game.Folder().PathOf("my tools"));
  game.Folder().Write("my tools/run.sh", "#!/bin/sh\n");
  std::filesystem::permissions(game.Folder().PathOf("my tools/run.sh"), executable);
  std::filesystem::create_directory(game.Folder().PathOf("tools"));
  game.Folder().Write("tools/ok.sh", "#!/bin/sh\n");
  std::filesystem::permissions(game.Folder().PathOf("tools/ok.sh"), executable);
  const std::string settings = game.Folder().PathOf("kelvane.ini");
  // Each case gives the entry's line in the settings file and its turn's key; %s marks where the
  // check's words go.
  const struct {
    int line;
    const char* turn;
    std::string why;  // after "the program ", with ": the command can't start" where it goes
  } cases[] = {
      {2, "6",
       "\"C:\\Program\" can't be found%s (a blank ends the program's name: if \"C:\\Program "
       "Files\\Tools\\x.exe\" is one path, put it in double quotes)"},
      {3, "8",
       "\"my\" can't be found%s (\"my tools/run.sh\" is a file: put its name in double quotes to "
       "start it)"},
      {4, "10", "\"tools\" is a folder, not a program%s"},
      {5, "12",
       "\"Tools/OK.sh\" can't be found%s (the file is \"tools/ok.sh\": on Linux the letter case "
       "of a program's name counts)"},
  };
  // Puts the text in place of the first %s: for turn 10, the check reads "\"tools\" is a folder,
  // not a program: the command can't start", and --run reads the same without the tail.
  auto with = [](std::string why, const std::string& then) {
    return why.replace(why.find("%s"), 2, then);
  };
  // Five entries, and the recorder of turn 14 raises nothing: 4 errors.
  EXPECT_EQ(game.Run({"--check"}), 1);
  for (const auto& c : cases) {
    const std::string line = settings + ":" + std::to_string(c.line) + ": error: the program " +
                             with(c.why, ": the command can't start") + "\n";
    EXPECT_TRUE(Has(game.Stdout(), line)) << line << "\nin:\n" << game.Stdout();
  }
  EXPECT_TRUE(Has(game.Stdout(), ": 5 entries in [Turns] give 5 turns; 4 errors, 0 warnings\n"))
      << game.Stdout();
  game.WriteSave("AB_auto.sav", 119, 1'000'000'000);
  for (const auto& c : cases) {
    EXPECT_EQ(game.Run({"--run", c.turn, "AB_auto.sav"}), 1) << c.turn;
    EXPECT_EQ(game.Stdout(),
              std::string("turn ") + c.turn + ": error: the program " + with(c.why, "") + "\n");
  }
  // A save named by hand that is not there is refused, and nothing starts.
  EXPECT_EQ(game.Run({"--run", "14", "nothere_auto.sav"}), 1);
  EXPECT_EQ(game.Stdout(), "turn 14: error: no save \"nothere_auto.sav\" in " +
                               game.Folder().Path() +
                               " to hand the command (without SAVE, the newest autosave there "
                               "is handed)\n");
  // No record has an "end" line, so none of the --run calls above started the recorder.
  EXPECT_EQ(game.RecordCount(), 0);
}

// The name's letter case differs from AB_auto.sav of the other tests; it is still told as a saved
// game.
TEST(AuthorToolsEndToEnd, ASavedGameNamedAsTheSettingsFileIsToldAsOne) {
  Game game(std::string("[Turns]\n1=recorder\n"));
  game.WriteSave("Ab_Auto.SAV", 120, 1'000'000'000);
  const std::string save = game.Folder().PathOf("Ab_Auto.SAV");
  // Given where a settings file goes, with or without --check, the save ends with 1 and the
  // message points to --turn.
  EXPECT_EQ(game.Run({save}), 1);
  EXPECT_EQ(game.Stdout(), save + ": error: a saved game, not a settings file: \"kelvane --turn " +
                               save + "\" tells its turn\n");
  EXPECT_EQ(game.Run({"--check", save}), 1);
  EXPECT_EQ(game.Stdout(), save + ": error: a saved game, not a settings file: \"kelvane --turn " +
                               save + "\" tells its turn\n");
}

TEST(AuthorToolsEndToEnd, TurnTellsEachSavesTurn) {
  Game game(std::string("[Turns]\n1=recorder\n"));
  game.WriteSave("AB_auto.sav", 120, 1'000'000'000);
  game.Folder().Write("short.sav", "CIVIL");  // a save cut short
  // The turn and version as the save's bytes hold them, with status 0.
  EXPECT_EQ(game.Run({"--turn", game.Folder().PathOf("AB_auto.sav")}), 0);
  EXPECT_EQ(game.Stdout(), game.Folder().PathOf("AB_auto.sav") + ": turn 120 (version 49)\n");
  // Five bytes hold no turn: status 1.
  EXPECT_EQ(game.Run({"--turn", game.Folder().PathOf("short.sav")}), 1);
  EXPECT_EQ(game.Stdout(),
            game.Folder().PathOf("short.sav") + ": error: too short to hold a turn\n");
  // Any file long enough holds two words where a save's version and turn stand.
  game.Folder().Write("passwd", std::string(1000, 'x'));
  // A long enough file that is no save is still refused, with its own message.
  EXPECT_EQ(game.Run({"--turn", game.Folder().PathOf("passwd")}), 1);
  EXPECT_EQ(game.Stdout(), game.Folder().PathOf("passwd") + ": error: not a saved game\n");
}

TEST(AuthorToolsEndToEnd, RunStartsTheTurnsCommandWithTheNewestAutosaveInTheGameFolder) {
  Game game(
      std::string("[Turns]\n120=recorder $AUTOSAVE \"two words\"\n121=kelvane_no_such_program\n"));
  game.WriteSave("AB_auto.sav", 119, 1'000'000'000);
  // 100 seconds newer than AB_auto.sav, so it is the newest autosave and the one handed when --run
  // names no save.
  game.WriteSave("CD_auto.sav", 119, 1'000'000'100);
  EXPECT_EQ(game.Run({"--run", "120"}), 0);
  EXPECT_TRUE(Has(game.Stdout(), "turn 120: started pid ")) << game.Stdout();
  // The quoted "two words" stays one word, shown quoted in the report.
  EXPECT_TRUE(Has(game.Stdout(), ": program ./recorder, words: recorder CD_auto.sav 'two words'\n"))
      << game.Stdout();
  // The recorder runs apart from the program, which may end first: wait for its record's "end"
  // line before reading the records.
  ASSERT_TRUE(WaitUntil([&] { return game.RecordCount() == 1; }));
  EXPECT_EQ(RecordedArguments(game.Records()),
            (std::vector<std::vector<std::string>>{{"CD_auto.sav", "two words"}}));
  // The command runs in the game folder.
  EXPECT_EQ(RecordedValue(game.Records(), "cwd"), game.Folder().Path());

  // A named save, with a program that can't be found: status 1.
  EXPECT_EQ(game.Run({"--run", "121", "AB_auto.sav"}), 1);
  EXPECT_EQ(game.Stdout(),
            "turn 121: error: the program \"kelvane_no_such_program\" can't be found\n");
}

TEST(AuthorToolsEndToEnd, VerboseTellsTheMonitorsEventsOnStandardError) {
  Game game(std::string("[Turns]\n120=recorder $AUTOSAVE\n"));
  Launch launch;
  launch.arguments = {"-v"};
  // Started, not run to its end: the monitor keeps running until the Game is destroyed.
  game.Start(launch);
  ASSERT_TRUE(game.StderrHas("kelvane: searching for an autosave")) << game.Stderr();
  const int64_t noted = game.WriteSaveForTheSearch("AB_auto.sav", 119);
  ASSERT_TRUE(game.StderrHas("kelvane: found AB_auto.sav, written ")) << game.Stderr();
  // A folder in the save's place for a while: told as what it is, with the system's reason,
  // not as a save that the game is replacing.
  const std::string save = game.Folder().PathOf("AB_auto.sav");
  // The monitor has taken in the found save before the save gives way to a folder.
  ASSERT_TRUE(game.AwaitQuiet());
  std::filesystem::remove(save);
  std::filesystem::create_directory(save);
  ASSERT_TRUE(
      game.StderrHas("kelvane: the look at AB_auto.sav failed, run-time error 75 (Path/File "
                     "access error) [stat AB_auto.sav: Is a directory; system code 21]: tried "
                     "again after a wait\n"))
      << game.Stderr();
  // Told once while it stays (the moment between the save's removal and the folder may show
  // as a save not there, which it was).
  ASSERT_TRUE(game.AwaitQuiet());
  // Once the monitor is quiet again, the failed look has still been told only once.
  EXPECT_EQ(game.StderrCount("the look at AB_auto.sav failed"), 1) << game.Stderr();
  std::filesystem::remove(save);
  // A new write whose turn 120 has an entry, so that its command starts.
  game.WriteSaveAgain("AB_auto.sav", 120, noted);
  ASSERT_TRUE(
      game.StderrHas("kelvane: AB_auto.sav written: turn 120, command: recorder $AUTOSAVE\n"))
      << game.Stderr();
  ASSERT_TRUE(game.StderrHas(": program ./recorder, words: recorder AB_auto.sav\n"))
      << game.Stderr();
  // The search after the command is told once the command has started: wait for its line.
  WaitUntil([&] { return game.StderrCount("kelvane: searching for an autosave") >= 2; });
  EXPECT_EQ(game.StderrCount("kelvane: searching for an autosave"), 2);
  // In verbose mode every event goes to standard error; standard output stays empty.
  EXPECT_EQ(game.Stdout(), "");
}

TEST(AuthorToolsEndToEnd, HelpVersionAndAWrongOptionEndWithTheirStatuses) {
  // No settings file in the folder; the options below need none.
  Game game(std::nullopt);
  EXPECT_EQ(game.Run({"--help"}), 0);
  EXPECT_TRUE(Has(game.Stdout(), "--check [SETTINGS]")) << game.Stdout();
  EXPECT_EQ(game.Run({"--version"}), 0);
  // The version text starts with the program's name.
  EXPECT_EQ(game.Stdout().rfind("Kelvane ", 0), 0u) << game.Stdout();
  // An unknown option: status 2, with the error and the usage on standard error, nothing on
  // standard output.
  EXPECT_EQ(game.Run({"--frobnicate"}), 2);
  EXPECT_TRUE(Has(game.Stderr(), "kelvane: error: ")) << game.Stderr();
  EXPECT_TRUE(Has(game.Stderr(), "\nUsage: kelvane ")) << game.Stderr();
  EXPECT_EQ(game.Stdout(), "");
}

}  // namespace
}  // namespace kelvane
