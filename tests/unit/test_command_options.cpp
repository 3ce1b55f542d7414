// The program's options on the scripted fake host: the action that each asks for, a wrong
// command line, --help and --version.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/command_options.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

using Action = ProgramOptions::Action;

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
    EXPECT_EQ(RunProgram(host, arguments), 2) << testing::PrintToString(arguments);
    EXPECT_EQ(host.output, "");
    EXPECT_EQ(host.errors.rfind("kelvane: error: ", 0), 0u) << host.errors;
    const size_t line_end = host.errors.find('\n');
    EXPECT_EQ(host.errors.substr(line_end + 1), kUsage) << host.errors;
  }
}

TEST(ProgramOptions, HelpNamesEveryOptionAndVersionTheNameAndVersion) {
  FakeHost host("/games/civ2");
  EXPECT_EQ(RunProgram(host, {"--help"}), 0);
  for (const char* option : {"--check [SETTINGS]", "--turn SAVE", "--run TURN [SAVE]",
                             "-v,--verbose", "-h,--help", "--version",
                             // and where to read on: the settings and the guide
                             "kelvane.ini", "[Turns]", "$AUTOSAVE", "README.txt", "kelvane.1"}) {
    EXPECT_NE(host.output.find(option), std::string::npos) << option << "\n" << host.output;
  }
  FakeHost version("/games/civ2");
  EXPECT_EQ(RunProgram(version, {"--version"}), 0);
  EXPECT_EQ(version.output, std::string("Kelvane ") + KELVANE_VERSION + "\n");
  ASSERT_EQ(version.finished_reports.size(), 1u);
  EXPECT_EQ(version.finished_reports[0].title, "Kelvane");
  EXPECT_FALSE(version.finished_reports[0].failed);
}

}  // namespace
}  // namespace kelvane
