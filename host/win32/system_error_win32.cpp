// The one translation of Windows error codes into the run time's error numbers.
#include "host/win32/system_error_win32.h"

#include <string>
#include <string_view>

#include "host/runtime/run_time_error.h"

namespace kelvane {

// Maps a Windows error code to the run time's error number, and any code not listed falls to
// kPathFileAccessError; for example, ERROR_LOCK_VIOLATION gives kPermissionDenied, the same as a
// sharing violation.
int32_t ErrorNumberFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_MOD_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kPermissionDenied;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyFiles;
    case ERROR_NOT_READY:
      return kDeviceUnavailable;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kBadFileNameOrNumber;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kOutOfMemory;
    case ERROR_HANDLE_EOF:
      return kInputPastEndOfFile;
    default:
      return kPathFileAccessError;
  }
}

namespace {

// The system's own words for an error code ("Access is denied"), without the full stop and
// the line break that end them.
std::string SystemReason(DWORD code) {
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
  // through the cast address of text, which is why LocalFree releases it below.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  // Trailing blanks, full stops, CR and LF are dropped one at a time, so "Access is denied.\r\n"
  // becomes "Access is denied".
  while (!reason.empty() && std::string_view(" .\r\n").find(reason.back()) != std::string::npos) {
    reason.pop_back();
  }
  // A code the system has no words for still gets a reason, such as "Windows error 1234".
  return reason.empty() ? "Windows error " + std::to_string(code) : reason;
}

}  // namespace

// A given number takes precedence over the mapped one, and the cause keeps the raw code, the
// system's reason and the name of the failing call.
[[noreturn]] void RaiseError(DWORD code, const std::string& call, std::optional<int32_t> number) {
  throw RunTimeError(number.value_or(ErrorNumberFor(code)),
                     SystemCause{static_cast<int64_t>(code), SystemReason(code), call});
}

// Must run straight after the failing call, before anything else can change the thread's last
// error.
[[noreturn]] void RaiseLastError(const std::string& call) { RaiseError(GetLastError(), call); }

}  // namespace kelvane
