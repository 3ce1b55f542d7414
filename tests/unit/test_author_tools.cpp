// The scenario author's tools on the scripted fake host: the turns of saves, and a turn's
// command started by hand.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

// With --turn, each named save gets one line, in the order given: its turn and version, or the
// reason it can't give them. The status is 0 only when every save gives a turn; a failure sets it
// to 1, but the saves after it are still read.
TEST(AuthorTools, TurnTellsTheTurnAndVersionOfEachSaveAndFailsOnOneThatCantBeRead) {
  FakeHost host("/games/civ2");
  host.Write("ab_auto.sav", SaveBytes(49, 120));
  // The turn is read as signed: a save written with -3 is reported as turn -3, not as a large
  // positive number.
  host.Write("old.sav", SaveBytes(44, -3));
  // Twenty bytes stop before the place the turn is read from, so this save fails with "too short
  // to hold a turn" rather than "not a saved game".
  host.Write("short.sav", SaveBytes(49, 120).substr(0, 20));  // a save cut short
  // Long enough to hold a turn, but no save: the file does not begin with "CIVILIZE".
  std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
  while (passwd.size() < 1024) passwd += passwd;
  // The 32-byte line doubles through 64, 128 and so on up to 1024 bytes. Its length can't reject
  // it, so only the check of its first eight bytes can.
  host.Write("passwd", passwd);
  std::string lower_case = SaveBytes(49, 120);
  // With the header in lower case, the save is refused: the check counts letter case.
  lower_case.replace(0, 8, "civilize");
  host.Write("lower.sav", lower_case);
  std::string last_byte = SaveBytes(49, 120);
  // Only the eighth byte differs, so the test shows the whole header is compared, not just its
  // start.
  last_byte[7] = 'S';
  host.Write("civilizs.sav", last_byte);
  EXPECT_EQ(RunProgram(host, {"--turn", "ab_auto.sav", "old.sav"}), 0);
  EXPECT_EQ(host.output, "ab_auto.sav: turn 120 (version 49)\nold.sav: turn -3 (version 44)\n");

  // The same host is reused and its output builds up across runs, so it is cleared before each
  // later run.
  host.output.clear();
  // A folder entry is put straight into the listing, with no content and stamped now. Opening it
  // then fails with the system's "Is a directory".
  host.entries.push_back({"folder.sav", FakeHost::Kind::kFolder, "", host.now});
  EXPECT_EQ(RunProgram(host, {"--turn", "short.sav", "none.sav", "folder.sav", "ab_auto.sav"}), 1);
  // The system's reason comes after the run-time error.
  EXPECT_EQ(host.output,
            "short.sav: error: too short to hold a turn\n"
            "none.sav: error: can't be read: run-time error 53 (File not found) [open none.sav: "
            "No such file or directory; system code 2]\n"
            "folder.sav: error: can't be read: run-time error 75 (Path/File access error) [open "
            "folder.sav: Is a directory; system code 21]\n"
            "ab_auto.sav: turn 120 (version 49)\n");
  // finished_reports keeps one report per run. The last one belongs to this run, and it is marked
  // failed because some save failed.
  EXPECT_TRUE(host.finished_reports.back().failed);

  host.output.clear();
  // The file with no header, the lower-case header and the one wrong byte each fail the same
  // check. The good save after them still prints its turn.
  EXPECT_EQ(RunProgram(host, {"--turn", "passwd", "lower.sav", "civilizs.sav", "ab_auto.sav"}), 1);
  EXPECT_EQ(host.output,
            "passwd: error: not a saved game\n"
            "lower.sav: error: not a saved game\n"
            "civilizs.sav: error: not a saved game\n"
            "ab_auto.sav: turn 120 (version 49)\n");
  EXPECT_TRUE(host.finished_reports.back().failed);
}

// Each case gets a fresh host with two autosaves a second apart and a file that is not a save.
// Each checks the status, the output and the words started, and that --run neither moves the
// current folder nor opens the status window.
TEST(AuthorTools, RunStartsATurnsCommandAsTheMonitorWouldOrTellsWhyNot) {
  const struct {
    const char* what;
    const char* settings;
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::vector<std::vector<std::string>> started;
    // Where it is set, fail_next names a host call and how many of its next calls fail. In these
    // cases {"FileModified", 1} yields run-time error 68 (Device unavailable), as the expected
    // output shows.
    std::map<std::string, int> fail_next = {};
  } cases[] = {
      {"the newest autosave by default",
       "[Turns]\r\n120=tool $AUTOSAVE \"two words\"\r\n",
       {"--run", "120"},
       0,
       "turn 120: started pid 1: program tool, words: tool CD_auto.sav 'two words'\n",
       {{"tool", "CD_auto.sav", "two words"}}},
      {"a save named",
       "[Turns]\r\n120=tool $AUTOSAVE\r\n",
       {"--run", "120", "ab_auto.sav"},
       0,
       "turn 120: started pid 1: program tool, words: tool ab_auto.sav\n",
       {{"tool", "ab_auto.sav"}}},
      {"a turn without a command",
       "[Turns]\r\n120=tool\r\n",
       {"--run", "121"},
       1,
       "turn 121: error: no command for this turn in /games/civ2/kelvane.ini\n",
       {}},
      {"a program that can't be found",
       "[Turns]\r\n120=lost $AUTOSAVE\r\n",
       {"--run", "120"},
       1,
       "turn 120: error: the program \"lost\" can't be found\n",
       {}},
      {"a save named that is not there, for a command that names the save",
       "[Turns]\r\n34=tool $AUTOSAVE\r\n",
       {"--run", "34", "nothere_auto.sav"},
       1,
       "turn 34: error: no save \"nothere_auto.sav\" in /games/civ2 to hand the command "
       "(without SAVE, the newest autosave there is handed)\n",
       {}},
      {"a save named that can't be looked at",
       "[Turns]\r\n34=tool $AUTOSAVE\r\n",
       {"--run", "34", "ab_auto.sav"},
       1,
       "turn 34: error: the save \"ab_auto.sav\" can't be looked at: run-time error 68 (Device "
       "unavailable)\n",
       {},
       {{"FileModified", 1}}},
      {"a save named that is not there, for a command that does not name the save",
       "[Turns]\r\n34=tool --reset\r\n",
       {"--run", "34", "nothere_auto.sav"},
       0,
       "turn 34: started pid 1: program tool, words: tool --reset\n",
       {{"tool", "--reset"}}},
      {"a quote left open",
       "[Turns]\r\n120=tool 'x\r\n",
       {"--run", "120"},
       1,
       "turn 120: error: the command can't be split into words: a quote is left open\n",
       {}},
      {"settings that stop start-up",
       "[Turns]\r\n120=tool\r\nx=y\r\n",
       {"--run", "120"},
       1,
       "turn 120: error: the settings stop start-up with run-time error 13 (Type mismatch); "
       "--check tells where\n",
       {}},
      {"an autosave's time that can't be read, which is not one that is gone",
       "[Turns]\r\n120=tool $AUTOSAVE\r\n",
       {"--run", "120"},
       1,
       "turn 120: error: the autosaves in /games/civ2 can't be looked at: run-time error 68 "
       "(Device unavailable)\n",
       {},
       {{"FileModified", 1}}},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    host.missing_programs = {"lost"};
    host.WriteSettings(c.settings);
    host.Write("ab_auto.sav", SaveBytes(49, 1));
    // With the Tick between the two writes, CD_auto.sav is the newer by one second. So the default
    // case hands it over, and not ab_auto.sav, which comes first by name.
    host.Tick();
    host.Write("CD_auto.sav", SaveBytes(49, 2));
    host.Tick();
    host.Write("notes.txt", "x");
    host.fail_next = c.fail_next;
    EXPECT_EQ(RunProgram(host, c.arguments), c.status) << c.what;
    EXPECT_EQ(host.output, c.output) << c.what;
    EXPECT_EQ(host.started_words, c.started) << c.what;
    // --run starts the command from the game's folder and leaves the current folder there.
    EXPECT_EQ(host.current_place, "/games/civ2") << c.what;
    // --run never creates the monitor's status window.
    EXPECT_FALSE(host.window.created) << c.what;
  }

  // Without an autosave in the folder, a command that names none starts all the same; one
  // that needs the save tells how to name one.
  const struct {
    const char* settings;
    int status;
    std::string output;
    std::vector<std::vector<std::string>> started;
  } without_save[] = {
      {"[Turns]\r\n120=tool $AUTOSAVE\r\n",
       1,
       "turn 120: error: no autosave (??_auto.sav, ??_auto.hot or ??_auto.net, or one character "
       "before _auto) in /games/civ2 to hand the command: name one as SAVE (kelvane --run 120 "
       "SAVE)\n",
       {}},
      {"[Turns]\r\n120=tool --reset\r\n",
       0,
       "turn 120: started pid 1: program tool, words: tool --reset\n",
       {{"tool", "--reset"}}},
  };
  for (const auto& c : without_save) {
    // This host holds only the settings file, so the folder has no autosave at all.
    FakeHost empty("/games/civ2");
    empty.WriteSettings(c.settings);
    EXPECT_EQ(RunProgram(empty, {"--run", "120"}), c.status) << c.settings;
    EXPECT_EQ(empty.output, c.output);
    EXPECT_EQ(empty.started_words, c.started);
  }
}

// The newest autosave is picked by write time alone, whatever its extension (.sav, .HOT or .NET)
// or letter case.
TEST(AuthorTools, RunTakesTheNewestAutosaveOfAnyKind) {
  const std::vector<std::string> oldest_first_of_each_case[] = {
      {"ab_auto.sav", "He_Auto.HOT"},
      {"He_Auto.HOT", "ab_auto.sav"},
      {"Ca_Auto.HOT", "He_Auto.HOT"},
      {"He_Auto.HOT", "Na_Auto.NET", "ab_auto.sav"},
      {"ab_auto.sav", "He_Auto.HOT", "Na_Auto.NET"},
  };
  for (const auto& oldest_first : oldest_first_of_each_case) {
    FakeHost host("/games/civ2");
    host.WriteSettings("[Turns]\r\n120=tool $AUTOSAVE\r\n");
    for (const std::string& name : oldest_first) {
      host.Write(name, SaveBytes(49, 119));
      // The Tick after each write makes each later file newer by one second, so the last name in
      // each list is the newest.
      host.Tick();
    }
    EXPECT_EQ(RunProgram(host, {"--run", "120"}), 0) << oldest_first.back();
    // The started word is the name exactly as listed, letter case kept. For example, He_Auto.HOT
    // goes in as written.
    EXPECT_EQ(host.started_words,
              (std::vector<std::vector<std::string>>{{"tool", oldest_first.back()}}));
  }
}

TEST(AuthorTools, RunAndVerboseTellWhyAProgramCanNotStartInTheSameWords) {
  // The monitor's -v and --run share the program search's reasons, hints included.
  const struct {
    const char* command;
    std::string why;
  } cases[] = {
      {"tools", "the program \"tools\" is a folder, not a program"},
      {"Tools/OK.sh $AUTOSAVE",
       "the program \"Tools/OK.sh\" can't be found (the file is \"tools/ok.sh\": on Linux the "
       "letter case of a program's name counts)"},
      {"/opt/My Tools/run.sh $AUTOSAVE",
       "the program \"/opt/My\" can't be found (\"/opt/My Tools/run.sh\" is a file: put its "
       "name in double quotes to start it)"},
      {"/opt/Lost Tools/run.sh \"$AUTOSAVE\"",
       "the program \"/opt/Lost\" can't be found (a blank ends the program's name: if "
       "\"/opt/Lost Tools/run.sh\" is one path, put it in double quotes)"},
  };
  for (const auto& c : cases) {
    auto world = [&c] {
      auto host = std::make_unique<FakeHost>("/games/civ2");
      // "/opt/Lost Tools/run.sh" is missing too, while "/opt/My Tools/run.sh" is not. So the My
      // case hints that a file exists and should be quoted, and the Lost case only hints that a
      // blank ends the name.
      host->missing_programs = {"/opt/My", "/opt/Lost", "/opt/Lost Tools/run.sh"};
      host->program_faults = {{"tools", ProgramFault::kFolder}};
      host->other_letter_cases = {{"Tools/OK.sh", "tools/ok.sh"}};
      host->WriteSettings(std::string("[Turns]\r\n120=") + c.command + "\r\n");
      return host;
    };
    // world() builds two identical hosts, one for --run and one for the monitor, so both meet the
    // same faults.
    const auto run = world();
    // An autosave is present, so a failure here comes from the program search and not from a
    // missing save.
    run->Write("ab_auto.sav", SaveBytes(49, 119));
    EXPECT_EQ(RunProgram(*run, {"--run", "120"}), 1) << c.command;
    EXPECT_EQ(run->output, "turn 120: error: " + c.why + "\n");

    const auto monitor = world();
    // max_pumps caps the monitor's loop at 20 pumps so the run ends. The test expects status -1
    // from such a run.
    monitor->max_pumps = 20;
    // The write at pump 1 is the one the search only notes. The write at pump 5, a second later
    // with turn 120, is the one whose command the monitor tries to start.
    monitor->At(1, [&] {
      monitor->Tick();
      monitor->Write("ab_auto.sav", SaveBytes(49, 119));
    });
    monitor->At(5, [&] {
      monitor->Tick();
      monitor->Write("ab_auto.sav", SaveBytes(49, 120));
    });
    EXPECT_EQ(RunProgram(*monitor, {"-v"}), -1) << c.command;
    // The reason is looked for as a substring because the logged line begins with a prefix that
    // ends in "] ".
    EXPECT_NE(monitor->errors.find(std::string("] kelvane: could not start \"") + c.command +
                                   "\": " + c.why + "\n"),
              std::string::npos)
        << c.command << ":\n"
        << monitor->errors;
    // No program is started, even though the monitor reached a turn that has a command.
    EXPECT_TRUE(monitor->started.empty()) << c.command;
  }
}

}  // namespace
}  // namespace kelvane
