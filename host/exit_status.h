// The program's exit statuses: the monitor's and the scenario author's tools', in one set,
// for every layer that ends the program (the status window's close among them).
#pragma once

namespace kelvane {

// A run is either the monitor or one tool, so the two kinds share numbers; the guide tells
// them apart the same way.
enum ExitStatus : int {
  // The monitor.
  kClosedByUser = 0,      // the status window was closed (or SIGINT/SIGTERM without one)
  kStartUpError = 1,      // a run-time error at start-up, reported to the user
  kSettingsNotFound = 2,  // the settings warning was shown
  kAlreadyWatched = 3,    // another monitor already runs for the program's folder
  // The tools (--check, --turn, --run), --help and --version.
  kToolDone = 0,
  kToolFailed = 1,      // --check found an error; a save or the command failed
  kToolCannotRead = 2,  // --check: the settings file or its folder can't be read
  // A command line that asks for nothing known: as a shell's own tools answer a misuse.
  kUsageError = 2,
};

}  // namespace kelvane
