// The one translation of the system's errors into the run time's, for the Win32 services.
#pragma once

#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstdint>
#include <optional>
#include <string>

namespace kelvane {

// The run time's error number for a Windows error code.
int32_t ErrorNumberFor(DWORD code);

// Raises the error that a Windows error code tells of, with the system's reason and the call
// (and its file) that failed; the number is chosen as given where a call's meaning differs.
[[noreturn]] void RaiseError(DWORD code, const std::string& call,
                             std::optional<int32_t> number = std::nullopt);

// The same for the code that GetLastError() gives.
[[noreturn]] void RaiseLastError(const std::string& call);

}  // namespace kelvane
