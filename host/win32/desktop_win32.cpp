// The desktop on Windows: user32's message pump, message boxes and windows (made in
// window_win32.cpp), and an event wait that also wakes for the folder watch.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/win32/folder_watch_win32.h"
#include "host/win32/services_win32.h"
#include "host/win32/window_win32.h"

namespace kelvane {
namespace {

class WatchingDesktop final : public Desktop {
 public:
  WatchingDesktop(Win32FolderWatch& watch, Console& console) : watch_(watch), console_(console) {}

  void PumpEvents() override {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  bool PumpEventsAndWait(int64_t milliseconds) override {
    PumpEvents();
    // Changes made before a new watch began were not seen: look again at once.
    if (watch_.WatchAnewIfMoved()) return true;
    const DWORD count = watch_.Watched() ? 1 : 0;
    // MWMO_INPUTAVAILABLE wakes for messages that are already queued, not only for new ones.
    // INFINITE is the one interval that is not a time.
    const DWORD interval = static_cast<DWORD>(std::clamp<int64_t>(milliseconds, 0, INFINITE - 1));
    const DWORD woken = MsgWaitForMultipleObjectsEx(count, watch_.ChangeHandle(), interval,
                                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // Without a watch, a change can't be ruled out.
    const bool changed = count == 0 || woken == WAIT_OBJECT_0;
    if (count == 1 && woken == WAIT_OBJECT_0) watch_.Rearm();
    PumpEvents();
    return changed;
  }

  // A change notification tells that something changed, never that a writer closed a file.
  FolderSight CurrentDirectorySight() override { return FolderSight{watch_.SeesChanges(), false}; }

  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override {
    const UINT icon = style == MessageStyle::kCritical ? MB_ICONHAND : MB_ICONEXCLAMATION;
    // A box with OK alone is only ever dismissed with IDOK; Windows tells a box that could not
    // be shown with 0, Wine without a display with -1.
    if (MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK | icon) != IDOK) {
      // The message still reaches whoever started the program, in the console's encoding.
      console_.WriteError(title + "\n\n" + text + "\n");
    }
  }

  std::vector<WindowPlace> StatusWindowPlaces() override { return Win32StatusWindowPlaces(); }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override {
    return CreateWin32Window(design, std::move(on_close));
  }

 protected:
  void EndProcess(int status) override { ExitProcess(static_cast<UINT>(status)); }

 private:
  // The wait also wakes for a change in the current directory.
  Win32FolderWatch& watch_;
  // Where a message goes that no box can show.
  Console& console_;
};

}  // namespace

std::unique_ptr<Desktop> MakeWin32Desktop(Win32FolderWatch& watch, Console& console) {
  return std::make_unique<WatchingDesktop>(watch, console);
}

}  // namespace kelvane
