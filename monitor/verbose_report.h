// The verbose report (-v): the monitor's events told one line each, with the time.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "host/clock.h"
#include "host/console.h"
#include "host/date_time.h"
#include "host/files.h"
#include "host/monitor_lock.h"
#include "host/processes.h"
#include "host/runtime/dictionary.h"
#include "host/runtime/run_time_error.h"
#include "host/writers_check.h"
#include "monitor/monitor_events.h"

namespace kelvane {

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

}  // namespace kelvane
