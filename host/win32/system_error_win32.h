// The one translation of the system's errors into the run time's, for the Win32 services.
#pragma once

#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstdint>

namespace kelvane {

// The run time's error number for a Windows error code.
int32_t ErrorNumberFor(DWORD code);

// Raises the error that GetLastError() tells of.
[[noreturn]] void RaiseLastError();

}  // namespace kelvane
