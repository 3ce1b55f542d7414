// A Windows scenario's commands on the Linux build, with real Wine: Windows programs named
// with backslashes and another letter case, batch files, drive paths, a program that is not
// there, and POSIX commands beside them. The Windows program is a probe that records its
// command line and arguments; Wine runs in a prefix made once for the build.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/end_to_end/game_harness.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Words = std::vector<std::string>;

constexpr char kSave[] = "ab_auto.sav";
constexpr char kExecuting[] = "Kelvane - Executing...\n";
constexpr int kTurnWithoutCommand = -1;
// Wine's first program in a prefix whose server has ended starts the server and its services.
constexpr milliseconds kWineStart(60000);

// One record of the probe.
struct ProbeRecord {
  std::string command_line;
  std::string folder;
  Words arguments;
};

std::vector<ProbeRecord> ProbeRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<ProbeRecord> records;
  ProbeRecord record;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cmdline ", 0) == 0) {
      record.command_line = line.substr(8);
    } else if (line.rfind("cwd ", 0) == 0) {
      record.folder = line.substr(4);
    } else if (line.rfind("arg [", 0) == 0 && line.size() >= 6) {
      record.arguments.push_back(line.substr(5, line.size() - 6));
    } else if (line == "end") {
      records.push_back(record);
      record = ProbeRecord();
    }
  }
  return records;
}

// How Wine names a POSIX path: through its Z: drive, the POSIX root.
std::string WindowsName(const std::string& path) {
  std::string name = "Z:" + path;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// A game folder of a Windows scenario: Kelvane, its settings, the probe among the scenario's
// tools, and Wine's prefix and the probe's record in the environment that Kelvane hands on.
class WindowsScenario {
 public:
  explicit WindowsScenario(const std::string& settings, std::string save = kSave)
      : game_(settings), save_(std::move(save)) {
    fs::create_directory(game_.Folder().PathOf("Tools"));
    fs::copy_file(KELVANE_WINDOWS_PROBE, game_.Folder().PathOf("Tools/Stamp.exe"));
    setenv("WINEPREFIX", KELVANE_WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("KELVANE_PROBE_RECORD", ProbeRecordPath().c_str(), 1);
  }

  // Starts Kelvane and lets its search find the save, with a turn that starts nothing.
  void Begin() {
    game_.Start(false);
    ASSERT_TRUE(game_.StderrHas("Kelvane - Searching...\n")) << game_.Stderr();
    noted_ = game_.WriteSaveForTheSearch(save_, kTurnWithoutCommand);
    ASSERT_TRUE(game_.StderrHas(WatchingCaption())) << game_.Stderr();
    // The found write is noted before the game's next write begins.
    ASSERT_TRUE(game_.AwaitQuiet());
  }

  // The game autosaves a turn that names a command: the monitor starts it (or fails to) and
  // searches again; then the game saves once more, which the search finds and only notes.
  void Save(int turn) {
    const int executions = game_.StderrCount(kExecuting);
    noted_ = game_.WriteSaveAgain(save_, turn, noted_);
    ASSERT_TRUE(WaitUntil([&] {
      return game_.StderrCount(kExecuting) == executions + 1 &&
             (EndsWith(game_.Stderr(), "Kelvane - Searching...\n") ||
              EndsWith(game_.Stderr(), " not started\n"));
    })) << game_.Stderr();
    noted_ = game_.WriteSaveForTheSearch(save_, kTurnWithoutCommand);
    ASSERT_TRUE(WaitUntil([&] { return EndsWith(game_.Stderr(), WatchingCaption()); }))
        << game_.Stderr();
    ASSERT_TRUE(game_.AwaitQuiet());
  }

  // Whether every command that Kelvane started in the game folder has ended: no process but
  // Kelvane works there (Wine's processes work in the folder that they were started in).
  bool CommandsEnded() const {
    return WaitUntil(
        [&] {
          for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code gone;
            const bool here = fs::read_symlink(entry.path() / "cwd", gone) == game_.Folder().Path();
            if (!gone && here && std::stoi(name) != game_.Pid()) return false;
          }
          return true;
        },
        kWineStart);
  }

  // The probe's records, once there are `count` of them.
  std::vector<ProbeRecord> AwaitProbeRecords(size_t count) {
    WaitUntil([&] { return ProbeRecords(ProbeRecordPath()).size() >= count; }, kWineStart);
    return ProbeRecords(ProbeRecordPath());
  }

  std::string ProbeRecordPath() const { return game_.Folder().PathOf("probe.log"); }
  std::string WindowsFolder() const { return WindowsName(game_.Folder().Path()); }
  Game& game() { return game_; }

 private:
  std::string WatchingCaption() const {
    std::string caption = "Kelvane - " + save_ + "\n";
    std::transform(caption.begin(), caption.end(), caption.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    caption[0] = 'K';
    return caption;
  }

  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  Game game_;
  std::string save_;
  int64_t noted_ = 0;
};

// The text of a command line after its program part (the probe's own, in quotes).
std::string AfterTheProgram(const std::string& command_line) {
  const size_t end = command_line.find('"', 1);
  return end == std::string::npos ? "" : command_line.substr(end + 1);
}

TEST(WindowsCommands, AToolNamedWithBackslashesInAnotherCaseGetsWhatWindowsWouldGiveIt) {
  WindowsScenario scenario(
      "[Turns]\r\n121=tools\\stamp.exe $AUTOSAVE \"two words\" a\\\"b c:\\x\\ \"\"\r\n");
  scenario.Begin();
  scenario.Save(121);
  const std::vector<ProbeRecord> records = scenario.AwaitProbeRecords(1);
  ASSERT_EQ(records.size(), 1u) << scenario.game().Stderr();
  // On Windows: argv is the C runtime's split of the line after the program part...
  EXPECT_EQ(records[0].arguments, (Words{kSave, "two words", "a\"b", "c:\\x\\", ""}));
  // ...and the line reads as written after it. Wine writes the program's own word as the
  // full Windows name of the file it runs, in quotes, where Windows keeps the line's.
  // (Joined with append: GCC 12 at -O3 warns falsely, -Wrestrict, about a literal + string.)
  std::string expected(1, '"');
  expected.append(scenario.WindowsFolder())
      .append("\\Tools\\Stamp.exe\" ab_auto.sav \"two words\" a\\\"b c:\\x\\ \"\"");
  EXPECT_EQ(records[0].command_line, expected);
  EXPECT_EQ(records[0].folder, scenario.WindowsFolder());
}

TEST(WindowsCommands, ABatchFileRunsThroughTheCommandInterpreter) {
  WindowsScenario scenario("[Turns]\r\n122=TOOLS/REPORT $AUTOSAVE \"two words\"\r\n");
  // The batch file hands its arguments on, as they stand, to the probe beside it.
  scenario.game().Folder().Write("Tools/report.bat", "@\"%~dp0Stamp.exe\" %*\r\n");
  scenario.Begin();
  scenario.Save(122);
  const std::vector<ProbeRecord> records = scenario.AwaitProbeRecords(1);
  ASSERT_EQ(records.size(), 1u) << scenario.game().Stderr();
  EXPECT_EQ(records[0].arguments, (Words{kSave, "two words"}));
  EXPECT_EQ(records[0].folder, scenario.WindowsFolder());
}

TEST(WindowsCommands, ASaveNamedWithCmdsOperatorReachesTheBatchFileAsItsArgumentAndNothingElse) {
  WindowsScenario scenario("[Turns]\r\n121=rep.bat $AUTOSAVE\r\n", "&s_auto.sav");
  scenario.game().Folder().Write("rep.bat", "@\"%~dp0Tools\\Stamp.exe\" %*\r\n");
  // What cmd would run for the rest of the name, were the '&' its operator.
  fs::copy_file(KELVANE_WINDOWS_PROBE, scenario.game().Folder().PathOf("s_auto.sav.exe"));
  scenario.Begin();
  scenario.Save(121);
  const std::vector<ProbeRecord> records = scenario.AwaitProbeRecords(1);
  ASSERT_TRUE(scenario.CommandsEnded()) << scenario.game().Stderr();
  ASSERT_EQ(ProbeRecords(scenario.ProbeRecordPath()).size(), 1u) << scenario.game().Stderr();
  EXPECT_EQ(records[0].arguments, Words{"&s_auto.sav"});
  EXPECT_EQ(AfterTheProgram(records[0].command_line), " \"&s_auto.sav\"");
}

TEST(WindowsCommands, ABatchFileGetsItsArgumentsAsWrittenQuotesAndAllAsOnWindows) {
  WindowsScenario scenario("[Turns]\r\n121=rep.bat 7 \"$AUTOSAVE\" $AUTOSAVE\r\n");
  scenario.game().Folder().Write("rep.bat", "@\"%~dp0Tools\\Stamp.exe\" [%1] [%2] [%3]\r\n");
  scenario.Begin();
  scenario.Save(121);
  const std::vector<ProbeRecord> records = scenario.AwaitProbeRecords(1);
  ASSERT_EQ(records.size(), 1u) << scenario.game().Stderr();
  // As kelvane.exe hands them (tests/wine/test_batch_commands_wine.cpp).
  EXPECT_EQ(AfterTheProgram(records[0].command_line), " [7] [\"ab_auto.sav\"] [ab_auto.sav]");
}

TEST(WindowsCommands, TheRunToolTellsWhatCmdReadsOrWhyASaveNameIsRefused) {
  WindowsScenario scenario("[Turns]\r\n121=rep.bat \"$AUTOSAVE\"\r\n");
  Game& game = scenario.game();
  game.Folder().Write("rep.bat", "@\"%~dp0Tools\\Stamp.exe\" %*\r\n");
  game.Folder().Write("&s_auto.sav", SaveWithTurn(121));
  ASSERT_EQ(game.Run({"--run", "121", "&s_auto.sav"}), 0) << game.Stdout();
  EXPECT_NE(game.Stdout().find(" cmd /q /k; cmd reads: rep.bat \"&s_auto.sav\"\n"),
            std::string::npos)
      << game.Stdout();
  ASSERT_EQ(scenario.AwaitProbeRecords(1).size(), 1u);

  game.Folder().Write("%PATH%_auto.sav", SaveWithTurn(121));
  EXPECT_EQ(game.Run({"--run", "121", "%PATH%_auto.sav"}), 1) << game.Stdout();
  EXPECT_EQ(game.Stdout(),
            "turn 121: error: the program \"rep.bat\" could not start: run-time error 52 (Bad "
            "file name or number) [the save's name \"%PATH%_auto.sav\" holds '%', which cmd "
            "reads as a variable's mark even inside quotes: it can't be handed to cmd safely]\n");
  ASSERT_TRUE(scenario.CommandsEnded());
  EXPECT_EQ(ProbeRecords(scenario.ProbeRecordPath()).size(), 1u) << "only the first started";
}

TEST(WindowsCommands, AProgramNamedWithADrivePathIsFoundThroughWinesDrives) {
  // A folder of its own on the prefix's C: drive, which the other builds' tests share.
  const std::string drive_c = std::string(KELVANE_WINE_PREFIX) + "/drive_c";
  TempFolder tools("drive-path", drive_c);
  const std::string name = fs::path(tools.Path()).filename().string();
  fs::copy_file(KELVANE_WINDOWS_PROBE, tools.PathOf("Probe.exe"));
  WindowsScenario scenario("[Turns]\r\n123=C:\\" + name + "\\PROBE $AUTOSAVE\r\n");
  scenario.Begin();
  scenario.Save(123);
  const std::vector<ProbeRecord> records = scenario.AwaitProbeRecords(1);
  ASSERT_EQ(records.size(), 1u) << scenario.game().Stderr();
  EXPECT_EQ(records[0].arguments, (Words{kSave}));
  EXPECT_EQ(records[0].folder, scenario.WindowsFolder());
}

TEST(WindowsCommands, AProgramThatIsNotThereStartsNothingAndTheMonitorGoesOn) {
  WindowsScenario scenario(
      "[Turns]\r\n124=tools\\missing.exe $AUTOSAVE\r\n125=tools\\stamp $AUTOSAVE\r\n");
  scenario.Begin();
  scenario.Save(124);
  scenario.Save(125);
  const std::vector<ProbeRecord> records = scenario.AwaitProbeRecords(1);
  ASSERT_EQ(records.size(), 1u) << scenario.game().Stderr();
  EXPECT_EQ(records[0].arguments, (Words{kSave}));
  EXPECT_EQ(scenario.game().StderrCount(kExecuting), 2);
  EXPECT_EQ(scenario.game().ExitStatus(milliseconds(0)), -1) << "the monitor has ended";
}

TEST(WindowsCommands, APosixScriptBesideWindowsCommandsKeepsThePosixRules) {
  WindowsScenario scenario(
      "[Turns]\r\n1=./report.sh '$AUTOSAVE' \"x y\"\r\n2=tools\\stamp.exe $AUTOSAVE\r\n");
  // The script hands its arguments to the recorder.
  scenario.game().Folder().Write("report.sh", "#!/bin/sh\nexec ./recorder \"$@\"\n");
  chmod(scenario.game().Folder().PathOf("report.sh").c_str(), 0755);
  scenario.Begin();
  scenario.Save(1);
  ASSERT_TRUE(WaitUntil([&] { return scenario.game().RecordCount() == 1; }))
      << scenario.game().Stderr();
  scenario.Save(2);
  const std::vector<ProbeRecord> records = scenario.AwaitProbeRecords(1);
  ASSERT_EQ(records.size(), 1u) << scenario.game().Stderr();
  EXPECT_EQ(records[0].arguments, (Words{kSave}));
  EXPECT_EQ(RecordedArguments(scenario.game().Records()), (std::vector<Words>{{kSave, "x y"}}));
}

}  // namespace
}  // namespace kelvane
