// The program's options: the monitor without any; the scenario author's tools with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

// What the command line asks for.
struct ProgramOptions {
  enum class Action { kMonitor, kCheck, kTurn, kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kMonitor;
  bool verbose = false;                      // -v, --verbose
  std::optional<std::string> settings_file;  // --check SETTINGS, or a file named alone
  std::vector<std::string> saves;            // --turn's saves; --run's save, when named
  int16_t turn = 0;                          // --run's turn
  // kHelp: the help; kVersion: the name and version; kUsageError: a one-line error, then
  // the usage line.
  std::string text;
};

// The one-line usage.
inline constexpr char kUsage[] =
    "Usage: kelvane [-v] | --check [SETTINGS] | --turn SAVE... | --run TURN [SAVE] | --help | "
    "--version\n";

// Reads the arguments (the program's name not among them). None: the monitor. A settings
// file named alone (as when one is dropped on the program) is checked, as with --check. An
// unknown option, a missing or surplus argument, a TURN that is not a whole number from
// -32768 to 32767, or two of --check, --turn and --run together: kUsageError.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);

}  // namespace kelvane
