// Host services: the interfaces through which the monitor, the status window and the profile
// store reach the operating system and the desktop, one header each. Each platform implements
// them in its own folder (host/posix/, host/win32/), chosen by the build.
#pragma once

#include <memory>
#include <utility>

#include "host/clock.h"
#include "host/console.h"
#include "host/date_time.h"
#include "host/desktop.h"
#include "host/files.h"
#include "host/folder_watch.h"
#include "host/monitor_lock.h"
#include "host/processes.h"
#include "host/profile_services.h"
#include "host/program_facts.h"
#include "host/writers_check.h"

namespace kelvane {

// Every service, each an object of its own behind its own interface: what the program is
// handed, which hands each of its parts only the services that the part uses. A caller may put
// another object in for one of them.
struct HostServices {
  ProgramFacts& facts;
  Files& files;
  FolderWatch& folder_watch;
  WritersCheck& writers;
  MonitorLock& monitor_lock;
  Clock& clock;
  Processes& processes;
  Console& console;
  Desktop& desktop;
  ProfileServices& profiles;

  // The same services with another desktop in place of this one's (the benchmark's desktop
  // that never waits).
  HostServices WithDesktop(Desktop& other) const {
    return {facts, files,     folder_watch, writers, monitor_lock,
            clock, processes, console,      other,   profiles};
  }
};

// A platform's services together with what owns them and the pieces that they share (a
// folder watch, a display); dropped, it ends them all.
class Host : public HostServices {
 public:
  Host(const HostServices& services, std::shared_ptr<void> owner)
      : HostServices(services), owner_(std::move(owner)) {}
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

 private:
  std::shared_ptr<void> owner_;
};

// The host of the platform this program was built for, put together by the platform's
// host file (host/posix/host_posix.cpp, host/win32/host_win32.cpp).
std::unique_ptr<Host> MakeNativeHost();

}  // namespace kelvane
