// The program with its command-line arguments: the options pick the monitor or a tool.
#include "monitor/program.h"

#include <optional>

#include "host/exit_status.h"
#include "monitor/author_tools.h"
#include "monitor/command_options.h"
#include "monitor/monitor_events.h"
#include "monitor/startup.h"
#include "monitor/verbose_report.h"

namespace kelvane {

int RunKelvaneWithArguments(HostServices services, const std::vector<std::string>& arguments) {
  const ProgramOptions options = ParseProgramOptions(arguments);
  using Action = ProgramOptions::Action;
  VerboseReport report(services.console, services.files, services.processes, services.clock);
  MonitorEvents& events = options.verbose ? static_cast<MonitorEvents&>(report) : NoMonitorEvents();
  const ToolServices tools{services.facts, services.files, services.console, services.processes,
                           services.profiles};
  int status = kToolDone;
  switch (options.action) {
    case Action::kHelp:
    case Action::kVersion:
      services.console.WriteOutput(options.text);
      break;
    case Action::kUsageError:
      services.console.WriteError(options.text);
      status = kUsageError;
      break;
    case Action::kCheck:
      status = CheckSettingsFile(tools, options.settings_file);
      break;
    case Action::kTurn:
      status = ReportSavedTurns(services.files, services.console, options.saves);
      break;
    case Action::kRun: {
      const std::optional<std::string> save =
          options.saves.empty() ? std::nullopt : std::optional<std::string>(options.saves.front());
      status = RunTurnCommand(tools, options.turn, save, events);
      break;
    }
    case Action::kMonitor:
      RunKelvane(services, events);  // never returns
  }
  services.console.FinishReport(kProgramTitle, status != kToolDone);
  return status;
}

}  // namespace kelvane
