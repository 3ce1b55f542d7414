// The Win32 services, one pair of files each (host/README.md has the map): what each is made
// from. host_win32.cpp puts them together. Only the Win32 host files include this.
#pragma once

#include <memory>

#include "host/host.h"

namespace kelvane {

class Win32FolderWatch;

// program_facts_win32.cpp
std::unique_ptr<ProgramFacts> MakeWin32ProgramFacts();
// files_win32.cpp: the watch finds a new current directory at the next wait by itself.
std::unique_ptr<Files> MakeWin32Files();
// writers_check_win32.cpp: a sharing check alone; no close is ever seen.
std::unique_ptr<WritersCheck> MakeWin32WritersCheck();
// monitor_lock_win32.cpp
std::unique_ptr<MonitorLock> MakeWin32MonitorLock();
// clock_win32.cpp
std::unique_ptr<Clock> MakeWin32Clock();
// processes_win32.cpp, the program search included.
std::unique_ptr<Processes> MakeWin32Processes();
// console_win32.cpp
std::unique_ptr<Console> MakeWin32Console();
// desktop_win32.cpp, with window_win32.cpp for the windows: the wait also wakes for the watch;
// a message that no box can show goes to the console's standard error.
std::unique_ptr<Desktop> MakeWin32Desktop(Win32FolderWatch& watch, Console& console);

}  // namespace kelvane
