// The POSIX services, one pair of files each (host/README.md has the map): what each is made
// from. host_posix.cpp puts them together. Only the POSIX host files include this.
#pragma once

#include <memory>

#include "host/host.h"

namespace kelvane {

class PosixDesktop;
class PosixFolderWatch;

// program_facts_posix.cpp
std::unique_ptr<ProgramFacts> MakePosixProgramFacts();
// files_posix.cpp: the files move the watch along with the current directory.
std::unique_ptr<Files> MakePosixFiles(PosixFolderWatch& watch);
// writers_check_posix.cpp: the check asks again right after the watch saw a close.
std::unique_ptr<WritersCheck> MakePosixWritersCheck(FolderWatch& watch);
// monitor_lock_posix.cpp: the holder's window is brought to the front on the display.
std::unique_ptr<MonitorLock> MakePosixMonitorLock(PosixDesktop& display);
// clock_posix.cpp
std::unique_ptr<Clock> MakePosixClock();
// processes_posix.cpp, with command_resolution.cpp for the words and the program search.
std::unique_ptr<Processes> MakePosixProcesses();
// console_posix.cpp
std::unique_ptr<Console> MakePosixConsole();
// desktop_posix.cpp: the display's windows and events; the wait also wakes for the watch.
std::unique_ptr<Desktop> MakePosixDesktop(PosixDesktop& display, PosixFolderWatch& watch);

}  // namespace kelvane
