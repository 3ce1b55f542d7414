// Start-up: the program's folder, the turn table and the settings warning.
#include "monitor/kelvane.h"

#include <new>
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
  const std::string file = SettingsFileName();
  TurnEntries read = ReadTurnEntries(services_.profiles, file);
  for (size_t i = 0; i < read.entries.size(); ++i) {
    try {
      const TurnEntry& entry = read.entries[i];
      if (const RunTimeError* error = std::get_if<RunTimeError>(&entry.turn)) throw *error;
      turn_commands_->Add(std::get<int16_t>(entry.turn), entry.value);
    } catch (const RunTimeError& error) {
      // Only now is the text read for the lines, so that a good file is read as before.
      PlaceTurnEntries(services_.profiles, file, read);
      if (!read.entries[i].line) throw;
      throw SettingsError(error, file, read.entries[i].line->number);
    }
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

void RunKelvane(MonitorServices services, MonitorEvents& events) {
  try {
    modKelvane monitor(services);
    monitor.Events(events);
    monitor.Main();
  } catch (const SettingsError& error) {
    services.desktop.MessageBox(UnhandledErrorReport(error) + "\n\nIn " + error.File() + ", line " +
                                    std::to_string(error.Line()) + ".\nRun \"" +
                                    services.facts.ProgramBaseName() +
                                    " --check\" in the game's folder to see every fault.",
                                kProgramTitle, MessageStyle::kCritical);
    services.desktop.End(kStartUpError);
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
