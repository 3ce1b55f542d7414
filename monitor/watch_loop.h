// The watch loop: follows the autosave that the search found and hands each new write of it
// on to the monitor.
#pragma once

#include "host/clock.h"
#include "host/desktop.h"
#include "host/files.h"
#include "host/folder_watch.h"
#include "host/program_facts.h"
#include "host/writers_check.h"
#include "monitor/monitor_events.h"

namespace kelvane {

class modKelvane;

// What the loop uses: the program's folder (watched for its return when it is gone), the
// files that it looks at and reads, the folder watch and the writers' check that tell a
// write's end, the clock, and the desktop whose events it pumps while it waits.
struct WatchServices {
  ProgramFacts& facts;
  Files& files;
  FolderWatch& folder_watch;
  WritersCheck& writers;
  Clock& clock;
  Desktop& desktop;
};

// Polls the autosave that the monitor's search found and hands each new write of it, once
// the game is done with it, to the monitor's HandleAutosave; searches again (the monitor's
// FindNewAutosave) after a command was started. A search that fails with nothing to watch is
// tried again after each wait. Passes over every error and tells it to the listener. Never
// returns: the program ends when the user closes the status window.
[[noreturn]] void RunWatchLoop(modKelvane& monitor, WatchServices services, MonitorEvents& events);

}  // namespace kelvane
