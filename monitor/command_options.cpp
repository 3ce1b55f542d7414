// The program's options, read with CLI11.
#include "monitor/command_options.h"

#include <CLI/CLI.hpp>
#include <charconv>

#ifndef KELVANE_VERSION
#error "the build names the program's version in KELVANE_VERSION"
#endif

namespace kelvane {
namespace {

// Builds the options for a usage error: "kelvane: error: MESSAGE", a newline, then the usage line.
// Every other field keeps its default.
ProgramOptions UsageError(const std::string& message) {
  ProgramOptions options;
  options.action = ProgramOptions::Action::kUsageError;
  options.text = "kelvane: error: " + message + "\n" + kUsage;
  return options;
}

// Reads the whole text as an int16_t, or gives nothing. from_chars fails on no digits or a value
// out of range ("40000"). A stop before the end rejects trailing characters ("12a", "1.5"). It
// takes a leading '-' but not a '+' or blanks, so "+5" and " 5" are refused.
std::optional<int16_t> WholeTurn(const std::string& text) {
  int16_t turn = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, turn);
  if (error != std::errc() || stop != end) return std::nullopt;
  return turn;
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
  CLI::App app(
      "Kelvane starts a scenario's commands at chosen turns of a Civilization II game.\n"
      "Without options it watches the game's autosaves in its own folder\n"
      "(??_auto.sav; ??_auto.hot in a hot-seat game, ??_auto.net in a network game).",
      "kelvane");
  app.footer(
      "The settings: kelvane.ini beside the program (a copy named mytool reads mytool.ini),\n"
      "one TURN=COMMAND line per turn in its section [Turns]; $AUTOSAVE in a command is the\n"
      "save's name. The guide: README.txt beside kelvane.exe; on Linux, README and the man\n"
      "page beside kelvane (man ./kelvane.1).");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", std::string("Kelvane ") + KELVANE_VERSION,
                       "Print the name and the version and exit");
  std::vector<std::string> check;
  std::vector<std::string> turn;
  std::vector<std::string> run;
  std::string settings_alone;
  bool verbose = false;
  // Zero or one value: "--check" alone is the program's own settings file.
  CLI::Option* check_option =
      app.add_option("--check", check, "Check a settings file (by default the program's own)")
          ->expected(0, 1)
          ->type_name("[SETTINGS]");
  // --turn takes one or more saves, and --run takes one or two values: TURN first, then an
  // optional SAVE.
  CLI::Option* turn_option = app.add_option("--turn", turn, "Print the turn stored in each save")
                                 ->expected(1, -1)
                                 ->type_name("SAVE");
  CLI::Option* run_option = app.add_option("--run", run,
                                           "Start TURN's command as the monitor would, for SAVE or "
                                           "the newest autosave")
                                ->expected(1, 2)
                                ->type_name("TURN [SAVE]");
  app.add_flag("-v,--verbose", verbose,
               "Watch as usual and tell each event on standard error (without one: in "
               "kelvane-log.txt)");
  // The positional file, for a settings file named with no option. The empty type name keeps the
  // help from showing a type after it.
  CLI::Option* alone_option =
      app.add_option("SETTINGS", settings_alone, "A settings file to check, as with --check")
          ->type_name("");
  // Options begin with '-' on every platform: on Windows CLI11 would also take "/x" for an
  // option, and an absolute path from Wine's Linux side begins with '/'.
  app.allow_windows_style_options(false);
  app.get_formatter()->column_width(24);

  // CLI11 reads a C-style argument list, the program's name first.
  std::vector<const char*> argv{"kelvane"};
  // The pointers come from the strings of arguments, so they are valid only while arguments stays
  // unchanged through the parse.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  ProgramOptions options;
  // CLI11 reports help and version as exceptions derived from ParseError. They are caught before
  // ParseError, since otherwise they would come back as usage errors.
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    options.action = ProgramOptions::Action::kHelp;
    options.text = app.help();
    return options;
  } catch (const CLI::CallForVersion& version) {
    options.action = ProgramOptions::Action::kVersion;
    options.text = std::string(version.what()) + "\n";
    return options;
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }

  // Counts each action given. For example, "--check a.ini --turn x.sav" counts 2, which is a usage
  // error.
  const int actions =
      static_cast<int>(check_option->count() > 0) + static_cast<int>(turn_option->count() > 0) +
      static_cast<int>(run_option->count() > 0) + static_cast<int>(alone_option->count() > 0);
  if (actions > 1) return UsageError("--check, --turn, --run and a settings file go one at a time");
  options.verbose = verbose;
  if (check_option->count() > 0) {
    options.action = ProgramOptions::Action::kCheck;
    // "--check" alone leaves an empty value: the program's own settings file.
    if (!check.empty() && !check.front().empty()) options.settings_file = check.front();
  } else if (alone_option->count() > 0) {
    options.action = ProgramOptions::Action::kCheck;
    options.settings_file = settings_alone;
  } else if (turn_option->count() > 0) {
    options.action = ProgramOptions::Action::kTurn;
    options.saves = turn;
  } else if (run_option->count() > 0) {
    // expected(1, 2) assures at least one value here. "--run 12 AB_auto.sav" gives turn 12 and
    // saves {"AB_auto.sav"}. "--run 12" leaves saves empty, so the newest autosave is taken later.
    const std::optional<int16_t> whole = WholeTurn(run.front());
    if (!whole) return UsageError("--run: TURN must be a whole number from -32768 to 32767");
    options.action = ProgramOptions::Action::kRun;
    options.turn = *whole;
    options.saves.assign(run.begin() + 1, run.end());
  }
  // With no action option, the action stays kMonitor, with only verbose taken from the line.
  return options;
}

}  // namespace kelvane
