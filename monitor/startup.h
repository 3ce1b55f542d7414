// The monitor run as the program: start-up and the watch loop, and the report of an error
// at start-up.
#pragma once

#include "host/host.h"
#include "monitor/monitor_events.h"

namespace kelvane {

// Runs the program on a host: start-up and the watch loop, telling its events to the
// listener. An error at start-up ends the program with a report that names it (and below,
// for a SettingsError, the file, the line and the settings check to run) and the status
// kStartUpError.
[[noreturn]] void RunKelvane(HostServices services, MonitorEvents& events = NoMonitorEvents());

}  // namespace kelvane
