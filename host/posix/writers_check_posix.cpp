// The writers' check on POSIX: a read lease, which the kernel refuses while a writer holds
// the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "host/posix/services_posix.h"
#include "host/posix/signal_handler_posix.h"
#include "host/posix/system_error_posix.h"
#include "host/runtime/run_time_error.h"

namespace kelvane {
namespace {

// A writer that opens a file while we hold a lease on it makes the kernel send us SIGIO,
// whose default is the end of the program.
void SurviveLeaseBreaks() {
  static const bool installed = HandleSignalQuietly(SIGIO, SA_RESTART);
  static_cast<void>(installed);
}

class PosixWritersCheck final : public WritersCheck {
 public:
  explicit PosixWritersCheck(FolderWatch& watch) : watch_(watch) {}

  Writers WritersOf(const std::string& name) override {
    // The kernel refuses a read lease while any process, Wine's for a Windows game among
    // them, holds the file open for writing. A lease given is given up at once: a writer's
    // open meanwhile waits for it, microseconds, and never fails.
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      if (ErrorNumberFor(errno, Subject::kFile) == kFileNotFound) {
        RaiseErrno(Subject::kFile, "open " + name);
      }
      return Writers::kUnknown;
    }
    SurviveLeaseBreaks();
    Writers writers = ReadLeaseAnswer(fd);
    // "Held" means something only where a file that no one writes is not said to be held.
    struct stat status;
    if (writers == Writers::kSome && fstat(fd, &status) == 0) {
      const LeaseTruth truth = LeasesTellTheTruthOn(status.st_dev);
      if (truth != LeaseTruth::kTold) {
        close(fd);
        return truth == LeaseTruth::kUntried ? Writers::kUntried : Writers::kUntrusted;
      }
    }
    // The kernel tells a writer's close before it stops counting the writer, so right after
    // the close event the lease may be refused for some microseconds more: asked again a few
    // times then, for at most about a millisecond, rather than left to the next wake-up.
    for (int tries = 0; tries < kTriesAfterAClose && writers == Writers::kSome &&
                        watch_.LastWriteEnd(name) == WriteEnd::kClosed;
         ++tries) {
      const timespec pause = {0, 20'000};
      nanosleep(&pause, nullptr);
      writers = ReadLeaseAnswer(fd);
    }
    close(fd);
    return writers;
  }

 private:
  static constexpr int kTriesAfterAClose = 20;

  // Takes a read lease and gives it up at once: refused (EAGAIN) while a writer holds the
  // file; any other refusal is one of the check itself.
  static Writers ReadLeaseAnswer(int fd) {
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      fcntl(fd, F_SETLEASE, F_UNLCK);
      return Writers::kNone;
    }
    return errno == EAGAIN ? Writers::kSome : Writers::kUnknown;
  }

  // Whether the writers' check tells the truth on a file system.
  enum class LeaseTruth {
    kTold,     // a file that no one writes is not said to be held
    kFalse,    // even such a file is said to be held
    kUntried,  // no such file could be made to ask about
  };

  // Tries the writers' check on a file system: a lease on a file that this process has just
  // made, and that no one holds open for writing, must be granted. The Linux NFSv4 client
  // without a delegation and the CIFS client without a read oplock refuse every read lease
  // with EAGAIN, the answer that otherwise means "a writer holds it". Asked once per file
  // system, in the current directory, where the saves are: a file of its own, since a lease
  // needs the file's owner and any other file (the settings, the lock file, which this process
  // holds open for writing) may have a writer or another owner. In a folder where no file can
  // be made (read-only for this user, or on a read-only mount) the check can't be tried.
  LeaseTruth LeasesTellTheTruthOn(dev_t device) {
    if (lease_probe_ && lease_probe_->device == device) return lease_probe_->truth;
    LeaseTruth truth = LeaseTruth::kUntried;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::string name =
          ".kelvane-lease-probe-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
      // Made for reading only: no one, this process included, ever holds it open for writing.
      const int fd =
          open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        break;
      }
      // A file system without leases (EINVAL) is told by the save's own check as unknown.
      truth = ReadLeaseAnswer(fd) != Writers::kSome ? LeaseTruth::kTold : LeaseTruth::kFalse;
      close(fd);
      unlink(name.c_str());
      break;
    }
    lease_probe_ = LeaseProbe{device, truth};
    return truth;
  }

  // What the watch saw of a close: the check is asked again right after one.
  FolderWatch& watch_;
  // Whether leases tell the truth on the file system that was asked about last.
  struct LeaseProbe {
    dev_t device;
    LeaseTruth truth;
  };
  std::optional<LeaseProbe> lease_probe_;
};

}  // namespace

std::unique_ptr<WritersCheck> MakePosixWritersCheck(FolderWatch& watch) {
  return std::make_unique<PosixWritersCheck>(watch);
}

}  // namespace kelvane
