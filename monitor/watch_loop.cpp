// The watch loop and the turn commands.
#include "host/runtime/run_time_error.h"
#include "monitor/kelvane.h"
#include "monitor/saved_game.h"
#include "monitor/write_completion.h"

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
  // The write that the search found is noted only once it is over, so that its later
  // pieces (in a later second) do not count as a new write.
  bool noting = false;
  WriteCompletion completion(services_.files, services_.clock);
  // A search: the save it finds is noted once its write is over.
  const auto search = [&] {
    watched_name = FindNewAutosave();
    noting = true;
    completion.Forget();
  };

  // Each step is a unit: an error abandons the rest of the step, the variable that it was
  // to set keeps its value, and the loop goes on with the next step.
  for (;;) {
    if (watched_name.empty()) {
      // The first search, or one that failed and left nothing to watch: it is tried again
      // at the pace of the wait below, never given up for the rest of the game.
      try {
        search();  // 1. search
      } catch (const RunTimeError&) {
      }
      if (watched_name.empty()) {
        services_.desktop.PumpEventsAndWait(WaitLimit::kFallback);
        continue;
      }
    }
    if (!noting) {
      try {
        polled_time = services_.files.FileModified(watched_name);  // 3. poll
      } catch (const RunTimeError&) {
      }
      if (polled_time > noted_time) {  // 4. compare
        const DateTime noted_before = noted_time;
        bool search_again = false;
        try {
          if (completion.Complete(watched_name)) {  // 5. wait until the game is done
            noted_time = polled_time;                 // 6. note the change
            search_again = HandleAutosave(watched_name);  // 7. handle
          }
        } catch (const RunTimeError& error) {
          if (SaveNotWrittenYet(error)) {
            events_->SaveNotWhole(watched_name, error);
            noted_time = noted_before;  // read this write again once it is complete
          } else {
            search_again = true;
          }
        }
        if (search_again) {
          try {
            search();  // 8. search again
          } catch (const RunTimeError&) {
          }
        }
      }
    }
    if (noting) {
      // At once after the search, before a wait lets the game's next write in.
      try {
        if (completion.Complete(watched_name)) {  // 2. note, once the write is over
          noted_time = services_.files.FileModified(watched_name);
          noting = false;
        }
      } catch (const RunTimeError&) {
      }
    }
    // 9. pump; waiting for a change rather than polling again at once keeps the core free.
    // While a write's end is awaited the wait ends within the fallback interval also without
    // a change, so that a quiet time that runs out is noticed.
    const bool write_pending = noting || polled_time > noted_time;
    services_.desktop.PumpEventsAndWait(write_pending ? WaitLimit::kFallback
                                                      : WaitLimit::kSafetyPass);
  }
}

bool modKelvane::HandleAutosave(const std::string& save_name) {
  const int16_t turn = ReadSavedTurn(services_.files, save_name);
  events_->WriteSeen(save_name, turn, *turn_commands_);
  if (!turn_commands_->Exists(turn)) return false;
  form_.Caption(std::string(kProgramTitle) + " - Executing...");
  StartTurnCommand(turn, save_name);
  return true;
}

StartedCommand modKelvane::StartTurnCommand(int16_t turn, const std::string& save_name) {
  const std::string command = turn_commands_->Item(turn);
  try {
    StartedCommand started = services_.processes.StartCommand(command, save_name);
    events_->CommandStarted(started);
    return started;
  } catch (const RunTimeError& error) {
    events_->CommandNotStarted(command, error);
    throw;
  }
}

}  // namespace kelvane
