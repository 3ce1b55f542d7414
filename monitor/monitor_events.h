// The monitor's events, told to a listener as they happen; the verbose report is one
// (verbose_report.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/files.h"
#include "host/monitor_lock.h"
#include "host/processes.h"
#include "host/runtime/dictionary.h"
#include "host/runtime/run_time_error.h"
#include "host/writers_check.h"

namespace kelvane {

// The steps of the watch loop that can fail and are tried again.
enum class WatchStep {
  kSearch,  // the search for a new autosave
  kPoll,    // the look at the watched save's time
  kRead,    // the read of a new write of the watched save
  kNote,    // the note of the write that the search found
};

// How the monitor starts: which Kelvane, where, with which settings, and the log that the
// verbose report keeps when standard error goes nowhere (beside the program, named after it),
// with the name that the log before it is kept under.
struct MonitorStart {
  std::string version;  // "1.4.0"
  std::string build;    // "the Linux build", as the program facts name it
  std::string folder;
  std::string settings_file;
  std::string log_file;           // "/games/civ2/kelvane-log.txt"
  std::string previous_log_file;  // "/games/civ2/kelvane-log-previous.txt"
};

// A listener of the monitor's events. Each event is told once, when it happens; a listener
// changes nothing in what the monitor does. This one does nothing with them.
class MonitorEvents {
 public:
  virtual ~MonitorEvents() = default;
  // The monitor starts, before anything else.
  virtual void MonitorStarting(const MonitorStart& /*start*/) {}
  // The monitor lock answered: this monitor now holds the game folder (nothing), or another
  // one does, and this one ends. The verbose report's log file begins here: an error that it
  // raises is an error of start-up.
  virtual void FolderLocked(const std::optional<MonitorHolder>& /*other*/) {}
  // Start-up failed: the report that the user is shown, before the program ends.
  virtual void StartUpFailed(const std::string& /*report*/) {}
  // The program ends now, with its exit status and, where the host brought the end about, the
  // host's words for why (Desktop::ListenForEnd).
  virtual void ProgramEnding(int /*status*/, const std::string& /*cause*/) {}
  // Start-up is over: the monitor watches the game folder with the settings file's turns.
  virtual void WatchBegun(const std::string& /*folder*/, const std::string& /*settings_file*/,
                          const Dictionary& /*turn_commands*/) {}
  // A search for a new autosave begins.
  virtual void SearchBegun() {}
  // At start-up, after WatchBegun: a program that is no monitor of this user's holds this
  // build's own guard of the folder, so that only `guard` keeps a second monitor out.
  virtual void GuardTaken(const GuardTaker& /*taker*/, MonitorGuard /*guard*/) {}
  // A file with an autosave's name that the host's listings pass over, as the system can't
  // hand its name on whole (on Windows, a character of it is not in the ANSI code page): no
  // call could reach it, so it is no save to watch. Told at each listing that meets it.
  virtual void AutosavePassedOver(const UnlistedName& /*name*/) {}
  // The search found a save written after it began.
  virtual void SaveFound(const std::string& /*save_name*/) {}
  // The write that the search found is over and noted: it is not handed on, whatever its
  // turn, and the save's next write is.
  virtual void FoundWriteNoted(const std::string& /*save_name*/,
                               const Dictionary& /*turn_commands*/) {}
  // A new write of the watched save was read; the turn table says what it starts.
  virtual void WriteSeen(const std::string& /*save_name*/, int16_t /*turn*/,
                         const Dictionary& /*turn_commands*/) {}
  // A turn's command was started.
  virtual void CommandStarted(const StartedCommand& /*started*/) {}
  // A turn's command could not be started.
  virtual void CommandNotStarted(const std::string& /*command*/, const RunTimeError& /*error*/) {}
  // A write of the save was not whole yet (too short, or held by the game); it is read again.
  virtual void SaveNotWhole(const std::string& /*save_name*/, const RunTimeError& /*error*/) {}
  // The watched save is not there for now, as while the game replaces it (it renames its
  // last autosave away, then writes a new one); it is watched until it is back.
  virtual void SaveGone(const std::string& /*save_name*/) {}
  // The system can't tell who holds the save open for writing (answer: kUnknown; kUntrusted
  // where it says "held" even for a file that no one writes; kUntried where it says "held" and
  // the folder can't be written to try it): the end of its writes is told by the writer's
  // close, or by its size and time holding still.
  virtual void WritersUnknown(const std::string& /*save_name*/, Writers /*answer*/) {}
  // A writer has held the save open for writing this long, its size and time unchanged; the
  // write is still awaited.
  virtual void SaveHeld(const std::string& /*save_name*/, int64_t /*held_milliseconds*/) {}
  // While the watched save lies still, an autosave of another name was written (a new game
  // with another leader, or another player's): it is not followed.
  virtual void OtherAutosaveWritten(const std::string& /*watched*/, const std::string& /*other*/) {}
  // The game folder is gone (deleted, or moved away): nothing can be watched in it, and the
  // monitor looks for a folder at its name again and again.
  virtual void FolderGone(const std::string& /*folder*/) {}
  // A folder stands at the game folder's name again: the monitor watches it anew, from a
  // new search.
  virtual void FolderBack(const std::string& /*folder*/) {}
  // A step of the watch loop failed (for the search, save_name is empty); the loop passes
  // over the error and goes on.
  virtual void StepFailed(WatchStep /*step*/, const std::string& /*save_name*/,
                          const RunTimeError& /*error*/) {}
};

// The listener that does nothing: what the monitor tells when nobody asked.
inline MonitorEvents& NoMonitorEvents() {
  static MonitorEvents none;
  return none;
}

}  // namespace kelvane
