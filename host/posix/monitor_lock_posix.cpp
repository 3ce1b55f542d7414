// The monitor lock on POSIX: an open file description's lock on a byte of the lock file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/posix/posix_desktop.h"
#include "host/posix/services_posix.h"

namespace kelvane {
namespace {

// The monitor lock file, as far as this process got with it: its descriptor, locked and
// written, or who holds it; neither when it can't be used here.
struct LockFileAnswer {
  int descriptor = -1;
  std::optional<MonitorHolder> holder;
};

// The lock on the lock file's one byte, or the question about it.
struct flock LockFileByte() {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMonitorLockOffset;
  lock.l_len = 1;
  return lock;
}

std::string LockFileText(int fd) {
  char text[kMonitorHolderTextMost + 1] = {};
  const ssize_t length = pread(fd, text, sizeof text, 0);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A lock file that Kelvane may take though it did not make it: a regular file of this user's
// with one link (so no other name reaches it), holding a holder's text or nothing.
bool IsLockFileToTake(int fd, const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == geteuid() &&
         status.st_size <= static_cast<off_t>(kMonitorHolderTextMost) &&
         IsMonitorLockText(LockFileText(fd));
}

// Who holds a lock on the lock file's byte, asked without taking one, on a descriptor that
// may only read (another user's lock file): nothing when nobody does.
std::optional<MonitorHolder> LockFileHolder(int fd) {
  struct flock question = LockFileByte();
  if (fcntl(fd, F_OFD_GETLK, &question) != 0 || question.l_type == F_UNLCK) return std::nullopt;
  return ParseMonitorHolder(LockFileText(fd)).value_or(MonitorHolder{});
}

// Opens the lock file that is already there, to lock it, when Kelvane may take it. Nothing is
// opened but a regular file, and never through a link. Gives -1 when it can't be taken: then
// *holder tells who holds it, when another user's monitor does; *again asks to start over,
// when the file was replaced meanwhile.
int OpenLockFileThere(std::optional<MonitorHolder>* holder, bool* again) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  struct stat named;
  if (lstat(kMonitorLockFile, &named) != 0) {
    *again = errno == ENOENT;
    return -1;
  }
  // A link, a folder, a device or a pipe is left alone, unopened.
  if (!S_ISREG(named.st_mode)) return -1;
  int fd = open(kMonitorLockFile, O_RDWR | kFlags);
  const bool read_only = fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
  if (read_only) fd = open(kMonitorLockFile, O_RDONLY | kFlags);
  if (fd < 0) {
    *again = errno == ENOENT || errno == ELOOP;
    return -1;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !SameFile(named, opened)) {
    close(fd);
    *again = true;
    return -1;
  }
  const bool lock_file = S_ISREG(opened.st_mode) &&
                         opened.st_size <= static_cast<off_t>(kMonitorHolderTextMost) &&
                         IsMonitorLockText(LockFileText(fd));
  if (read_only || !IsLockFileToTake(fd, opened)) {
    // Another user's lock file still tells its holder; a file of the player's tells nothing.
    if (lock_file) *holder = LockFileHolder(fd);
    close(fd);
    return -1;
  }
  return fd;
}

// Takes the current directory's lock file: made anew, never through a link, or an old lock
// file taken over; locked, then written with this process's text.
LockFileAnswer TakeLockFile() {
  for (int tries = 0; tries < 3; ++tries) {
    int fd =
        open(kMonitorLockFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
      // A folder that can't be written, or a refusal: no lock file here.
      if (errno != EEXIST) return {};
      std::optional<MonitorHolder> holder;
      bool again = false;
      fd = OpenLockFileThere(&holder, &again);
      if (fd < 0) {
        if (again) continue;
        return {-1, holder};
      }
    }
    // An open file description's lock: it conflicts with the locks that Wine's server takes
    // for Windows programs, and ends with the process, however it ends.
    struct flock lock = LockFileByte();
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      std::optional<MonitorHolder> holder;
      if (errno == EAGAIN || errno == EACCES) {
        holder = ParseMonitorHolder(LockFileText(fd)).value_or(MonitorHolder{});
      }
      close(fd);
      return {-1, holder};
    }
    // kelvane.exe takes an old lock file over by renaming a new one onto its name: a file
    // that is no longer the folder's lock file is let go, and the folder's is tried anew.
    struct stat opened;
    struct stat named;
    if (fstat(fd, &opened) != 0 || lstat(kMonitorLockFile, &named) != 0 ||
        !SameFile(opened, named)) {
      close(fd);
      continue;
    }
    // Who holds it, for a second start to tell; should this fail, the lock holds all the same.
    const std::string text = MonitorHolderText({"Linux", getpid()});
    if (ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
    }
    return {fd, std::nullopt};
  }
  return {};
}

// The Linux build's own guard of a folder, beside the lock file: a listening socket in the
// abstract namespace, named from the folder's device and inode. It is written nowhere, the
// kernel gives the name up when its holder ends, and a second start learns the holder's
// process from it. But any program on the machine may bind that name, so a holder counts as a
// monitor only when the kernel names a process of this user as the one that listens on it.
// It is its socket, or who holds it: a monitor, or a program that is none; neither when it
// can't be had.
struct FolderGuardAnswer {
  int socket = -1;
  std::optional<MonitorHolder> holder;
  std::optional<GuardTaker> taken;
};

// A user's name, or number where it has none.
std::string UserName(uid_t user) {
  passwd entry = {};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(user);
}

// Who holds the guard's name: the process that listens on it, as the kernel tells it. A
// monitor listens from the moment it has bound the name, so a name that is bound but refuses
// a connection is asked again a few times, for that moment; after that its holder is no
// monitor.
FolderGuardAnswer GuardHolder(const sockaddr* place, socklen_t length) {
  GuardTaker taker;
  for (int tries = 0; tries < 5; ++tries) {
    const int asker = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (asker < 0) break;
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    const bool connected = connect(asker, place, length) == 0;
    const bool refused = !connected && errno == ECONNREFUSED;
    const bool told = connected &&
                      getsockopt(asker, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                      credentials.pid > 0;
    close(asker);
    if (told && credentials.uid == geteuid())
      return {-1, MonitorHolder{"Linux", credentials.pid}, std::nullopt};
    if (told) {
      taker = {credentials.pid, UserName(credentials.uid)};
      break;
    }
    if (!refused) break;
    const timespec pause = {0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  return {-1, std::nullopt, taker};
}

FolderGuardAnswer TakeFolderGuard() {
  struct stat folder;
  if (stat(".", &folder) != 0) return {};
  const auto hex = [](uint64_t number) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number, 16).ptr;
    return std::string(digits, end);
  };
  const std::string name = "kelvane-monitor-" + hex(folder.st_dev) + "-" + hex(folder.st_ino);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The leading zero byte puts the name in the abstract namespace.
  name.copy(address.sun_path + 1, name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const auto* place = reinterpret_cast<const sockaddr*>(&address);
  const int guard = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (guard < 0) return {};
  if (bind(guard, place, length) == 0) {
    // Listening lets a second start ask whose it is. No connection is ever accepted, so each
    // second start leaves one in the queue, and a full queue answers no more (the lock file
    // then tells the holder): the longest queue that the system gives.
    static_cast<void>(listen(guard, SOMAXCONN));
    return {guard, std::nullopt, std::nullopt};
  }
  const bool held = errno == EADDRINUSE;
  close(guard);
  if (!held) return {};
  return GuardHolder(place, length);
}

class PosixMonitorLock final : public MonitorLock {
 public:
  explicit PosixMonitorLock(PosixDesktop& display) : display_(display) {}
  ~PosixMonitorLock() override {
    if (monitor_lock_ >= 0) close(monitor_lock_);
    if (folder_guard_ >= 0) close(folder_guard_);
  }
  PosixMonitorLock(const PosixMonitorLock&) = delete;
  PosixMonitorLock& operator=(const PosixMonitorLock&) = delete;

  MonitorLockResult LockFolderForMonitor() override {
    // The folder's own guard first: should another Linux monitor hold the folder, this one
    // ends without having written itself into the lock file. A guard taken by a program that
    // is no monitor of this user's is no reason to end: the lock file decides alone.
    FolderGuardAnswer guard = TakeFolderGuard();
    if (guard.holder) return {guard.holder, MonitorGuard::kThisBuild, std::nullopt};
    LockFileAnswer file = TakeLockFile();
    if (file.holder) {
      if (guard.socket >= 0) close(guard.socket);
      return {file.holder, MonitorGuard::kLockFile, guard.taken};
    }
    // Both kept open, and so held, for the rest of the process's life.
    folder_guard_ = guard.socket;
    monitor_lock_ = file.descriptor;
    if (monitor_lock_ >= 0) return {std::nullopt, MonitorGuard::kLockFile, guard.taken};
    return {std::nullopt, folder_guard_ >= 0 ? MonitorGuard::kThisBuild : MonitorGuard::kNone,
            guard.taken};
  }

  bool ShowMonitor(const MonitorHolder& holder) override {
    return holder.build == "Linux" && display_.ShowWindowOfProcess(holder.process_id);
  }

 private:
  // Where the holder's window is brought to the front.
  PosixDesktop& display_;
  int monitor_lock_ = -1;
  int folder_guard_ = -1;
};

}  // namespace

std::unique_ptr<MonitorLock> MakePosixMonitorLock(PosixDesktop& display) {
  return std::make_unique<PosixMonitorLock>(display);
}

}  // namespace kelvane
