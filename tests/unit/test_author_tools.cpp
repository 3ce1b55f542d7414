// The scenario author's tools on the scripted fake host: the options, the turns of saves, a
// turn's command started by hand, and the verbose report of the monitor's events.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/author_tools.h"
#include "monitor/command_options.h"
#include "monitor/program.h"
#include "monitor/verbose_report.h"
#include "tests/support/fake_host.h"
#include "tests/support/occurrences.h"

namespace kelvane {
namespace {

using Action = ProgramOptions::Action;

// Runs the program with arguments on the fake host; its exit status, or -1 when the script
// ran out with the monitor still running.
int RunWith(FakeHost& host, const std::vector<std::string>& arguments) {
  try {
    return RunKelvaneWithArguments(host, arguments);
  } catch (const ProgramEnded& end) {
    return end.status;
  } catch (const ScriptExhausted&) {
    return -1;
  }
}

TEST(ProgramOptions, EachOptionAsksForItsAction) {
  const struct {
    std::vector<std::string> arguments;
    Action action;
    bool verbose;
    std::optional<std::string> settings_file;
    std::vector<std::string> saves;
    int16_t turn;
  } cases[] = {
      {{}, Action::kMonitor, false, std::nullopt, {}, 0},
      {{"-v"}, Action::kMonitor, true, std::nullopt, {}, 0},
      {{"--verbose"}, Action::kMonitor, true, std::nullopt, {}, 0},
      {{"--check"}, Action::kCheck, false, std::nullopt, {}, 0},
      {{"--check", "my.ini"}, Action::kCheck, false, "my.ini", {}, 0},
      {{"/games/civ2/my.ini"}, Action::kCheck, false, "/games/civ2/my.ini", {}, 0},
      {{"my.ini"}, Action::kCheck, false, "my.ini", {}, 0},
      {{"--turn", "a.sav", "b.sav"}, Action::kTurn, false, std::nullopt, {"a.sav", "b.sav"}, 0},
      {{"--run", "-5"}, Action::kRun, false, std::nullopt, {}, -5},
      {{"--run", "120", "ab_auto.sav", "-v"},
       Action::kRun,
       true,
       std::nullopt,
       {"ab_auto.sav"},
       120},
      {{"--help"}, Action::kHelp, false, std::nullopt, {}, 0},
      {{"--version"}, Action::kVersion, false, std::nullopt, {}, 0},
  };
  for (const auto& c : cases) {
    const ProgramOptions options = ParseProgramOptions(c.arguments);
    const std::string shown = testing::PrintToString(c.arguments);
    EXPECT_EQ(options.action, c.action) << shown << options.text;
    EXPECT_EQ(options.verbose, c.verbose) << shown;
    EXPECT_EQ(options.settings_file, c.settings_file) << shown;
    EXPECT_EQ(options.saves, c.saves) << shown;
    EXPECT_EQ(options.turn, c.turn) << shown;
  }
}

TEST(ProgramOptions, AWrongCommandLineGivesAOneLineErrorAndTheUsageWithStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--turn"},
      {"--run"},
      {"--run", "1", "a", "b"},
      {"--run", "x"},
      {"--run", "32768"},
      {"--run", "7.5"},
      {"--check", "a", "--turn", "b"},
      {"--run", "1", "--check"},
      {"a.ini", "b.ini"},
  };
  for (const auto& arguments : cases) {
    FakeHost host("/games/civ2");
    EXPECT_EQ(RunWith(host, arguments), 2) << testing::PrintToString(arguments);
    EXPECT_EQ(host.output, "");
    EXPECT_EQ(host.errors.rfind("kelvane: error: ", 0), 0u) << host.errors;
    const size_t line_end = host.errors.find('\n');
    EXPECT_EQ(host.errors.substr(line_end + 1), kUsage) << host.errors;
  }
}

TEST(ProgramOptions, HelpNamesEveryOptionAndVersionTheNameAndVersion) {
  FakeHost host("/games/civ2");
  EXPECT_EQ(RunWith(host, {"--help"}), 0);
  for (const char* option : {"--check [SETTINGS]", "--turn SAVE", "--run TURN [SAVE]",
                             "-v,--verbose", "-h,--help", "--version",
                             // and where to read on: the settings and the guide
                             "kelvane.ini", "[Turns]", "$AUTOSAVE", "README.txt", "kelvane.1"}) {
    EXPECT_NE(host.output.find(option), std::string::npos) << option << "\n" << host.output;
  }
  FakeHost version("/games/civ2");
  EXPECT_EQ(RunWith(version, {"--version"}), 0);
  EXPECT_EQ(version.output, std::string("Kelvane ") + KELVANE_VERSION + "\n");
  ASSERT_EQ(version.finished_reports.size(), 1u);
  EXPECT_EQ(version.finished_reports[0].title, "Kelvane");
  EXPECT_FALSE(version.finished_reports[0].failed);
}

TEST(AuthorTools, TurnTellsTheTurnAndVersionOfEachSaveAndFailsOnOneThatCantBeRead) {
  FakeHost host("/games/civ2");
  host.Write("ab_auto.sav", SaveBytes(49, 120));
  host.Write("old.sav", SaveBytes(44, -3));
  host.Write("short.sav", SaveBytes(49, 120).substr(0, 20));  // a save cut short
  // Long enough to hold a turn, but no save: the file does not begin with "CIVILIZE".
  std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
  while (passwd.size() < 1024) passwd += passwd;
  host.Write("passwd", passwd);
  std::string lower_case = SaveBytes(49, 120);
  lower_case.replace(0, 8, "civilize");
  host.Write("lower.sav", lower_case);
  std::string last_byte = SaveBytes(49, 120);
  last_byte[7] = 'S';
  host.Write("civilizs.sav", last_byte);
  EXPECT_EQ(RunWith(host, {"--turn", "ab_auto.sav", "old.sav"}), 0);
  EXPECT_EQ(host.output, "ab_auto.sav: turn 120 (version 49)\nold.sav: turn -3 (version 44)\n");

  host.output.clear();
  host.entries.push_back({"folder.sav", FakeHost::Kind::kFolder, "", host.now});
  EXPECT_EQ(RunWith(host, {"--turn", "short.sav", "none.sav", "folder.sav", "ab_auto.sav"}), 1);
  // The system's reason comes after the run-time error.
  EXPECT_EQ(host.output,
            "short.sav: error: too short to hold a turn\n"
            "none.sav: error: can't be read: run-time error 53 (File not found) [open none.sav: "
            "No such file or directory; system code 2]\n"
            "folder.sav: error: can't be read: run-time error 75 (Path/File access error) [open "
            "folder.sav: Is a directory; system code 21]\n"
            "ab_auto.sav: turn 120 (version 49)\n");
  EXPECT_TRUE(host.finished_reports.back().failed);

  host.output.clear();
  EXPECT_EQ(RunWith(host, {"--turn", "passwd", "lower.sav", "civilizs.sav", "ab_auto.sav"}), 1);
  EXPECT_EQ(host.output,
            "passwd: error: not a saved game\n"
            "lower.sav: error: not a saved game\n"
            "civilizs.sav: error: not a saved game\n"
            "ab_auto.sav: turn 120 (version 49)\n");
  EXPECT_TRUE(host.finished_reports.back().failed);
}

TEST(AuthorTools, RunStartsATurnsCommandAsTheMonitorWouldOrTellsWhyNot) {
  const struct {
    const char* what;
    const char* settings;
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::vector<std::vector<std::string>> started;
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
    host.Tick();
    host.Write("CD_auto.sav", SaveBytes(49, 2));
    host.Tick();
    host.Write("notes.txt", "x");
    host.fail_next = c.fail_next;
    EXPECT_EQ(RunWith(host, c.arguments), c.status) << c.what;
    EXPECT_EQ(host.output, c.output) << c.what;
    EXPECT_EQ(host.started_words, c.started) << c.what;
    EXPECT_EQ(host.current_place, "/games/civ2") << c.what;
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
    FakeHost empty("/games/civ2");
    empty.WriteSettings(c.settings);
    EXPECT_EQ(RunWith(empty, {"--run", "120"}), c.status) << c.settings;
    EXPECT_EQ(empty.output, c.output);
    EXPECT_EQ(empty.started_words, c.started);
  }
}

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
      host.Tick();
    }
    EXPECT_EQ(RunWith(host, {"--run", "120"}), 0) << oldest_first.back();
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
      host->missing_programs = {"/opt/My", "/opt/Lost", "/opt/Lost Tools/run.sh"};
      host->program_faults = {{"tools", ProgramFault::kFolder}};
      host->other_letter_cases = {{"Tools/OK.sh", "tools/ok.sh"}};
      host->WriteSettings(std::string("[Turns]\r\n120=") + c.command + "\r\n");
      return host;
    };
    const auto run = world();
    run->Write("ab_auto.sav", SaveBytes(49, 119));
    EXPECT_EQ(RunWith(*run, {"--run", "120"}), 1) << c.command;
    EXPECT_EQ(run->output, "turn 120: error: " + c.why + "\n");

    const auto monitor = world();
    monitor->max_pumps = 20;
    monitor->At(1, [&] {
      monitor->Tick();
      monitor->Write("ab_auto.sav", SaveBytes(49, 119));
    });
    monitor->At(5, [&] {
      monitor->Tick();
      monitor->Write("ab_auto.sav", SaveBytes(49, 120));
    });
    EXPECT_EQ(RunWith(*monitor, {"-v"}), -1) << c.command;
    EXPECT_NE(monitor->errors.find(std::string("] kelvane: could not start \"") + c.command +
                                   "\": " + c.why + "\n"),
              std::string::npos)
        << c.command << ":\n"
        << monitor->errors;
    EXPECT_TRUE(monitor->started.empty()) << c.command;
  }
}

class VerboseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.WriteSettings("[Turns]\r\n120=tool $AUTOSAVE\r\n122=lost $AUTOSAVE\r\n");
    host.missing_programs = {"lost"};
    host.max_pumps = 60;
  }
  void GameWrites(int pump, const std::string& bytes) {
    host.At(pump, [this, bytes] {
      host.Tick();
      host.Write("ab_auto.sav", bytes);
    });
  }

 public:
  FakeHost host{"/games/civ2"};
};

// The report's lines without the time that begins each ("[... UTC] ").
std::string WithoutTimes(const std::string& report) {
  std::string text;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const size_t time_end = line.find(" UTC] ");
    text +=
        (line.front() == '[' && time_end != std::string::npos ? line.substr(time_end + 6) : line) +
        "\n";
  }
  return text;
}

TEST_F(VerboseTest, EachLineBeginsWithTheClocksTimeToTheMillisecond) {
  host.now_milliseconds = 412;
  GameWrites(1, SaveBytes(49, 119));  // found
  GameWrites(5, SaveBytes(49, 120));  // its command starts
  EXPECT_EQ(RunWith(host, {"-v"}), -1);
  size_t fourth_end = 0;
  for (int line = 0; line < 4; ++line) fourth_end = host.errors.find('\n', fourth_end) + 1;
  EXPECT_EQ(host.errors.substr(0, fourth_end),
            "[1970-01-12 13:46:40.412 UTC] kelvane: Kelvane " KELVANE_VERSION
            ", the Linux build, starts in the game folder /games/civ2 with the settings file "
            "/games/civ2/kelvane.ini\n"
            "[1970-01-12 13:46:40.412 UTC] kelvane: watching the game folder /games/civ2, with 2 "
            "turns from /games/civ2/kelvane.ini\n"
            "[1970-01-12 13:46:40.412 UTC] kelvane: searching for an autosave (??_auto.sav, "
            "??_auto.hot or ??_auto.net, or one character before _auto) written from now on\n"
            "[1970-01-12 13:46:41.412 UTC] kelvane: found ab_auto.sav, written 1970-01-12 "
            "13:46:41 UTC; watching it\n");

  const struct {
    int64_t milliseconds;
    const char* text;
  } times[] = {
      {0, "1970-01-01 00:00:00.000 UTC"},
      {999, "1970-01-01 00:00:00.999 UTC"},
      {1'797'128'467'042, "2026-12-13 02:21:07.042 UTC"},
      {-1, "1969-12-31 23:59:59.999 UTC"},
      // Leap days, and centuries with and without one: the date is worked out by hand, so
      // that a signal handler may write it too.
      {951'782'400'000, "2000-02-29 00:00:00.000 UTC"},
      {1'709'251'199'999, "2024-02-29 23:59:59.999 UTC"},
      {4'107'542'400'000, "2100-03-01 00:00:00.000 UTC"},
      {-2'208'988'800'000, "1900-01-01 00:00:00.000 UTC"},
  };
  for (const auto& t : times) EXPECT_EQ(UtcMillisecondsText(t.milliseconds), t.text);
}

TEST_F(VerboseTest, EachEventOfTheMonitorIsOneLineOnStandardError) {
  GameWrites(1, SaveBytes(49, 119));   // found
  GameWrites(5, SaveBytes(49, 119));   // a write without a command
  GameWrites(10, "short");             // not whole yet
  GameWrites(15, SaveBytes(49, 120));  // its command starts; a new search follows
  GameWrites(25, SaveBytes(49, 120));  // found again: only noted, though its turn has a command
  GameWrites(30, SaveBytes(49, 122));  // a command that can't start
  EXPECT_EQ(RunWith(host, {"--verbose"}), -1);
  EXPECT_EQ(WithoutTimes(host.errors),
            "kelvane: Kelvane " KELVANE_VERSION
            ", the Linux build, starts in the game folder /games/civ2 with the settings file "
            "/games/civ2/kelvane.ini\n"
            "kelvane: watching the game folder /games/civ2, with 2 turns from "
            "/games/civ2/kelvane.ini\n"
            "kelvane: searching for an autosave (??_auto.sav, ??_auto.hot or ??_auto.net, or one "
            "character before _auto) written from now on\n"
            "kelvane: found ab_auto.sav, written 1970-01-12 13:46:41 UTC; watching it\n"
            "kelvane: ab_auto.sav noted: turn 119, command: none; not handed on, as a save that "
            "a search finds starts nothing: its next write does\n"
            "kelvane: ab_auto.sav written: turn 119, command: none\n"
            "kelvane: ab_auto.sav is not whole yet, run-time error 62 (Input past end of file): "
            "read again until it is\n"
            "kelvane: ab_auto.sav written: turn 120, command: tool $AUTOSAVE\n"
            "kelvane: started pid 1: program tool, words: tool ab_auto.sav\n"
            "kelvane: searching for an autosave (??_auto.sav, ??_auto.hot or ??_auto.net, or one "
            "character before _auto) written from now on\n"
            "kelvane: found ab_auto.sav, written 1970-01-12 13:46:45 UTC; watching it\n"
            "kelvane: ab_auto.sav noted: turn 120, command: tool $AUTOSAVE; not handed on, as a "
            "save that a search finds starts nothing: its next write does\n"
            "kelvane: ab_auto.sav written: turn 122, command: lost $AUTOSAVE\n"
            "kelvane: could not start \"lost $AUTOSAVE\": the program \"lost\" can't be found\n"
            "kelvane: searching for an autosave (??_auto.sav, ??_auto.hot or ??_auto.net, or one "
            "character before _auto) written from now on\n");
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"}));
  EXPECT_EQ(host.output, "");
}

TEST_F(VerboseTest, TheGamesRotationOfAutosavesStartsTheNewSavesCommandOnceAndTellsNoFailure) {
  // On some turns the game deletes ??_Auto2, renames ??_Auto to ??_Auto2 and writes a new
  // ??_Auto; in between, the watched save is not there, at any step of the loop.
  const auto rotate = [this](int pump, int16_t turn, int gap_pumps) {
    host.At(pump, [this] {
      host.Tick();
      host.Remove("Ab_Auto2.sav");
      host.Find("Ab_Auto.sav")->name = "Ab_Auto2.sav";
    });
    host.At(pump + gap_pumps,
            [this, turn] { host.WritePiece("Ab_Auto.sav", SaveBytes(49, turn).substr(0, 4)); });
    host.At(pump + gap_pumps + 2, [this, turn] { host.Write("Ab_Auto.sav", SaveBytes(49, turn)); });
  };
  host.At(1, [this] {
    host.Tick();
    host.Write("Ab_Auto.sav", SaveBytes(49, 118));  // found, and noted
  });
  rotate(5, 119, 1);
  rotate(15, 120, 3);  // its command starts
  host.At(26, [this] {
    host.Tick();
    host.Write("Ab_Auto.sav", SaveBytes(49, 121));  // found by the new search, and noted
  });
  rotate(30, 120, 0);  // the renamed save's turn has a command: started for Ab_Auto.sav
  EXPECT_EQ(RunWith(host, {"-v"}), -1);
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool Ab_Auto.sav", "tool Ab_Auto.sav"}));
  EXPECT_EQ(host.started_save_bytes, (std::vector<std::string>(2, SaveBytes(49, 120))));
  EXPECT_EQ(host.errors.find("failed"), std::string::npos) << host.errors;
  EXPECT_EQ(host.errors.find("Ab_Auto2"), std::string::npos) << host.errors;
}

TEST_F(VerboseTest, AStepThatKeepsFailingIsToldOnceNamingTheSaveOrTheSearchAndTheError) {
  // Each fault lasts for the rest of the run, so that the step fails at every pass.
  const struct {
    const char* what;
    int pump;  // when the fault begins; 0: before the first search
    std::function<void(FakeHost&)> fault;
    const char* told;
  } cases[] = {
      {"the listing fails", 0, [](FakeHost& h) { h.fail_next["ListCurrentDirectory"] = 1000; },
       "the search failed, run-time error 68 (Device unavailable): tried again after a wait"},
      {"the found save's writers can't be asked after", 0,
       [](FakeHost& h) { h.fail_next["WritersOf"] = 1000; },
       "the note of ab_auto.sav's write failed, run-time error 68 (Device unavailable): tried "
       "again after a wait"},
      {"the watched save replaced by a folder with a later time", 5,
       [](FakeHost& h) {
         h.Remove("ab_auto.sav");
         h.Tick();
         h.entries.push_back({"ab_auto.sav", FakeHost::Kind::kFolder, "", h.now});
       },
       "the look at ab_auto.sav failed, run-time error 75 (Path/File access error) [stat "
       "ab_auto.sav: Is a directory; system code 21]: tried again after a wait"},
      {"a later write that can't be read", 5,
       [](FakeHost& h) {
         h.Tick();
         h.Write("ab_auto.sav", SaveBytes(49, 120));
         h.Find("ab_auto.sav")->unreadable = true;
       },
       "the read of ab_auto.sav failed, run-time error 75 (Path/File access error) [open "
       "ab_auto.sav: Permission denied; system code 13]: a new search follows"},
  };
  for (const auto& c : cases) {
    host = FakeHost("/games/civ2");
    SetUp();
    if (c.pump == 0) {
      c.fault(host);
      GameWrites(1, SaveBytes(49, 119));
    } else {
      GameWrites(1, SaveBytes(49, 119));
      host.At(c.pump, [this, &c] { c.fault(host); });
    }
    EXPECT_EQ(RunWith(host, {"-v"}), -1) << c.what;
    const std::string line = std::string("kelvane: ") + c.told + "\n";
    const size_t first = host.errors.find(line);
    EXPECT_NE(first, std::string::npos) << c.what << ":\n" << host.errors;
    EXPECT_EQ(host.errors.find(line, first + 1), std::string::npos) << c.what << ": told again\n"
                                                                    << host.errors;
    EXPECT_TRUE(host.started.empty()) << c.what;
  }
}

TEST_F(VerboseTest, AFoundSaveWhoseTimeCantBeReadIsToldAndStillWatched) {
  GameWrites(1, SaveBytes(49, 119));  // found at the search's next pass
  // The report's own look at the found save's time, after the search's, fails.
  host.At(2, [this] { host.fail_next["FileModified"] = 1; });
  GameWrites(5, SaveBytes(49, 120));  // its command starts
  EXPECT_EQ(RunWith(host, {"-v"}), -1);
  EXPECT_NE(host.errors.find("kelvane: found ab_auto.sav, its time unread (run-time error 68 "
                             "(Device unavailable)); watching it\n"),
            std::string::npos)
      << host.errors;
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"}));
}

TEST_F(VerboseTest, WhereTheFoldersCheckSaysHeldForEveryFileTheFallbackHandsTheSaveOnWhole) {
  // A network folder whose system says "held" even for a file that no one writes: the check
  // never answers "free". The save is handed on whole at the writer's close where closes are
  // seen, else once its size and time hold still; -v tells why, once.
  const std::string whole = SaveBytes(49, 120) + std::string(70'000, 'x');
  for (const bool sees_closes : {true, false}) {
    host = FakeHost("/games/civ2");
    SetUp();
    host.tells_writers = false;
    host.writers_untrusted = true;
    host.sees_closes = sees_closes;
    GameWrites(1, SaveBytes(49, 119));
    host.At(5, [this, &whole] {
      host.Tick();
      host.WritePiece("ab_auto.sav", whole.substr(0, 4096));
    });
    host.At(6, [this, &whole] { host.WritePiece("ab_auto.sav", whole.substr(0, 40'000)); });
    host.At(7, [this, &whole] { host.Write("ab_auto.sav", whole); });
    EXPECT_EQ(RunWith(host, {"-v"}), -1) << sees_closes;
    ASSERT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"})) << sees_closes;
    EXPECT_EQ(host.started_save_bytes, (std::vector<std::string>{whole})) << sees_closes;
    EXPECT_GE(host.started_at_pump.at(0), 7) << sees_closes;
    EXPECT_EQ(Occurrences(host.errors,
                          "kelvane: ab_auto.sav: the system says that a writer holds even a file "
                          "that no one writes in this folder (as a network folder may), so its "
                          "answer is not used; a write counts as over at the writer's close, or "
                          "once the save's size and time hold still\n"),
              1u)
        << host.errors;
  }
}

TEST_F(VerboseTest, ASaveHeldLongUnchangedIsToldAndItsCommandStillWaitsForTheClose) {
  // A writer holds the save, its size and time unchanged, for a minute: told at 10 s and at
  // each doubling, and the command starts at the close, with the whole save.
  for (const bool sees_closes : {true, false}) {
    host = FakeHost("/games/civ2");
    SetUp();
    host.max_pumps = 600;
    host.sees_closes = sees_closes;
    GameWrites(1, SaveBytes(49, 119));
    host.At(5, [this] {
      host.Tick();
      host.WritePiece("ab_auto.sav", SaveBytes(49, 120));
    });
    int64_t held_since = -1;
    int close_pump = 0;
    for (int pump = 6; pump < 590; ++pump) {
      host.At(pump, [this, pump, &held_since, &close_pump] {
        if (held_since < 0) held_since = host.steady_milliseconds;
        if (close_pump == 0 && host.steady_milliseconds - held_since >= 60'000) {
          host.Find("ab_auto.sav")->open_for_writing = false;
          close_pump = pump;
        }
      });
    }
    EXPECT_EQ(RunWith(host, {"-v"}), -1) << sees_closes;
    ASSERT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"})) << sees_closes;
    EXPECT_EQ(host.started_at_pump.at(0), close_pump) << sees_closes;
    EXPECT_EQ(host.started_save_bytes.at(0), SaveBytes(49, 120));
    const std::string told =
        " s: a write is over only when its writer closes the save, however long it pauses (a "
        "slow disk, a virus scanner), so the monitor still waits\n";
    const std::string held =
        "kelvane: ab_auto.sav is held open for writing, its size and "
        "time unchanged for ";
    EXPECT_EQ(Occurrences(host.errors, held), 3u) << host.errors;
    for (const char* seconds : {"10", "20", "40"}) {
      EXPECT_EQ(Occurrences(host.errors, held + seconds + told), 1u) << seconds << host.errors;
    }
    EXPECT_LT(host.errors.find(held), host.errors.find("written: turn 120")) << host.errors;
  }
}

TEST_F(VerboseTest, WithoutVerboseNothingIsWrittenAndTheSameCommandsStart) {
  GameWrites(1, SaveBytes(49, 119));
  GameWrites(10, "short");
  GameWrites(15, SaveBytes(49, 120));
  EXPECT_EQ(RunWith(host, {}), -1);
  EXPECT_EQ(host.errors, "");
  EXPECT_EQ(host.output, "");
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"}));
  EXPECT_TRUE(host.window.shown);
}

}  // namespace
}  // namespace kelvane
