// Start-up: the program's folder, the turn table and the settings warning.
#include "monitor/kelvane.h"

#include <new>
#include <optional>
#include <variant>

#include "host/runtime/ascii.h"
#include "host/runtime/run_time_error.h"
#include "monitor/turn_entries.h"

#ifndef KELVANE_HOME_PAGE
#error "the build names the tool's web page in KELVANE_HOME_PAGE"
#endif

namespace kelvane {

void modKelvane::Main() {
  services_.files.SetCurrentPlace(services_.facts.ProgramFolder());
  // A second monitor in the folder would start every command twice.
  if (const std::optional<MonitorHolder> holder = services_.monitor_lock.LockFolderForMonitor()) {
    services_.desktop.MessageBox(AlreadyWatchedText(*holder), kProgramTitle,
                                 MessageStyle::kWarning);
    services_.monitor_lock.ShowMonitor(*holder);
    services_.desktop.End(kAlreadyWatched);
  }
  LoadTurnTable();
  if (turn_commands_->Count() == 0) {
    services_.desktop.MessageBox(SettingsWarningText(), kSettingsWarningTitle,
                                 MessageStyle::kWarning);
    services_.desktop.End(kSettingsNotFound);
  }
  form_.Load();
  WatchAutosaves();
}

void modKelvane::LoadTurnTable() {
  turn_commands_ = std::make_unique<Dictionary>();
  for (const TurnEntry& entry : ReadTurnEntries(services_.profiles, SettingsFileName()).entries) {
    if (const RunTimeError* error = std::get_if<RunTimeError>(&entry.turn)) throw *error;
    turn_commands_->Add(std::get<int16_t>(entry.turn), entry.value);
  }
}

std::string modKelvane::SettingsFileName() {
  return services_.facts.ProgramFolder() + services_.facts.PathSeparator() +
         services_.facts.ProgramBaseName() + ".ini";
}

std::string modKelvane::SettingsWarningText() {
  return "Make sure you have a valid '" + LowerAscii(services_.facts.ProgramBaseName()) +
         ".ini' file. Read the scenario\n"
         "documentation or contact the scenario author for more information.\n"
         "\n"
         "If you are the scenario author, go to...\n" KELVANE_HOME_PAGE
         "\n"
         "... for the latest Kelvane download and documentation.";
}

std::string modKelvane::AlreadyWatchedText(const MonitorHolder& holder) {
  std::string text = "Kelvane already runs for this folder:\n" + services_.facts.ProgramFolder() +
                     "\n\nIt watches the game's autosaves there and starts the scenario's "
                     "commands. A second one would start each command twice, so this one ends.";
  if (!holder.build.empty()) {
    text += "\n\n(The one that runs: the " + holder.build + " build, process " +
            std::to_string(holder.process_id) + ".)";
  }
  return text;
}

void RunKelvane(MonitorServices services, MonitorEvents& events) {
  try {
    modKelvane monitor(services);
    monitor.Events(events);
    monitor.Main();
  } catch (const RunTimeError& error) {
    services.desktop.MessageBox(UnhandledErrorReport(error), kProgramTitle,
                                MessageStyle::kCritical);
    services.desktop.End(kStartUpError);
  } catch (const std::bad_alloc&) {
    services.desktop.MessageBox(UnhandledErrorReport(RunTimeError(kOutOfMemory)), kProgramTitle,
                                MessageStyle::kCritical);
    services.desktop.End(kStartUpError);
  }
}

}  // namespace kelvane
