// The host services on POSIX systems: files, clock and processes from the kernel, windows and
// their events from a desktop (an X11 display, or the console when there is none).
#include "host/posix/host_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/posix/command_resolution.h"
#include "host/posix/write_all.h"
#include "host/private_profile/native_profile.h"
#include "host/runtime/ascii.h"
#include "host/runtime/file_name.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/utf8.h"

extern char** environ;

namespace kelvane {
namespace {

// Every kind of change to a file in the watched folder, including replacement by rename and
// a time set back by a restore, and the end of the folder itself.
constexpr uint32_t kWatchedChanges = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO |
                                     IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF;

// The signals whose handling this process changes to "ignored" or may find so; a started
// command gets them back at their defaults, since an ignored signal would stay ignored across
// exec. SIGINT and SIGTERM are not among them: this program only ever handles them, which
// exec undoes, and one that came ignored (a job started in the background) is handed on so.
constexpr int kSignalsSetToDefault[] = {SIGCHLD, SIGPIPE};

[[noreturn]] void Raise(int32_t number) { throw RunTimeError(number); }

// What a failed call was about: a name that is not there is a missing file, or a missing path
// where a folder was asked for, as the run time tells them apart.
enum class Subject { kFile, kFolder };

// The one translation of errno values into the run time's error numbers.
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

// Raises the error that an errno value tells of, with the system's reason and the call (and
// its file) that failed.
[[noreturn]] void RaiseError(int error, Subject subject, const std::string& call) {
  throw RunTimeError(ErrorNumberFor(error, subject),
                     SystemCause{error, std::strerror(error), call});
}

// The same for the errno that the last call left.
[[noreturn]] void RaiseErrno(Subject subject, const std::string& call) {
  RaiseError(errno, subject, call);
}

std::string ExecutablePath() {
  // The kernel's link names the executable itself, whatever name or link started it.
  std::vector<char> buffer(256);
  while (true) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // The program's folder can't be known.
    if (length < 0) RaiseErrno(Subject::kFolder, "readlink /proc/self/exe");
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

// The path that the program was started by, taken when the process starts: the file that the
// kernel was asked to run, which is the path a shell was given (with a '/') or found on PATH.
// A link to the program placed in a game folder so names that folder and the link's own name,
// not where the link leads. Nothing where that path is not the running program (a start
// through a descriptor or the dynamic loader, or a file moved since).
std::optional<std::string> StartedPath() {
  const auto* given = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (given == nullptr || *given == '\0') return std::nullopt;
  struct stat started;
  struct stat running;
  if (stat(given, &started) != 0 || stat("/proc/self/exe", &running) != 0 ||
      started.st_dev != running.st_dev || started.st_ino != running.st_ino) {
    return std::nullopt;
  }
  // The folder in full, so that the path holds after the current directory changes; only
  // the folder's links are resolved, the program's name stays the one it was started by.
  const std::string path(given);
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string full(resolved);
  std::free(resolved);
  if (full.back() != '/') full += '/';
  return full + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

class PosixBinaryFile final : public BinaryFile {
 public:
  PosixBinaryFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixBinaryFile() override { close(fd_); }
  PosixBinaryFile(const PosixBinaryFile&) = delete;
  PosixBinaryFile& operator=(const PosixBinaryFile&) = delete;

  int16_t ReadInt16(int64_t position) override {
    // Positions count from 1, as the run time's byte files do; there is no byte before 1.
    if (position < 1) Raise(kInvalidProcedureCall);
    unsigned char bytes[2];
    size_t count = 0;
    while (count < sizeof bytes) {
      // pread reads at the position without moving a shared offset, and fresh from the file
      // each time, so a write by the game between two reads is seen.
      const ssize_t read =
          pread(fd_, bytes + count, sizeof bytes - count, static_cast<off_t>(position - 1 + count));
      if (read < 0) {
        if (errno == EINTR) continue;
        RaiseErrno(Subject::kFile, "pread " + name_);
      }
      if (read == 0) Raise(kInputPastEndOfFile);
      count += static_cast<size_t>(read);
    }
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
  }

 private:
  int fd_;
  std::string name_;  // for the reports of failed reads
};

class PosixDirectoryListing final : public DirectoryListing {
 public:
  // Takes over an open directory stream; nullptr lists nothing.
  explicit PosixDirectoryListing(DIR* directory) : directory_(directory) {}
  ~PosixDirectoryListing() override { Close(); }
  PosixDirectoryListing(const PosixDirectoryListing&) = delete;
  PosixDirectoryListing& operator=(const PosixDirectoryListing&) = delete;

  std::optional<std::string> Next() override {
    while (directory_ != nullptr) {
      const dirent* entry = readdir(directory_);
      if (entry == nullptr) {
        // The end, or a folder that can't be read on: either way the walk is over.
        Close();
        break;
      }
      // Names that begin with a dot are the hidden files of POSIX, "." and ".." among them.
      if (entry->d_name[0] == '.') continue;
      if (IsNormalFile(*entry)) return std::string(entry->d_name);
    }
    return std::nullopt;
  }

 private:
  // A regular file, or a link to one. Most file systems tell the type in the entry; for a
  // link, or when they don't, the file itself is asked, in the folder that is being walked
  // even if the current directory has moved on since.
  bool IsNormalFile(const dirent& entry) {
    if (entry.d_type == DT_REG) return true;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
    struct stat status;
    return fstatat(dirfd(directory_), entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
  }

  void Close() {
    if (directory_ != nullptr) closedir(directory_);
    directory_ = nullptr;
  }

  DIR* directory_;
};

// An inotify watch on the current directory: a wake-up when anything in it changes. The
// folder, not a file, is watched, because a save may be replaced or made anew under its name,
// which ends a watch on the file itself. The caller looks at the files again after every
// wake-up, so a lost or merged event costs nothing; what the events tell of each file's
// writes and closes is kept, so that the caller knows when a writer is done.
class DirectoryWatch {
 public:
  DirectoryWatch() = default;
  ~DirectoryWatch() {
    if (fd_ >= 0) close(fd_);
  }
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  bool Watching() const { return watch_ >= 0; }

  // Watches the current directory from now on. Without inotify (too many instances or
  // watches) there is no watch, and the caller's wait ends on its timeout instead.
  void WatchCurrentDirectory() {
    if (fd_ < 0) fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ < 0) return;
    watch_ = inotify_add_watch(fd_, ".", kWatchedChanges);
    // What was queued before is of no use now (the end of an earlier watch among it): the
    // caller looks at the folder anew after setting a watch up.
    Drain();
  }

  // Stops watching, as when the current directory changes.
  void Forget() {
    if (watch_ >= 0) inotify_rm_watch(fd_, watch_);
    watch_ = -1;
    write_ends_.clear();
  }

  // How the last write to a file ended, from the events read by now.
  WriteEnd LastWriteEnd(const std::string& name) {
    Drain();
    if (watch_ < 0) return WriteEnd::kNotSeen;
    const auto found = write_ends_.find(name);
    if (found == write_ends_.end()) return WriteEnd::kNotSeen;
    return found->second ? WriteEnd::kClosed : WriteEnd::kNotClosed;
  }

  // Readable when a change waits to be drained; -1 without a watch.
  int Descriptor() const { return watch_ >= 0 ? fd_ : -1; }

  // Reads away every queued event. A watch that the kernel has ended (its folder deleted or
  // unmounted) is noted, so that the next wait tries to make it anew.
  void Drain() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[4096];
    while (true) {
      const ssize_t length = read(fd_, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) return;
      for (ssize_t offset = 0; offset < length;) {
        inotify_event event;
        std::copy_n(buffer + offset, sizeof event, reinterpret_cast<char*>(&event));
        const char* name = buffer + offset + sizeof event;
        offset += static_cast<ssize_t>(sizeof event + event.len);
        if ((event.mask & IN_Q_OVERFLOW) != 0) write_ends_.clear();  // events were lost
        if (event.wd != watch_) continue;
        if ((event.mask & IN_IGNORED) != 0) {
          watch_ = -1;
          write_ends_.clear();
        }
        if (event.len > 0) NoteWriteEvent(std::string(name), event.mask);
      }
    }
  }

 private:
  // The most files whose last write is remembered; past it all is forgotten, and the caller
  // falls back on waiting for the files to hold still.
  static constexpr size_t kMostRememberedFiles = 1024;

  void NoteWriteEvent(const std::string& name, uint32_t mask) {
    // A file renamed onto the name was written whole elsewhere: as good as closed.
    if ((mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
      if (write_ends_.size() >= kMostRememberedFiles) write_ends_.clear();
      write_ends_[name] = true;
    } else if ((mask & (IN_MODIFY | IN_CREATE)) != 0) {
      if (write_ends_.size() >= kMostRememberedFiles) write_ends_.clear();
      write_ends_[name] = false;
    } else if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
      write_ends_.erase(name);
    }
  }

  int fd_ = -1;
  int watch_ = -1;
  // By name: true when the last write event was the writer's close, false when a write
  // came after it.
  std::unordered_map<std::string, bool> write_ends_;
};

void NoteChildEnded(int) {}

void NoteLeaseBroken(int) {}

// A writer that opens a file while we hold a lease on it makes the kernel send us SIGIO,
// whose default is the end of the program. A handler rather than SIG_IGN, so that a started
// command does not inherit the signal ignored.
void SurviveLeaseBreaks() {
  static const bool installed = [] {
    struct sigaction action = {};
    action.sa_handler = NoteLeaseBroken;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGIO, &action, nullptr) == 0;
  }();
  static_cast<void>(installed);
}

// Started commands are never waited for, so the kernel is asked to reap them as they end.
// A handler rather than SIG_IGN: an ignored SIGCHLD would be inherited across exec and break
// the command's own waits for its children, while a handler falls back to the default there.
void ReapChildrenAutomatically() {
  static const bool installed = [] {
    struct sigaction action = {};
    action.sa_handler = NoteChildEnded;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NOCLDWAIT | SA_RESTART;
    return sigaction(SIGCHLD, &action, nullptr) == 0;
  }();
  static_cast<void>(installed);
}

// The spawn attributes and file actions of a started command, released on every path.
class SpawnSettings {
 public:
  SpawnSettings() {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    attributes_ready_ = true;
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    actions_ready_ = true;

    // Its own session: the command outlives this program and its terminal, and signals
    // meant for this program's group don't reach it.
    sigset_t defaults;
    sigset_t no_signals;
    sigemptyset(&defaults);
    sigemptyset(&no_signals);
    for (int signal : kSignalsSetToDefault) sigaddset(&defaults, signal);
    ok_ =
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                   POSIX_SPAWN_SETSIGMASK) == 0 &&
        posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
        posix_spawnattr_setsigmask(&attributes_, &no_signals) == 0 &&
        // Nothing to read from us; output goes where ours goes; none of our other
        // descriptors (the display, the watch, open files) leak into the command.
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
  }
  ~SpawnSettings() {
    if (actions_ready_) posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ready_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  bool Ok() const { return ok_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  bool attributes_ready_ = false;
  bool actions_ready_ = false;
  bool ok_ = false;
};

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
// process from it. It is its socket, or who holds it; neither when it can't be had.
struct FolderGuardAnswer {
  int socket = -1;
  std::optional<MonitorHolder> holder;
};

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
    // Listening lets a second start ask whose it is; no connection is ever accepted.
    static_cast<void>(listen(guard, 128));
    return {guard, std::nullopt};
  }
  const bool held = errno == EADDRINUSE;
  close(guard);
  if (!held) return {};
  MonitorHolder holder;
  const int asker = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (asker >= 0) {
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (connect(asker, place, length) == 0 &&
        getsockopt(asker, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
        credentials.pid > 0) {
      holder = {"Linux", credentials.pid};
    }
    close(asker);
  }
  return {-1, holder};
}

class PosixHost final : public HostWithNativeProfiles {
 public:
  explicit PosixHost(std::unique_ptr<PosixDesktop> desktop)
      : desktop_(std::move(desktop)), started_path_(StartedPath()) {}
  ~PosixHost() override {
    if (monitor_lock_ >= 0) close(monitor_lock_);
    if (folder_guard_ >= 0) close(folder_guard_);
  }
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  // The folder and the name of the path that started the program: a link's own.
  std::string ProgramFolder() override {
    const std::string path = started_path_ ? *started_path_ : ExecutablePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
  }

  std::string ProgramBaseName() override {
    const std::string path = started_path_ ? *started_path_ : ExecutablePath();
    return WithoutExtension(std::string_view(path).substr(path.rfind('/') + 1));
  }

  char PathSeparator() override { return '/'; }

  void SetCurrentPlace(const std::string& folder) override {
    if (chdir(folder.c_str()) != 0) RaiseErrno(Subject::kFolder, "chdir " + folder);
    // The watch follows the current directory, from now on: what a writer does in it before
    // the first wait (a save that the first search finds, and its close) is seen too.
    watch_.Forget();
    watch_.WatchCurrentDirectory();
    watch_is_new_ = true;
  }

  std::unique_ptr<DirectoryListing> ListCurrentDirectory() override {
    DIR* directory = nullptr;
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      directory = fdopendir(fd);
      if (directory == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
      }
    }
    if (directory == nullptr) {
      // A folder that can't be read lists nothing; a process out of resources is an error.
      const int32_t number = ErrorNumberFor(errno, Subject::kFolder);
      if (number == kTooManyFiles || number == kOutOfMemory) RaiseErrno(Subject::kFolder, "open .");
    }
    return std::make_unique<PosixDirectoryListing>(directory);
  }

  size_t CharacterBytes(std::string_view text) override { return Utf8CharacterBytes(text); }

  std::string LowerCaseName(const std::string& name) override {
    // Each character through the C library's Unicode table, whatever the user's locale; a
    // byte that starts no character stays as it is. The table is loaded at the first
    // character beyond ASCII: it adds some 130 kB to the resident memory, and an autosave's
    // name needs none of it.
    static locale_t unicode = static_cast<locale_t>(0);
    std::string lower;
    for (size_t at = 0; at < name.size();) {
      const std::string_view character =
          std::string_view(name).substr(at, Utf8CharacterBytes(std::string_view(name).substr(at)));
      if (character.size() > 1 && unicode == static_cast<locale_t>(0)) {
        unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
      }
      if (character.size() > 1 && unicode != static_cast<locale_t>(0)) {
        const auto wide = static_cast<wint_t>(DecodeUtf8(character));
        lower += EncodeUtf8(static_cast<char32_t>(towlower_l(wide, unicode)));
      } else {
        lower += character.size() == 1 ? std::string(1, FoldAscii(character[0]))
                                       : std::string(character);
      }
      at += character.size();
    }
    return lower;
  }

  DateTime FileModified(const std::string& name) override {
    const struct stat status = RegularFileStatus(name);
    return DateTime::FromSeconds(status.st_mtim.tv_sec);
  }

  FileState FileStateOf(const std::string& name) override {
    const struct stat status = RegularFileStatus(name);
    return FileState{
        static_cast<int64_t>(status.st_size),
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
  }

  WriteEnd LastWriteEnd(const std::string& name) override { return watch_.LastWriteEnd(name); }

  MonitorLockResult LockFolderForMonitor() override {
    // The folder's own guard first: should another Linux monitor hold the folder, this one
    // ends without having written itself into the lock file.
    FolderGuardAnswer guard = TakeFolderGuard();
    if (guard.holder) return {guard.holder, MonitorGuard::kThisBuild};
    LockFileAnswer file = TakeLockFile();
    if (file.holder) {
      if (guard.socket >= 0) close(guard.socket);
      return {file.holder, MonitorGuard::kLockFile};
    }
    // Both kept open, and so held, for the rest of the process's life.
    folder_guard_ = guard.socket;
    monitor_lock_ = file.descriptor;
    if (monitor_lock_ >= 0) return {std::nullopt, MonitorGuard::kLockFile};
    return {std::nullopt, folder_guard_ >= 0 ? MonitorGuard::kThisBuild : MonitorGuard::kNone};
  }

  bool ShowMonitor(const MonitorHolder& holder) override {
    return holder.build == "Linux" && desktop_->ShowWindowOfProcess(holder.process_id);
  }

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
    if (writers == Writers::kSome && fstat(fd, &status) == 0 &&
        !LeasesTellTheTruthOn(status.st_dev)) {
      close(fd);
      return Writers::kUntrusted;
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

  DateTime Now() override {
    // The kernel stamps file times from this coarse clock; the fine clock can run a few
    // milliseconds ahead, so a file written just after a reading of it could seem older.
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return DateTime::FromSeconds(now.tv_sec);
  }

  int64_t NowMilliseconds() override {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }

  int64_t SteadyMilliseconds() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }

  std::unique_ptr<BinaryFile> OpenBinary(const std::string& name) override {
    // No lock of any kind, so the game writes on undisturbed. O_NONBLOCK keeps a pipe with
    // that name from holding the open; for files it changes nothing.
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) RaiseErrno(Subject::kFile, "open " + name);
    return std::make_unique<PosixBinaryFile>(fd, name);
  }

  StartedCommand StartCommand(const std::string& command_template,
                              const std::optional<std::string>& save_name) override {
    ResolvedCommand command = ResolveCommand(command_template, save_name);
    std::vector<char*> arguments;
    for (std::string& word : command.words) arguments.push_back(word.data());
    arguments.push_back(nullptr);

    ReapChildrenAutomatically();
    SpawnSettings settings;
    // Preparing a start fails only for want of memory.
    if (!settings.Ok()) Raise(kOutOfMemory);
    pid_t child = 0;
    // posix_spawn gives the error of the program's start, the kernel's refusal of its exec
    // among them, as its result.
    if (const int error = posix_spawn(&child, command.program.c_str(), settings.Actions(),
                                      settings.Attributes(), arguments.data(), environ);
        error != 0) {
      RaiseError(error, Subject::kFile, "posix_spawn " + command.program);
    }
    StartedCommand started;
    started.process_id = child;
    started.program = std::move(command.program);
    started.words = std::move(command.words);
    return started;
  }

  ProgramSearch FindProgram(const std::string& command_template) override {
    return SearchCommandProgram(command_template);
  }

  void WriteOutput(const std::string& text) override { WriteAll(STDOUT_FILENO, text); }
  void WriteError(const std::string& text) override { WriteAll(STDERR_FILENO, text); }
  // The standard streams are always there to take a report.
  void FinishReport(const std::string&, bool) override {}

  void PumpEvents() override { desktop_->Pump(); }

  bool PumpEventsAndWait(int64_t milliseconds) override {
    desktop_->Pump();
    if (!watch_.Watching()) watch_.WatchCurrentDirectory();
    if (watch_is_new_) {
      // The caller looks at the folder again now, so what changed up to here needs no
      // wake-up; what the events told of writes and closes is kept.
      watch_is_new_ = false;
      watch_.Drain();
      return true;
    }
    pollfd waits[2];
    nfds_t count = 0;
    for (int fd : {desktop_->EventDescriptor(), watch_.Descriptor()}) {
      if (fd >= 0) waits[count++] = pollfd{fd, POLLIN, 0};
    }
    // An interrupted wait (a command that ended) just ends early.
    const int watch_slot = watch_.Descriptor() >= 0 ? static_cast<int>(count) - 1 : -1;
    const int ready =
        poll(waits, count,
             static_cast<int>(std::clamp<int64_t>(milliseconds, 0, kLongestWaitMilliseconds)));
    // Without a watch, a change can't be ruled out.
    const bool changed = watch_slot < 0 || (ready > 0 && (waits[watch_slot].revents & POLLIN) != 0);
    watch_.Drain();
    desktop_->Pump();
    return changed || !watch_.Watching();
  }

  // A watch sees every change of the folder and every writer's close in it.
  FolderSight CurrentDirectorySight() override {
    return FolderSight{watch_.Watching(), watch_.Watching()};
  }

  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override {
    desktop_->MessageBox(text, title, style);
  }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override {
    return desktop_->CreateWindow(design, std::move(on_close));
  }

 protected:
  void EndProcess(int status) override {
    // _exit runs no destructors and no exit handlers: nothing of ours runs afterwards. What
    // was printed still goes out.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }

 private:
  static constexpr int kTriesAfterAClose = 20;
  // The longest that poll() can be asked to wait.
  static constexpr int64_t kLongestWaitMilliseconds = 0x7fffffff;

  // A regular file's status. A name that is not there raises "File not found" (53); one that
  // can't be looked at, or that names a folder or another kind of file, raises the error
  // that the system gives for it ("Is a directory" for a folder), so that it is never taken
  // for a file that is gone.
  static struct stat RegularFileStatus(const std::string& name) {
    struct stat status;
    if (stat(name.c_str(), &status) != 0) RaiseErrno(Subject::kFile, "stat " + name);
    if (S_ISDIR(status.st_mode)) RaiseError(EISDIR, Subject::kFile, "stat " + name);
    if (!S_ISREG(status.st_mode)) {
      throw RunTimeError(kPathFileAccessError,
                         SystemCause{0, "not a regular file", "stat " + name});
    }
    return status;
  }

  // Takes a read lease and gives it up at once: refused (EAGAIN) while a writer holds the
  // file; any other refusal is one of the check itself.
  static Writers ReadLeaseAnswer(int fd) {
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      fcntl(fd, F_SETLEASE, F_UNLCK);
      return Writers::kNone;
    }
    return errno == EAGAIN ? Writers::kSome : Writers::kUnknown;
  }

  // Whether the writers' check tells the truth on a file system: a lease on a file that this
  // process has just made, and that no one holds open for writing, must be granted. The Linux
  // NFSv4 client without a delegation and the CIFS client without a read oplock refuse every
  // read lease with EAGAIN, the answer that otherwise means "a writer holds it". Asked once
  // per file system, in the current directory, where the saves are: a file of its own, since
  // a lease needs the file's owner and any other file (the settings, the lock file, which this
  // process holds open for writing) may have a writer or another owner. A folder where no file
  // can be made is not trusted: its saves can't be this user's to write either.
  bool LeasesTellTheTruthOn(dev_t device) {
    if (lease_probe_ && lease_probe_->device == device) return lease_probe_->truthful;
    bool truthful = false;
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
      truthful = ReadLeaseAnswer(fd) != Writers::kSome;
      close(fd);
      unlink(name.c_str());
      break;
    }
    lease_probe_ = LeaseProbe{device, truthful};
    return truthful;
  }

  std::unique_ptr<PosixDesktop> desktop_;
  const std::optional<std::string> started_path_;  // nothing: the executable's own path
  DirectoryWatch watch_;
  int monitor_lock_ = -1;
  int folder_guard_ = -1;
  bool watch_is_new_ = true;  // the first wait only sets the watch up
  // Whether leases tell the truth on the file system that was asked about last.
  struct LeaseProbe {
    dev_t device;
    bool truthful;
  };
  std::optional<LeaseProbe> lease_probe_;
};

}  // namespace

std::unique_ptr<Host> MakePosixHost(std::unique_ptr<PosixDesktop> desktop) {
  return std::make_unique<PosixHost>(std::move(desktop));
}

std::unique_ptr<Host> MakeNativeHost() {
  // Standard error may be a pipe whose reader is gone: a status line must then fail quietly,
  // not end the program.
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<PosixDesktop> desktop = OpenX11Desktop();
  if (!desktop) desktop = OpenConsoleDesktop();
  return MakePosixHost(std::move(desktop));
}

}  // namespace kelvane
