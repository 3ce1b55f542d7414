// The one translation of the system's errors into the run time's, for the POSIX services.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

[[noreturn]] void Raise(int32_t number);

// What a failed call was about: a name that is not there is a missing file, or a missing path
// where a folder was asked for, as the run time tells them apart.
enum class Subject { kFile, kFolder };

// The run time's error number for an errno value.
int32_t ErrorNumberFor(int error, Subject subject);

// Raises the error that an errno value tells of, with the system's reason and the call (and
// its file) that failed.
[[noreturn]] void RaiseError(int error, Subject subject, const std::string& call);

// The same for the errno that the last call left.
[[noreturn]] void RaiseErrno(Subject subject, const std::string& call);

}  // namespace kelvane
