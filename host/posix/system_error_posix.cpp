// The one translation of errno values into the run time's error numbers.
#include "host/posix/system_error_posix.h"

#include <cerrno>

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

[[noreturn]] void RaiseErrno(Subject subject) { Raise(ErrorNumberFor(errno, subject)); }

}  // namespace kelvane
