// The turn table.
#include "monitor/turn_table.h"

#include <variant>

#include "monitor/turn_entries.h"

namespace kelvane {

void FillTurnTable(ProfileServices& profiles, const std::string& settings_file,
                   Dictionary& turn_commands) {
  TurnEntries read = ReadTurnEntries(profiles, settings_file);
  for (size_t i = 0; i < read.entries.size(); ++i) {
    try {
      const TurnEntry& entry = read.entries[i];
      if (const RunTimeError* error = std::get_if<RunTimeError>(&entry.turn)) throw *error;
      turn_commands.Add(std::get<int16_t>(entry.turn), entry.value);
    } catch (const RunTimeError& error) {
      // Only now is the text read for the lines, so that a good file is read as before.
      PlaceTurnEntries(profiles, settings_file, read);
      if (!read.entries[i].line) throw;
      throw SettingsError(error, settings_file, read.entries[i].line->number);
    }
  }
}

StartedCommand StartTurnCommand(Processes& processes, MonitorEvents& events,
                                const Dictionary& turn_commands, int16_t turn,
                                const std::string& save_name) {
  const std::string command = turn_commands.Item(turn);
  try {
    StartedCommand started = processes.StartCommand(command, save_name);
    events.CommandStarted(started);
    return started;
  } catch (const RunTimeError& error) {
    events.CommandNotStarted(command, error);
    throw;
  }
}

}  // namespace kelvane
