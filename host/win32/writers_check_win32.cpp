// The writers' check on Windows: an open that shares reading but not writing.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <memory>
#include <string>

#include "host/runtime/run_time_error.h"
#include "host/win32/folder_watch_win32.h"
#include "host/win32/services_win32.h"
#include "host/win32/system_error_win32.h"

namespace kelvane {
namespace {

class Win32WritersCheck final : public WritersCheck {
 public:
  Writers WritersOf(const std::string& name) override {
    // An open that shares reading but not writing fails with a sharing violation while any
    // handle with write access is open, whatever that handle shares (the C runtime's "wb"
    // shares both), and Wine's server keeps the same rule. Deletion is shared, so that the
    // game may rename or delete the save meanwhile; the handle is closed at once, since a
    // writer's open fails while it is held.
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return Writers::kNone;
    }
    switch (GetLastError()) {
      case ERROR_SHARING_VIOLATION:
        // "Held" means something only where a file that no one writes is not said to be held.
        switch (SharingCheckTellsTheTruthHere()) {
          case SharingTruth::kTold:
            return Writers::kSome;
          case SharingTruth::kFalse:
            return Writers::kUntrusted;
          case SharingTruth::kUntried:
            return Writers::kUntried;
        }
        return Writers::kUntrusted;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        RaiseError(GetLastError(), "CreateFile " + name, kFileNotFound);
      default:
        return Writers::kUnknown;  // no read access, or a file system that refuses the open
    }
  }

 private:
  // Whether the sharing check tells the truth in a folder.
  enum class SharingTruth {
    kTold,     // a file that no one writes is not said to be held
    kFalse,    // even such a file is said to be held
    kUntried,  // no such file could be made to ask about
  };

  // Tries the sharing check in the current folder: an open that shares reading but not
  // writing, of a file that this process has just made and that no one holds open for
  // writing, must succeed. A file system that refuses it with a sharing violation refuses
  // every such check, and would hold each save's write as under way for good. Asked once per
  // folder; in a folder where no file can be made (read-only for this user, or a read-only
  // share) the check can't be tried.
  SharingTruth SharingCheckTellsTheTruthHere() {
    const std::string folder = CurrentDirectory();
    if (sharing_probe_folder_ == folder) return sharing_truth_;
    const std::string name = ".kelvane-sharing-probe-" + std::to_string(GetCurrentProcessId());
    // Made for reading only, and gone when its last handle is closed, even after a crash.
    const HANDLE made = CreateFileA(
        name.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
        nullptr);
    SharingTruth truth = SharingTruth::kUntried;
    if (made != INVALID_HANDLE_VALUE) {
      const HANDLE check =
          CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      const bool told = check != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION;
      truth = told ? SharingTruth::kTold : SharingTruth::kFalse;
      if (check != INVALID_HANDLE_VALUE) CloseHandle(check);
      CloseHandle(made);
    }
    sharing_probe_folder_ = folder;
    sharing_truth_ = truth;
    return truth;
  }

  // The folder whose sharing check was tried, and what it told there.
  std::string sharing_probe_folder_;
  SharingTruth sharing_truth_ = SharingTruth::kUntried;
};

}  // namespace

std::unique_ptr<WritersCheck> MakeWin32WritersCheck() {
  return std::make_unique<Win32WritersCheck>();
}

}  // namespace kelvane
