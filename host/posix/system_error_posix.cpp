// The one translation of errno values into the run time's error numbers.
#include "host/posix/system_error_posix.h"

#include <cerrno>
#include <cstring>

#include "host/runtime/run_time_error.h"

namespace kelvane {

[[noreturn]] void Raise(int32_t number) { throw RunTimeError(number); }

int32_t ErrorNumberFor(int error, Subject subject) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return subject == Subject::kFolder ? kPathNotFound : kFileNotFound;
    case ENAMETOOLONG:
      return kBadFileNameOrNumber;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kPathFileAccessError;  // EACCES, EPERM, EISDIR, EIO and the rarer failures
  }
}

[[noreturn]] void RaiseError(int error, Subject subject, const std::string& call) {
  throw RunTimeError(ErrorNumberFor(error, subject),
                     SystemCause{error, std::strerror(error), call});
}

[[noreturn]] void RaiseErrno(Subject subject, const std::string& call) {
  RaiseError(errno, subject, call);
}

}  // namespace kelvane
