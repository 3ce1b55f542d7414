// The scenario author's tools: the settings check, the turns of saves, and one turn's
// command started by hand. The tools write their reports to the console, show no window, and
// return the program's exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/files.h"
#include "host/processes.h"
#include "host/profile_services.h"
#include "host/program_facts.h"
#include "monitor/monitor_events.h"

namespace kelvane {

// What the settings check and --run use: the program's facts (its folder and names), the files
// (the current place, the saves), the console that takes the report, the processes (the
// program search, the command's start) and the profile services (the settings).
struct ToolServices {
  ProgramFacts& facts;
  Files& files;
  Console& console;
  Processes& processes;
  ProfileServices& profiles;
};

// --check: checks a settings file (see settings_check.h), by default the one start-up reads,
// in the folder where it stands: commands are looked for from there, as the monitor starts
// them in its folder. Writes the findings and the summary to standard output. 0 without
// errors, 1 with one or more, 2 when the file can't be read.
int CheckSettingsFile(ToolServices services, const std::optional<std::string>& settings_file);

// --turn: writes "NAME: turn N (version V)" for each save, by its name from the current
// directory, or "NAME: error: ..." for one that can't be read, is not a saved game (does not
// begin with "CIVILIZE") or is too short to hold its turn. 0 when every save was read, else 1.
int ReportSavedTurns(Files& files, Console& console, const std::vector<std::string>& save_names);

// --run: starts a turn's command as the monitor would, in the program's folder, with the
// turn table that start-up reads and the save's name put in: by default the name of the
// newest autosave (??_auto.sav, ??_auto.hot or ??_auto.net) there. Writes what was started and
// returns 0; or writes why nothing could start (the settings can't be read, the turn has no
// command, there is no autosave, the save named is not there for a command that names the
// save, the program can't be found) and returns 1. The listener hears of the start.
int RunTurnCommand(ToolServices services, int16_t turn, const std::optional<std::string>& save_name,
                   MonitorEvents& events);

// The newest autosave (??_auto.sav, ??_auto.hot or ??_auto.net) of the current directory, the first
// listed of equal times; nothing when there is none.
std::optional<std::string> NewestAutosave(Files& files);

}  // namespace kelvane
