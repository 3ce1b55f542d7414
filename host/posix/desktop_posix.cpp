// The desktop on POSIX: the display's windows, message boxes and events (X11, or the console
// without one), and an event wait that also wakes for the folder watch.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "host/posix/folder_watch_posix.h"
#include "host/posix/posix_desktop.h"
#include "host/posix/services_posix.h"

namespace kelvane {
namespace {

class WatchingDesktop final : public Desktop {
 public:
  WatchingDesktop(PosixDesktop& display, PosixFolderWatch& watch)
      : display_(display), watch_(watch) {}

  void PumpEvents() override { display_.Pump(); }

  void PumpEventsAndWait(WaitLimit limit) override {
    display_.Pump();
    if (!watch_.Watching()) watch_.WatchCurrentDirectory();
    if (watch_.FirstWaitOfNewWatch()) {
      // The caller looks at the folder again now, so what changed up to here needs no
      // wake-up; what the events told of writes and closes is kept.
      watch_.Drain();
      return;
    }
    pollfd waits[2];
    nfds_t count = 0;
    for (int fd : {display_.EventDescriptor(), watch_.Descriptor()}) {
      if (fd >= 0) waits[count++] = pollfd{fd, POLLIN, 0};
    }
    // An interrupted wait (a command that ended) just ends early.
    const bool watched = watch_.Descriptor() >= 0;
    // The safety pass is the shortest one: listing a folder of 20,000 files costs about
    // 11 ms here, so a pass every 15 s keeps an idle search below a thousandth of a core.
    poll(waits, count, static_cast<int>(WaitMilliseconds(limit, watched)));
    watch_.Drain();
    display_.Pump();
  }

  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override {
    display_.MessageBox(text, title, style);
  }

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

 private:
  // With a watch, a writer's close ends the wait, so a write's end needs no brisk wake-up.
  static int64_t WaitMilliseconds(WaitLimit limit, bool watched) {
    switch (limit) {
      case WaitLimit::kSafetyPass:
        return watched ? kSafetyPassMilliseconds : kFallbackMilliseconds;
      case WaitLimit::kWriteEnd:
        return watched ? kFallbackMilliseconds : kWriteEndMilliseconds;
      case WaitLimit::kWriteEndSoon:
        return watched ? kFallbackMilliseconds : kWriteEndSoonMilliseconds;
      case WaitLimit::kFallback:
        break;
    }
    return kFallbackMilliseconds;
  }

  PosixDesktop& display_;
  // The wait also wakes for a change in the current directory.
  PosixFolderWatch& watch_;
};

}  // namespace

std::unique_ptr<Desktop> MakePosixDesktop(PosixDesktop& display, PosixFolderWatch& watch) {
  return std::make_unique<WatchingDesktop>(display, watch);
}

}  // namespace kelvane
