// The monitor's events, told to a listener as they happen; the verbose report is one.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "host/clock.h"
#include "host/console.h"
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
MonitorEvents& NoMonitorEvents();

// The verbose report: one line per event on standard error, each beginning with the clock's
// time to the millisecond and "kelvane: " ("[2026-12-13 02:21:07.412 UTC] kelvane: ..."). Its
// first line names the Kelvane that starts, its last why the program ended, also where a
// signal ended it (POSIX). Where standard error goes nowhere, the lines go to the log file
// instead: kept until the monitor lock has answered, then, for the monitor that holds the
// folder, in a log begun anew (the one before kept as the previous log), and for one that
// ends since another holds it, or that ends before the lock, at the end of the log there.
// The time of a save found, and the turn of the write that the search found, are asked of
// the files, and why a command could not start of the
// program search, when the event is told. A save that is not whole is read again at each
// look until it is; it is told once, until another event, and so is a save gone for now. A
// step that keeps failing with the same error is told once, until another event; so is a
// search tried again after it failed. That the writers of a save can't be told is told once
// per save, and an autosave name passed over once per name.
class VerboseReport final : public MonitorEvents {
 public:
  VerboseReport(Console& console, Files& files, Processes& processes, Clock& clock)
      : console_(console), files_(files), processes_(processes), clock_(clock) {}
  void MonitorStarting(const MonitorStart& start) override;
  void FolderLocked(const std::optional<MonitorHolder>& other) override;
  void StartUpFailed(const std::string& report) override;
  void ProgramEnding(int status, const std::string& cause) override;
  void WatchBegun(const std::string& folder, const std::string& settings_file,
                  const Dictionary& turn_commands) override;
  void GuardTaken(const GuardTaker& taker, MonitorGuard guard) override;
  void SearchBegun() override;
  void AutosavePassedOver(const UnlistedName& name) override;
  void SaveFound(const std::string& save_name) override;
  void FoundWriteNoted(const std::string& save_name, const Dictionary& turn_commands) override;
  void WriteSeen(const std::string& save_name, int16_t turn,
                 const Dictionary& turn_commands) override;
  void CommandStarted(const StartedCommand& started) override;
  void CommandNotStarted(const std::string& command, const RunTimeError& error) override;
  void SaveNotWhole(const std::string& save_name, const RunTimeError& error) override;
  void SaveGone(const std::string& save_name) override;
  void WritersUnknown(const std::string& save_name, Writers answer) override;
  void SaveHeld(const std::string& save_name, int64_t held_milliseconds) override;
  void OtherAutosaveWritten(const std::string& watched, const std::string& other) override;
  void FolderGone(const std::string& folder) override;
  void FolderBack(const std::string& folder) override;
  void StepFailed(WatchStep step, const std::string& save_name, const RunTimeError& error) override;

 private:
  void Line(const std::string& text);
  // Opens the log that the lines were kept for and writes them to it.
  void PlaceLog(const std::string& previous);

  Console& console_;
  Files& files_;
  Processes& processes_;
  Clock& clock_;
  bool not_whole_told_ = false;
  bool gone_told_ = false;
  std::string failure_told_;          // the step failure told last, until another event
  bool search_failed_ = false;        // the last line told a failed search
  std::string writers_unknown_told_;  // the save whose unknown writers were told last
  // Standard error goes nowhere: the lines are kept here until the log is opened.
  bool keeping_ = false;
  std::string kept_;
  MonitorStart start_;
  std::set<std::string> passed_over_told_;  // the autosave names passed over that were told
};

// A time as "2026-12-13 02:07:31 UTC".
std::string UtcText(DateTime time);
// A time in milliseconds since 1970-01-01 UTC as "2026-12-13 02:07:31.042 UTC".
std::string UtcMillisecondsText(int64_t milliseconds);

// What was started, for a report: "pid 4242: program ./tool, words: tool AB_auto.sav 'two
// words'" where the host gives the words (POSIX), "pid 4242: command line: tool.exe
// AB_auto.sav" where it gives the command line (Windows). A word that is empty or holds a
// character other than letters, digits and "_-+.,/:=@%" is shown in single quotes. Where the
// host gives both (a batch file through Wine), the line follows: "...; cmd reads: LINE".
std::string StartedText(const StartedCommand& started);

// Who took this build's own guard of a folder: "process 4321 of user bob, which is no
// Kelvane of yours", or "a program that does not answer as Kelvane does" where the system
// tells nothing of it.
std::string GuardTakerText(const GuardTaker& taker);

// Why a command could not start, as the program search tells it: a quote left open, no
// program named, a program that can't be found (ProgramNotFound), or else the error of the
// start itself.
std::string WhyNotStarted(Processes& processes, const std::string& command,
                          const RunTimeError& error);

// That the search found no program for a command: 'the program "NAME" can't be found', then
// what follows (for the settings check, what that means for the command). NAME is the program
// as the search read it, or, where the shell's word rules took a backslash in it for an
// escape, as the command writes it, and the reason is told after where the Windows reading
// names a file or folder that is there. A file in the program's place that can't start is
// told as what it is: no run bit, not a program, a script for Linux, a Windows program
// without Wine, a folder, a DOS program; a file of the name in another letter case, where
// case counts, is named. Where a blank ended the program's name and the words up to a later
// blank name a file (asked of the program search), or the name looks like a path cut at a
// blank, the hint to put that name in double quotes follows.
std::string ProgramNotFound(Processes& processes, const std::string& command,
                            const ProgramSearch& search, const std::string& then = "");

}  // namespace kelvane
