// The watch loop.
#include "monitor/watch_loop.h"

#include <functional>
#include <optional>
#include <string>

#include "host/runtime/run_time_error.h"
#include "monitor/kelvane.h"
#include "monitor/other_autosaves.h"
#include "monitor/pace.h"
#include "monitor/saved_game.h"
#include "monitor/write_completion.h"

namespace kelvane {
namespace {

// A save that the game has truncated and not yet written whole is too short to read, or,
// on Windows, still held by the game; it is read again once the game is done with it.
bool SaveNotWrittenYet(const RunTimeError& error) {
  return error.Number() == kInputPastEndOfFile || error.Number() == kPermissionDenied;
}

// The watched save is not there: the game renames its last autosave away, then writes a
// new one under the name. Not a failure: the save is watched until it is back. A save that
// is there but can't be looked at or read (a folder in its place, access refused, an I/O
// error) raises another error, which is told as the failure it is.
bool SaveGoneForNow(const RunTimeError& error) { return error.Number() == kFileNotFound; }

// What an error that abandoned a step means for the loop.
enum class Failure {
  kPassing,     // the save is not there for now or not whole yet: watched on, read again
  kLasting,     // the step failed: told with its cause; a failed read leads to a new search
  kFolderGone,  // the game folder is gone: watched for its return, then searched anew
};

// The loop's state and its steps. Each step is a unit: an error abandons the rest of the
// step, the state that it was to set keeps its value, the listener is told, and the loop
// goes on with the next step.
class WatchLoop {
 public:
  WatchLoop(modKelvane& monitor, WatchServices services, MonitorEvents& events)
      : monitor_(monitor),
        services_(services),
        events_(events),
        completion_(services.files, services.folder_watch, services.writers, services.clock,
                    events),
        others_(services.files) {}

  [[noreturn]] void Run() {
    for (;;) {
      if (folder_gone_ && !FolderBack()) {
        services_.desktop.PumpEventsAndWait(kFallbackMilliseconds);
        continue;
      }
      // A folder moved away takes its files along: every look in it succeeds, yet the game
      // writes at the folder's name. Asked after a change or an idle wait, not at the brisk
      // pace of a write's end.
      if ((folder_changed_ || last_wait_idle_) && !services_.files.CurrentPlaceIsThere()) {
        TellFolderGone();
        continue;
      }
      if (watched_name_.empty()) {
        // The first search, or one that failed and left nothing to watch: it is tried again
        // at the pace of the wait below, never given up for the rest of the game.
        Search(std::nullopt);
        if (watched_name_.empty()) {
          services_.desktop.PumpEventsAndWait(kFallbackMilliseconds);
          continue;
        }
      }
      if (!noting_) {
        Look();
        if (WritePending()) {
          std::optional<HandedWrite> handed;
          if (HandleWrite(handed)) Search(handed);
        } else if (folder_changed_ && !noting_ && !watched_name_.empty()) {
          // A change while the watched save lies still: maybe another autosave's write.
          for (const std::string& other : others_.WrittenSince(watched_name_)) {
            events_.OtherAutosaveWritten(watched_name_, other);
          }
        }
      }
      // At once after the search, before a wait lets the game's next write in.
      if (noting_) NoteFoundWrite();
      Wait();
    }
  }

 private:
  // Waits for a new autosave and watches it; the write that found it is noted once over.
  // After a command, the search looks for a write after the one that was handed on.
  void Search(const std::optional<HandedWrite>& handed) {
    Attempt(WatchStep::kSearch, [&] {
      watched_name_ = monitor_.FindNewAutosave(handed);
      noting_ = true;
      completion_.Forget();
      others_.Forget();
    });
  }

  void TellFolderGone() {
    if (!folder_gone_) events_.FolderGone(services_.facts.ProgramFolder());
    folder_gone_ = true;
  }

  // Once the game folder is gone: true when a folder stands at its name again, which is then
  // made current and watched anew, as at the start.
  bool FolderBack() {
    try {
      services_.files.SetCurrentPlace(services_.facts.ProgramFolder());
    } catch (const RunTimeError&) {
      return false;
    }
    if (!services_.files.CurrentPlaceIsThere()) return false;
    folder_gone_ = false;
    events_.FolderBack(services_.facts.ProgramFolder());
    watched_name_.clear();
    noting_ = false;
    noted_.reset();
    looked_.reset();
    completion_.Forget();
    others_.Forget();
    return true;
  }

  // The watched save's size and time now.
  void Look() {
    Attempt(WatchStep::kPoll, [&] { looked_ = services_.files.FileStateOf(watched_name_); });
  }

  // A write is any change of the save since the write noted last: a new size or a new time,
  // whichever way the time moved, however close to the last one.
  bool WritePending() const { return looked_ && looked_ != noted_; }

  // A write seen: once the game is done with it, notes it and hands it on. True when a new
  // search is due: a command was started or tried (handed then names the write that was
  // handed on), or the save can't be read.
  bool HandleWrite(std::optional<HandedWrite>& handed) {
    bool search_due = false;
    const std::optional<Failure> failure = Attempt(WatchStep::kRead, [&] {
      if (!completion_.Complete(watched_name_, folder_changed_, Sight())) return;
      const int16_t turn = ReadSavedTurn(services_.files, watched_name_);
      // The game's next write may have begun between the look and the read, and a turn read
      // from its first piece must not hand on a save that is still being written.
      if (!completion_.StillOver(watched_name_)) return;
      noted_ = completion_.OverState();
      search_due = monitor_.HandleAutosave(watched_name_, turn);
      if (search_due) handed = HandedWrite{watched_name_, *noted_};
    });
    return search_due || failure == Failure::kLasting;
  }

  // The write that the search found is noted only once it is over, so that its later
  // pieces do not count as a new write.
  void NoteFoundWrite() {
    Attempt(WatchStep::kNote, [&] {
      if (completion_.Complete(watched_name_, folder_changed_, Sight())) {
        noted_ = completion_.OverState();
        noting_ = false;
        monitor_.FoundWriteNoted(watched_name_);
        // The other autosaves as they are now: only their later writes are told.
        others_.WrittenSince(watched_name_);
      }
    });
  }

  // Runs a step as a unit: an error abandons the rest of it and is told to the listener as
  // what it is. Nothing when the step ran to its end.
  std::optional<Failure> Attempt(WatchStep step, const std::function<void()>& body) {
    try {
      body();
      return std::nullopt;
    } catch (const RunTimeError& error) {
      // In a folder that is gone every save is gone and every listing empty: that is what
      // is told, once, and not the step's own failure.
      if (!services_.files.CurrentPlaceIsThere()) {
        TellFolderGone();
        return Failure::kFolderGone;
      }
      // A search's error is never about the watched save: the save it was to find is unknown.
      if (step != WatchStep::kSearch && SaveGoneForNow(error)) {
        events_.SaveGone(watched_name_);
        return Failure::kPassing;
      }
      if (step == WatchStep::kRead && SaveNotWrittenYet(error)) {
        events_.SaveNotWhole(watched_name_, error);
        return Failure::kPassing;
      }
      events_.StepFailed(step, step == WatchStep::kSearch ? std::string() : watched_name_, error);
      return Failure::kLasting;
    }
  }

  // Waiting for a change rather than polling again at once keeps the core free. While a write
  // seen is not yet handed on, the wait never counts on a change to end it: the event that
  // would tell the writer's close may have been read already, or never come, and a quiet time
  // that runs out must be noticed. The save is looked at again at the write's own pace.
  void Wait() {
    const bool write_pending = noting_ || WritePending();
    last_wait_idle_ = !write_pending;
    const FolderSight sight = Sight();
    folder_changed_ = services_.desktop.PumpEventsAndWait(
        write_pending ? completion_.NextWaitMilliseconds(sight) : IdleWaitMilliseconds(sight, 0));
  }

  FolderSight Sight() { return services_.desktop.CurrentDirectorySight(); }

  modKelvane& monitor_;
  WatchServices services_;
  MonitorEvents& events_;
  WriteCompletion completion_;
  OtherAutosaves others_;
  std::string watched_name_;
  std::optional<FileState> noted_;   // the watched save's state after the write noted last
  std::optional<FileState> looked_;  // its state at the last look that succeeded
  bool noting_ = false;              // the found write is not noted yet
  bool folder_changed_ = true;       // the last wait was ended by a change in the folder
  bool folder_gone_ = false;         // the game folder is gone: its return is awaited
  bool last_wait_idle_ = false;      // the last wait was not for a write's end
};

}  // namespace

void RunWatchLoop(modKelvane& monitor, WatchServices services, MonitorEvents& events) {
  WatchLoop(monitor, services, events).Run();
}

}  // namespace kelvane
