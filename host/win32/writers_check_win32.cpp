// The writers' check on Windows: an open that shares reading but not writing.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <memory>
#include <string>

#include "host/runtime/run_time_error.h"
#include "host/win32/services_win32.h"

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
        return Writers::kSome;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        throw RunTimeError(kFileNotFound);
      default:
        return Writers::kUnknown;  // no read access, or a file system that refuses the open
    }
  }
};

}  // namespace

std::unique_ptr<WritersCheck> MakeWin32WritersCheck() {
  return std::make_unique<Win32WritersCheck>();
}

}  // namespace kelvane
