// The monitor run as the program, and the report of an error at start-up.
#include "monitor/startup.h"

#include <new>
#include <string>

#include "host/exit_status.h"
#include "host/runtime/run_time_error.h"
#include "monitor/autosave_names.h"
#include "monitor/kelvane.h"
#include "monitor/turn_table.h"
#include "monitor/wildcard_listing.h"

namespace kelvane {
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
[[noreturn]] void EndAtStartUp(HostServices services, MonitorEvents& events,
                               const std::string& report) {
  events.StartUpFailed(report);
  services.desktop.MessageBox(report, kProgramTitle, MessageStyle::kCritical);
  services.desktop.End(kStartUpError);
}

}  // namespace

void RunKelvane(HostServices services, MonitorEvents& events) {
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
