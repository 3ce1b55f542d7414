// The Win32 host: each service from its own file, put together with the piece they share
// (the folder watch).
#include <memory>
#include <utility>

#include "host/private_profile/native_profile.h"
#include "host/win32/folder_watch_win32.h"
#include "host/win32/services_win32.h"

namespace kelvane {
namespace {

// The services and what they share, made in the order in which they need each other and
// ended in the reverse order.
struct Win32Services {
  Win32FolderWatch watch;
  std::unique_ptr<ProgramFacts> facts = MakeWin32ProgramFacts();
  std::unique_ptr<Files> files = MakeWin32Files();
  std::unique_ptr<WritersCheck> writers = MakeWin32WritersCheck();
  std::unique_ptr<MonitorLock> monitor_lock = MakeWin32MonitorLock();
  std::unique_ptr<Clock> clock = MakeWin32Clock();
  std::unique_ptr<Processes> processes = MakeWin32Processes();
  std::unique_ptr<Console> console = MakeWin32Console();
  std::unique_ptr<Desktop> desktop = MakeWin32Desktop(watch, *console);
  NativeProfiles<ProfileServices> profiles;
};

}  // namespace

std::unique_ptr<Host> MakeNativeHost() {
  auto parts = std::make_shared<Win32Services>();
  const HostServices services{
      *parts->facts, *parts->files,     parts->watch,    *parts->writers, *parts->monitor_lock,
      *parts->clock, *parts->processes, *parts->console, *parts->desktop, parts->profiles};
  return std::make_unique<Host>(services, std::move(parts));
}

}  // namespace kelvane
