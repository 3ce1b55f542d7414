// The desktop on POSIX: the display's windows, message boxes and events (X11, or the console
// without one), and an event wait that also wakes for the folder watch.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/posix/folder_watch_posix.h"
#include "host/posix/posix_desktop.h"
#include "host/posix/services_posix.h"

namespace kelvane {
namespace {

class WatchingDesktop final : public Desktop {
 public:
  WatchingDesktop(PosixDesktop& display, PosixFolderWatch& watch)
      : display_(display), watch_(watch) {
    display_.WhenLost([this] { TellEnd(1, "the connection to the X display was lost"); });
  }
  ~WatchingDesktop() override { display_.WhenLost(nullptr); }
  WatchingDesktop(const WatchingDesktop&) = delete;
  WatchingDesktop& operator=(const WatchingDesktop&) = delete;

  void PumpEvents() override { display_.Pump(); }

  bool PumpEventsAndWait(int64_t milliseconds) override {
    display_.Pump();
    if (!watch_.Watching()) watch_.WatchCurrentDirectory();
    // A new watch: the caller looks at the folder again now, so what changed up to here needs
    // no wake-up. Events that a look read before this wait would have ended it: it ends at
    // once, as it would have. What the events told of writes and closes is kept.
    if (watch_.FirstWaitOfNewWatch() || watch_.TakeChangesReadOutsideTheWait()) {
      watch_.Drain();
      display_.Pump();
      return true;
    }
    pollfd waits[2];
    nfds_t count = 0;
    for (int fd : {display_.EventDescriptor(), watch_.Descriptor()}) {
      if (fd >= 0) waits[count++] = pollfd{fd, POLLIN, 0};
    }
    // An interrupted wait (a command that ended) just ends early.
    const int watch_slot = watch_.Descriptor() >= 0 ? static_cast<int>(count) - 1 : -1;
    const int ready =
        poll(waits, count,
             static_cast<int>(std::clamp<int64_t>(milliseconds, 0, kLongestWaitMilliseconds)));
    // Without a watch, a change can't be ruled out.
    const bool changed = watch_slot < 0 || (ready > 0 && (waits[watch_slot].revents & POLLIN) != 0);
    watch_.Drain();
    display_.Pump();
    return changed || !watch_.Watching();
  }

  // A watch sees every change of the folder and every writer's close in it.
  FolderSight CurrentDirectorySight() override {
    return FolderSight{watch_.Watching(), watch_.Watching()};
  }

  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override {
    display_.MessageBox(text, title, style);
  }

  std::vector<WindowPlace> StatusWindowPlaces() override { return display_.StatusWindowPlaces(); }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override {
    return display_.CreateWindow(design, std::move(on_close));
  }

 protected:
  void EndProcess(int status) override {
    // _exit runs no destructors and no exit handlers: nothing of ours runs afterwards. What
    // was printed still goes out.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }

  std::string ClosingCause() override { return display_.ClosingCause(); }

 private:
  // The longest that poll() can be asked to wait.
  static constexpr int64_t kLongestWaitMilliseconds = 0x7fffffff;

  PosixDesktop& display_;
  // The wait also wakes for a change in the current directory.
  PosixFolderWatch& watch_;
};

}  // namespace

std::unique_ptr<Desktop> MakePosixDesktop(PosixDesktop& display, PosixFolderWatch& watch) {
  return std::make_unique<WatchingDesktop>(display, watch);
}

}  // namespace kelvane
