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
#ifndef KELVANE_VERSION
#error "the build names the program's version in KELVANE_VERSION"
#endif

namespace kelvane {

void modKelvane::Main() {
  events_->MonitorStarting(MonitorStart{KELVANE_VERSION, services_.facts.BuildName(),
                                        services_.facts.ProgramFolder(), SettingsFileName(),
                                        LogFileName(""), LogFileName("-previous")});
  services_.files.SetCurrentPlace(services_.facts.ProgramFolder());
  // A second monitor in the folder would start every command twice.
  const MonitorLockResult lock = services_.monitor_lock.LockFolderForMonitor();
  events_->FolderLocked(lock.holder);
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

void modKelvane::ShowStatusWindow() {
  form_.WatchedFolder(services_.facts.ProgramFolder());
  form_.Load();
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

std::string NotStartedCaption(int16_t turn) {
  return std::string(kProgramTitle) + " - Turn " + std::to_string(turn) + " not started";
}

std::string SkippedCaption(int16_t turn) {
  return std::string(kProgramTitle) + " - Turn " + std::to_string(turn) + " skipped";
}

std::vector<std::string> WidestStatusCaptions() {
  // The turn that takes the most room: a sign and five digits.
  constexpr int16_t kWidestTurn = -32768;
  std::vector<std::string> captions = {SearchingCaption(), ExecutingCaption(),
                                       NotStartedCaption(kWidestTurn), SkippedCaption(kWidestTurn)};
  for (std::string_view pattern : kAutosavePatterns) {
    captions.push_back(SaveCaption(std::string(pattern)));
  }
  return captions;
}

std::string modKelvane::SettingsFileName() {
  return services_.facts.ProgramFolder() + services_.facts.PathSeparator() +
         services_.facts.ProgramBaseName() + ".ini";
}

std::string modKelvane::LogFileName(const std::string& kind) {
  return services_.facts.ProgramFolder() + services_.facts.PathSeparator() +
         services_.facts.ProgramBaseName() + "-log" + kind + ".txt";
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
  // The number that the player can look up comes first: Wine's own numbers show in no Linux
  // list.
  text += "\n\nThe one that runs is the " + holder.build + " build";
  if (!holder.under_wine) return text + ": process " + std::to_string(holder.process_id) + ".";
  text += " under Wine: ";
  if (holder.linux_process_id > 0) {
    text += "Linux process " + std::to_string(holder.linux_process_id) + ", ";
  }
  return text + "Wine's process " + std::to_string(holder.process_id) + ".";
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

namespace {

// How the player who read a settings error sees the whole check: where the desktop starts a
// program with a file dropped on it, a player who double-clicked can drop the settings file on
// the program, which shows the report in a box; elsewhere the check is run in a shell.
std::string EveryFaultHint(ProgramFacts& facts) {
  if (facts.TakesDroppedFiles()) {
    return "To see every fault, drop " + facts.ProgramBaseName() + ".ini on " +
           facts.ProgramFileName() + " in the game's folder.";
  }
  return "Run \"" + facts.ProgramBaseName() + " --check\" in the game's folder to see every fault.";
}

// The listener of the program's end, for as long as the monitor runs: in a test that stops
// the monitor otherwise than by its end, the listener goes with it.
class EndListening {
 public:
  EndListening(Desktop& desktop, MonitorEvents& events) : desktop_(desktop) {
    desktop_.ListenForEnd(
        [&events](int status, const std::string& cause) { events.ProgramEnding(status, cause); });
  }
  ~EndListening() { desktop_.ListenForEnd(nullptr); }
  EndListening(const EndListening&) = delete;
  EndListening& operator=(const EndListening&) = delete;

 private:
  Desktop& desktop_;
};

// Tells the listener of the report that start-up failed with, shows it and ends the program.
[[noreturn]] void EndAtStartUp(MonitorServices services, MonitorEvents& events,
                               const std::string& report) {
  events.StartUpFailed(report);
  services.desktop.MessageBox(report, kProgramTitle, MessageStyle::kCritical);
  services.desktop.End(kStartUpError);
}

}  // namespace

void RunKelvane(MonitorServices services, MonitorEvents& events) {
  const EndListening listening(services.desktop, events);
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
    EndAtStartUp(services, events,
                 UnhandledErrorReport(error) + "\n\nIn " + error.File() + ", line " +
                     std::to_string(error.Line()) + ".\n" + EveryFaultHint(services.facts));
  } catch (const RunTimeError& error) {
    // The system's reason below the run time's words: "Out of memory" alone would not tell
    // that a window could not be made for want of a display.
    const std::string cause = CauseText(error.Cause());
    EndAtStartUp(services, events,
                 UnhandledErrorReport(error) + (cause.empty() ? "" : "\n\n(" + cause + ")"));
  } catch (const std::bad_alloc&) {
    EndAtStartUp(services, events, UnhandledErrorReport(RunTimeError(kOutOfMemory)));
  }
}

}  // namespace kelvane
