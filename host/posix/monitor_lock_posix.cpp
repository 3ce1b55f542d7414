// The monitor lock on POSIX: an open file description's lock on a byte of the lock file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/posix/posix_desktop.h"
#include "host/posix/services_posix.h"

namespace kelvane {
namespace {

class PosixMonitorLock final : public MonitorLock {
 public:
  explicit PosixMonitorLock(PosixDesktop& display) : display_(display) {}
  ~PosixMonitorLock() override {
    if (monitor_lock_ >= 0) close(monitor_lock_);
  }
  PosixMonitorLock(const PosixMonitorLock&) = delete;
  PosixMonitorLock& operator=(const PosixMonitorLock&) = delete;

  std::optional<MonitorHolder> LockFolderForMonitor() override {
    const int fd = open(kMonitorLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return std::nullopt;
    // An open file description's lock: it conflicts with the locks that Wine's server takes
    // for Windows programs, and ends with the process, however it ends.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMonitorLockOffset;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      std::optional<MonitorHolder> holder;
      if (errno == EAGAIN || errno == EACCES) {
        char text[64] = {};
        const ssize_t length = pread(fd, text, sizeof text - 1, 0);
        holder = ParseMonitorHolder(std::string_view(text, length > 0 ? length : 0))
                     .value_or(MonitorHolder{});
      }
      close(fd);
      return holder;
    }
    // Who holds it, for a second start to tell; should this fail, the lock holds all the same.
    const std::string text = MonitorHolderText({"Linux", getpid()});
    if (ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
    }
    monitor_lock_ = fd;  // kept open, and so locked, for the rest of the process's life
    return std::nullopt;
  }

  bool ShowMonitor(const MonitorHolder& holder) override {
    return holder.build == "Linux" && display_.ShowWindowOfProcess(holder.process_id);
  }

 private:
  // Where the holder's window is brought to the front.
  PosixDesktop& display_;
  int monitor_lock_ = -1;
};

}  // namespace

std::unique_ptr<MonitorLock> MakePosixMonitorLock(PosixDesktop& display) {
  return std::make_unique<PosixMonitorLock>(display);
}

}  // namespace kelvane
