// The watch loop and the turn commands.
#include "host/runtime/run_time_error.h"
#include "monitor/kelvane.h"
#include "monitor/saved_game.h"

namespace kelvane {
namespace {

// A save that the game has truncated and not yet written whole is too short to read, or,
// on Windows, still held by the game; it is read again once the game is done with it.
bool SaveNotWrittenYet(const RunTimeError& error) {
  return error.Number() == kInputPastEndOfFile || error.Number() == kPermissionDenied;
}

}  // namespace

void modKelvane::WatchAutosaves() {
  std::string watched_name;
  DateTime noted_time;
  DateTime polled_time;

  // Each step is a unit: an error abandons the rest of the step, the variable that it was
  // to set keeps its value, and the loop goes on with the next step.
  for (;;) {
    if (watched_name.empty()) {
      // The first search, or one that failed and left nothing to watch: it is tried again
      // at the pace of the wait below, never given up for the rest of the game.
      try {
        watched_name = FindNewAutosave();  // 1. search
      } catch (const RunTimeError&) {
      }
      if (watched_name.empty()) {
        services_.desktop.PumpEventsAndWait();
        continue;
      }
      try {
        noted_time = services_.files.FileModified(watched_name);  // 2. note
      } catch (const RunTimeError&) {
      }
    }
    try {
      polled_time = services_.files.FileModified(watched_name);  // 3. poll
    } catch (const RunTimeError&) {
    }
    if (polled_time > noted_time) {  // 4. compare
      const DateTime noted_before = noted_time;
      noted_time = polled_time;  // 5. note the change
      bool search_again = false;
      try {
        search_again = HandleAutosave(watched_name);  // 6. handle
      } catch (const RunTimeError& error) {
        if (SaveNotWrittenYet(error)) {
          noted_time = noted_before;  // read this write again once it is complete
        } else {
          search_again = true;
        }
      }
      if (search_again) {
        try {
          watched_name = FindNewAutosave();  // 7. search again
        } catch (const RunTimeError&) {
        }
        try {
          noted_time = services_.files.FileModified(watched_name);  // 8. note again
        } catch (const RunTimeError&) {
        }
      }
    }
    // 9. pump; waiting for a change rather than polling again at once keeps the core free.
    services_.desktop.PumpEventsAndWait();
  }
}

bool modKelvane::HandleAutosave(const std::string& save_name) {
  const int16_t turn = ReadSavedTurn(services_.files, save_name);
  if (!turn_commands_->Exists(turn)) return false;
  form_.Caption(std::string(kProgramTitle) + " - Executing...");
  services_.processes.StartCommand(turn_commands_->Item(turn), save_name);
  return true;
}

}  // namespace kelvane
