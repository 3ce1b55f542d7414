// The monitor lock on Windows: LockFileEx on a byte of the lock file, which Wine's server
// also takes on the Unix file.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/program_facts.h"
#include "host/win32/services_win32.h"

namespace kelvane {
namespace {

class Win32MonitorLock final : public MonitorLock {
 public:
  Win32MonitorLock() = default;
  ~Win32MonitorLock() override {
    if (monitor_lock_ != INVALID_HANDLE_VALUE) CloseHandle(monitor_lock_);
  }
  Win32MonitorLock(const Win32MonitorLock&) = delete;
  Win32MonitorLock& operator=(const Win32MonitorLock&) = delete;

  std::optional<MonitorHolder> LockFolderForMonitor() override {
    const HANDLE file = CreateFileA(kMonitorLockFile, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    // Under Wine the server takes the same lock on the Unix file, where a Linux kelvane
    // meets it; the system gives it up when the process ends.
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(kMonitorLockOffset);
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
      std::optional<MonitorHolder> holder;
      if (GetLastError() == ERROR_LOCK_VIOLATION) {
        char text[64] = {};
        DWORD length = 0;
        OVERLAPPED start = {};
        if (!ReadFile(file, text, sizeof text - 1, &length, &start)) length = 0;
        holder = ParseMonitorHolder(std::string_view(text, length)).value_or(MonitorHolder{});
      }
      CloseHandle(file);
      return holder;
    }
    // Who holds it, for a second start to tell; should this fail, the lock holds all the same.
    const std::string text =
        MonitorHolderText({"Windows", static_cast<int64_t>(GetCurrentProcessId())});
    DWORD written = 0;
    OVERLAPPED start = {};
    if (SetEndOfFile(file)) {
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &start);
    }
    monitor_lock_ = file;  // kept open, and so locked, for the rest of the process's life
    return std::nullopt;
  }

  bool ShowMonitor(const MonitorHolder& holder) override {
    if (holder.build != "Windows") return false;
    struct Search {
      DWORD process_id;
      HWND found;
    } search{static_cast<DWORD>(holder.process_id), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* search = reinterpret_cast<Search*>(data);
          DWORD process_id = 0;
          GetWindowThreadProcessId(window, &process_id);
          char title[16] = {};
          GetWindowTextA(window, title, sizeof title);
          if (process_id != search->process_id || !IsWindowVisible(window) ||
              std::string_view(title).substr(0, sizeof kProgramTitle - 1) != kProgramTitle) {
            return TRUE;
          }
          search->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return false;
    if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
    return SetForegroundWindow(search.found) != 0;
  }

 private:
  HANDLE monitor_lock_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<MonitorLock> MakeWin32MonitorLock() { return std::make_unique<Win32MonitorLock>(); }

}  // namespace kelvane
