// The desktop on Windows: user32's message pump, message boxes and windows (made in
// window_win32.cpp), and an event wait that also wakes for the folder watch.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "host/win32/folder_watch_win32.h"
#include "host/win32/services_win32.h"
#include "host/win32/window_win32.h"

namespace kelvane {
namespace {

class WatchingDesktop final : public Desktop {
 public:
  explicit WatchingDesktop(Win32FolderWatch& watch) : watch_(watch) {}

  void PumpEvents() override {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  void PumpEventsAndWait(WaitLimit limit) override {
    PumpEvents();
    if (watch_.WatchAnewIfMoved()) {
      QueryPerformanceCounter(&last_wait_end_);  // the caller's next look is measured
      return;  // changes made before the watch began were not seen: look again at once
    }
    const DWORD count = watch_.Watched() ? 1 : 0;
    // MWMO_INPUTAVAILABLE wakes for messages that are already queued, not only for new ones.
    const DWORD interval = WaitMilliseconds(limit, count == 1);
    const DWORD woken = MsgWaitForMultipleObjectsEx(count, watch_.ChangeHandle(), interval,
                                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count == 1 && woken == WAIT_OBJECT_0) watch_.Rearm();
    PumpEvents();
    QueryPerformanceCounter(&last_wait_end_);
  }

  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override {
    const UINT icon = style == MessageStyle::kCritical ? MB_ICONHAND : MB_ICONEXCLAMATION;
    if (MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK | icon) == 0) {
      // No box could be shown (no desktop, as under Wine without a display): the message
      // still reaches whoever started the program.
      std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), text.c_str());
      std::fflush(stderr);
    }
  }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override {
    return CreateWin32Window(design, std::move(on_close));
  }

 protected:
  void EndProcess(int status) override { ExitProcess(static_cast<UINT>(status)); }

 private:
  // While the folder is watched: a pass that finds what the watch missed, rarely enough
  // that an idle search in a crowded folder costs next to nothing: every 15 s, as on POSIX,
  // or, where a pass costs more (a folder of 20,000 files under Wine: some 35 ms), at least
  // 2,000 times as long as the last pass took, so that an idle search never costs more than
  // a twentieth of a percent of a core; at most every two minutes, since a change notification
  // sees every change made on this machine and the pass is only for the rare miss.
  static constexpr int64_t kWaitPerPassCost = 2000;

  static DWORD SafetyPassMilliseconds(int64_t last_pass_milliseconds) {
    return static_cast<DWORD>(std::clamp<int64_t>(last_pass_milliseconds * kWaitPerPassCost,
                                                  kSafetyPassMilliseconds,
                                                  kLongestSafetyPassMilliseconds));
  }

  // No event tells a writer's close, so a write's end is looked for briskly.
  DWORD WaitMilliseconds(WaitLimit limit, bool watched) const {
    switch (limit) {
      case WaitLimit::kSafetyPass:
        return watched ? SafetyPassMilliseconds(MillisecondsSinceLastWait())
                       : static_cast<DWORD>(kFallbackMilliseconds);
      case WaitLimit::kWriteEnd:
        return static_cast<DWORD>(kWriteEndMilliseconds);
      case WaitLimit::kWriteEndSoon:
        return static_cast<DWORD>(kWriteEndSoonMilliseconds);
      case WaitLimit::kFallback:
        break;
    }
    return static_cast<DWORD>(kFallbackMilliseconds);
  }

  // The work done since the last wait ended: before a safety wait, the pass that came first.
  int64_t MillisecondsSinceLastWait() const {
    if (last_wait_end_.QuadPart == 0) return 0;
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (now.QuadPart - last_wait_end_.QuadPart) * 1000 / frequency.QuadPart;
  }

  // The wait also wakes for a change in the current directory.
  Win32FolderWatch& watch_;
  LARGE_INTEGER last_wait_end_ = {};  // when the last wait ended; zero before the first
};

}  // namespace

std::unique_ptr<Desktop> MakeWin32Desktop(Win32FolderWatch& watch) {
  return std::make_unique<WatchingDesktop>(watch);
}

}  // namespace kelvane
