// The one translation of the system's errors into the run time's, for the POSIX services.
#pragma once

#include <cstdint>

namespace kelvane {

[[noreturn]] void Raise(int32_t number);

// What a failed call was about: a name that is not there is a missing file, or a missing path
// where a folder was asked for, as the run time tells them apart.
enum class Subject { kFile, kFolder };

// The run time's error number for an errno value.
int32_t ErrorNumberFor(int error, Subject subject);

// Raises the error that errno tells of.
[[noreturn]] void RaiseErrno(Subject subject);

}  // namespace kelvane
