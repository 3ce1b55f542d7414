// The turn table: filled at start-up from the settings file's turn entries; each turn's
// command started from it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "host/processes.h"
#include "host/profile_services.h"
#include "host/runtime/dictionary.h"
#include "host/runtime/run_time_error.h"
#include "monitor/monitor_events.h"

namespace kelvane {

// A run-time error of start-up at a line of the settings file: the error's number and text,
// and where the entry that raised it stands.
class SettingsError : public RunTimeError {
 public:
  SettingsError(const RunTimeError& error, std::string file, int32_t line)
      : RunTimeError(error), file_(std::move(file)), line_(line) {}
  const std::string& File() const { return file_; }
  int32_t Line() const { return line_; }

 private:
  std::string file_;
  int32_t line_;
};

// Adds the settings file's turns to the table, keys in file order (turn_entries.h reads
// them). Raises "Type mismatch" (13) or "Overflow" (6) for a key that is not a 16-bit number
// and error 457 for a second key with the same number: as a SettingsError that names the
// key's line where the file's text can be read. The entries before the one at fault are in
// the table by then.
void FillTurnTable(ProfileServices& profiles, const std::string& settings_file,
                   Dictionary& turn_commands);

// Starts the table's command for a turn that it holds, with the save's name put in, and tells
// the listener what was started, or that it could not start. Raises "File not found" (53)
// when the command can't be started.
StartedCommand StartTurnCommand(Processes& processes, MonitorEvents& events,
                                const Dictionary& turn_commands, int16_t turn,
                                const std::string& save_name);

}  // namespace kelvane
