// The program's exit statuses.
#pragma once

namespace kelvane {

enum ExitStatus : int {
  kClosedByUser = 0,      // the status window was closed (or SIGINT/SIGTERM without one)
  kStartUpError = 1,      // a run-time error at start-up, reported to the user
  kSettingsNotFound = 2,  // the settings warning was shown
  kAlreadyWatched = 3,    // another monitor already runs for the program's folder
};

}  // namespace kelvane
