// Start-up: the program's folder, the turn table and the settings warning.
#include "monitor/kelvane.h"

#include <new>
#include <optional>
#include <variant>

#include "host/runtime/ascii.h"
#include "host/runtime/run_time_error.h"
#include "monitor/turn_entries.h"
#include "monitor/wildcard_listing.h"

#ifndef KELVANE_GUIDE_ADDRESS
#error "the build names where the tool's guide is in KELVANE_GUIDE_ADDRESS"
#endif

namespace kelvane {

void modKelvane::Main() {
  services_.files.SetCurrentPlace(services_.facts.ProgramFolder());
  // A second monitor in the folder would start every command twice.
  const MonitorLockResult lock = services_.monitor_lock.LockFolderForMonitor();
  if (lock.holder) {
    services_.desktop.MessageBox(AlreadyWatchedText(*lock.holder), kProgramTitle,
                                 MessageStyle::kWarning);
    services_.monitor_lock.ShowMonitor(*lock.holder);
    services_.desktop.End(kAlreadyWatched);
  }
  if (lock.guard != MonitorGuard::kLockFile) {
    services_.desktop.MessageBox(UnguardedText(lock.guard, lock.guard_taken), kProgramTitle,
                                 MessageStyle::kWarning);
  }
  LoadTurnTable();
  if (turn_commands_->Count() == 0) {
    services_.desktop.MessageBox(SettingsWarningText(), kSettingsWarningTitle,
                                 MessageStyle::kWarning);
    services_.desktop.End(kSettingsNotFound);
  }
  events_->WatchBegun(services_.facts.ProgramFolder(), SettingsFileName(), *turn_commands_);
  if (lock.guard_taken) events_->GuardTaken(*lock.guard_taken, lock.guard);
  ShowStatusWindow();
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

std::string SearchingCaption() { return std::string(kProgramTitle) + " - Searching..."; }

std::string SaveCaption(const std::string& lowered_name) {
  return std::string(kProgramTitle) + " - " + lowered_name;
}

std::string ExecutingCaption() { return std::string(kProgramTitle) + " - Executing..."; }

std::vector<std::string> WidestStatusCaptions() {
  std::vector<std::string> captions = {SearchingCaption(), ExecutingCaption()};
  for (std::string_view pattern : kAutosavePatterns) {
    captions.push_back(SaveCaption(std::string(pattern)));
  }
  return captions;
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
         "If you are the scenario author, go to...\n" KELVANE_GUIDE_ADDRESS
         "\n"
         "... for the latest Kelvane download and documentation.";
}

std::string modKelvane::AlreadyWatchedText(const MonitorHolder& holder) {
  std::string text = "Kelvane already runs for this folder:\n" + services_.facts.ProgramFolder() +
                     "\n\nIt watches the game's autosaves there and starts the scenario's "
                     "commands. A second one would start each command twice, so this one ends.";
  if (holder.build.empty()) return text;
  // The number that the player can look up: Wine's own numbers show in no Linux list.
  text += "\n\n(The one that runs: the " + holder.build + " build";
  if (!holder.under_wine) {
    text += ", process " + std::to_string(holder.process_id);
  } else if (holder.linux_process_id > 0) {
    text += " under Wine, Linux process " + std::to_string(holder.linux_process_id) +
            " (Wine's process " + std::to_string(holder.process_id) + ")";
  } else {
    text += " under Wine, Wine's process " + std::to_string(holder.process_id);
  }
  return text + ".)";
}

std::string modKelvane::UnguardedText(MonitorGuard guard,
                                      const std::optional<GuardTaker>& guard_taken) {
  std::string text = "Kelvane can't use its lock file in this folder:\n" +
                     services_.facts.ProgramFolder() + services_.facts.PathSeparator() +
                     kMonitorLockFile +
                     "\n\nIt is a link, a folder or a file that Kelvane did not make, or the "
                     "folder can't be written. Kelvane watches all the same. ";
  if (guard_taken) {
    text += "Its second guard, a name on this machine that any program may take, is taken by " +
            GuardTakerText(*guard_taken) + ". ";
  }
  if (guard == MonitorGuard::kThisBuild) {
    text +=
        "A second start of this program here still ends at once, but Kelvane's other build "
        "(the Linux kelvane, or kelvane.exe under Wine) started here would not see this one, "
        "and each command would start twice.";
  } else {
    text +=
        "Nothing keeps a second Kelvane out of this folder now: a second start here would "
        "start each command twice.";
  }
  return text + "\n\nTo mend this, move what is there away, or let the folder be written.";
}

void RunKelvane(MonitorServices services, MonitorEvents& events) {
  // An autosave's name that the system can't hand on is passed over by the host's listings,
  // so that it never stops a search; the listener hears of it.
  const UnlistedMatches unlisted_autosaves(
      services.files, kAutosaveNamePatterns,
      [&events](const UnlistedName& name) { events.AutosavePassedOver(name); });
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
