// The POSIX host: each service from its own file, put together with the pieces they share
// (the folder watch, the display).
#include "host/posix/host_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "host/posix/folder_watch_posix.h"
#include "host/posix/services_posix.h"
#include "host/private_profile/native_profile.h"

namespace kelvane {
namespace {

// The services and what they share, made in the order in which they need each other and
// ended in the reverse order.
struct PosixServices {
  explicit PosixServices(std::unique_ptr<PosixDesktop> display_to_use)
      : display(std::move(display_to_use)) {}

  std::unique_ptr<PosixDesktop> display;
  PosixFolderWatch watch;
  std::unique_ptr<ProgramFacts> facts = MakePosixProgramFacts();
  std::unique_ptr<Files> files = MakePosixFiles(watch);
  std::unique_ptr<WritersCheck> writers = MakePosixWritersCheck(watch);
  std::unique_ptr<MonitorLock> monitor_lock = MakePosixMonitorLock(*display);
  std::unique_ptr<Clock> clock = MakePosixClock();
  std::unique_ptr<Processes> processes = MakePosixProcesses();
  std::unique_ptr<Console> console = MakePosixConsole();
  std::unique_ptr<Desktop> desktop = MakePosixDesktop(*display, watch);
  NativeProfiles<ProfileServices> profiles;
};

}  // namespace

std::unique_ptr<Host> MakePosixHost(std::unique_ptr<PosixDesktop> desktop) {
  auto parts = std::make_shared<PosixServices>(std::move(desktop));
  const HostServices services{
      *parts->facts, *parts->files,     parts->watch,    *parts->writers, *parts->monitor_lock,
      *parts->clock, *parts->processes, *parts->console, *parts->desktop, parts->profiles};
  return std::make_unique<Host>(services, std::move(parts));
}

std::unique_ptr<Host> MakeNativeHost() {
  // A standard stream that a launcher left closed goes to /dev/null, before anything else is
  // opened: else the display's connection or a watch would take its number, and a line meant
  // for standard error would go there.
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
  }
  // Standard error may be a pipe whose reader is gone: a status line must then fail quietly,
  // not end the program.
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<PosixDesktop> desktop = OpenX11Desktop();
  if (!desktop) desktop = OpenConsoleDesktop();
  return MakePosixHost(std::move(desktop));
}

}  // namespace kelvane
