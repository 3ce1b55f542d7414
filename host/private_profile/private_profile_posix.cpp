// The two profile functions on POSIX: each call reads the file afresh, lets the profile
// text layer find or edit, and copies into the caller's buffer or replaces the file whole.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix/write_all.h"
#include "host/private_profile/private_profile.h"
#include "profile/text/profile_text.h"

namespace kelvane {
namespace {

// The folder that stands in for the Windows directory, where bare file names resolve:
// $XDG_CONFIG_HOME/kelvane, else $HOME/.config/kelvane; empty when neither is set.
std::string StandInFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/kelvane";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/kelvane";
  return std::string();
}

// The path that a file name stands for, or the empty text when it names no file. No name
// means WIN.INI, as on Windows.
std::string ResolvePath(const char* file) {
  const std::string name = file != nullptr ? file : "win.ini";
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return name;
  const std::string folder = StandInFolder();
  return folder.empty() ? std::string() : folder + "/" + name;
}

// The largest profile file that is read: a thousand times any real settings file, and small
// enough that a file which never ends (a link to /dev/zero) can't exhaust memory.
constexpr off_t kLargestProfileFile = off_t{64} << 20;

enum class ReadResult { kRead, kMissing, kFailed };

// Reads a regular file whole. A pipe, a device or a folder is not a file: it fails at once,
// without waiting for a writer (the open does not block) and without reading it.
ReadResult ReadWholeFile(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  bytes.clear();
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestProfileFile) {
    close(fd);
    return ReadResult::kFailed;
  }
  // Read into place at once; a file that grows meanwhile goes on in chunks below, up to the
  // same limit.
  bytes.reserve(static_cast<size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || static_cast<off_t>(bytes.size()) + got > kLargestProfileFile) {
      close(fd);
      bytes.clear();
      return ReadResult::kFailed;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return ReadResult::kRead;
}

// Creates the folder and its missing parents, as the Windows directory always exists.
void MakeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

// The folder of a path and the name in it.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The permission bits that a new file gets: 0666 less the process's umask, read without
// changing it (another thread may be making files meanwhile).
mode_t NewFileMode() {
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) mask = static_cast<mode_t>(value);
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

// The temporary files of a profile file: ".<name>.<pid>-<n>.tmp" in its folder.
std::string TemporaryPrefix(const std::string& path) {
  std::string prefix = ".";
  prefix += NameOf(path);
  prefix += '.';
  return prefix;
}

// Removes the temporary files that writers of this file left behind when they died: those
// whose process is gone. A live writer's file is left alone.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string prefix = TemporaryPrefix(path);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
      continue;
    }
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || end == nullptr || *end != '-') continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlinkat(dirfd(listing), name.c_str(), 0);
    }
  }
  closedir(listing);
}

// Replaces the file with new bytes so that a crash or a full disk leaves either the old file
// or the new one: the bytes go to a new file in the same folder, reach the disk, and the new
// file is renamed over the old one. The new file is private to its writer (0600) until its
// content is whole, and only then gets the old file's mode (a new file: 0666 less the
// umask). An existing file keeps its owner where allowed, else at least its group.
bool ReplaceFile(const std::string& path, std::string_view bytes, const struct stat* old) {
  const std::string folder = FolderOf(path);
  static std::atomic<unsigned> counter = 0;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = folder + "/" + TemporaryPrefix(path) + std::to_string(getpid()) + "-" +
                std::to_string(++counter) + ".tmp";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool done = WriteAll(fd, bytes);
  if (done && old != nullptr) {
    // Only root may hand the file to another owner; anyone may hand it to a group of their
    // own. The mode comes after the owner, as a change of owner clears set-id bits.
    if (fchown(fd, old->st_uid, old->st_gid) != 0) {
      done = errno == EPERM;
      if (fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) done = done && errno == EPERM;
    }
  }
  done = done && fchmod(fd, old != nullptr ? old->st_mode & 07777 : NewFileMode()) == 0;
  done = done && fsync(fd) == 0;
  done = close(fd) == 0 && done;
  done = done && rename(temporary.c_str(), path.c_str()) == 0;
  if (!done) {
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);
    close(folder_fd);
  }
  return true;
}

// Whether a symbolic link may be followed, by the kernel's rule for protected links: not in
// a sticky, world-writable folder (such as /tmp) unless the link belongs to the caller or to
// the folder's owner. Elsewhere anyone who could plant the link could as well change the file.
bool MayFollowLink(const std::string& link, const struct stat& link_info) {
  struct stat folder;
  if (stat(FolderOf(link).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link_info.st_uid == geteuid() || link_info.st_uid == folder.st_uid;
}

// The file that a path leads to through symbolic links of its last part, which need not exist
// (a dangling link leads to the file it names, to be made there). Nothing when a link may not
// be followed, or the links go round.
std::optional<std::string> FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (!MayFollowLink(path, info)) return std::nullopt;
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
    const std::string next(target.data(), static_cast<size_t>(length));
    path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
  }
  return std::nullopt;
}

// An advisory lock on a folder, held while it lives: writers of the profile files in it take
// turns, so that each reads the file that the one before it left. A folder that can't be
// locked (no read permission, a file system without locks) is written without it.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing the last descriptor lets the lock go
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// Windows refuses to change a file marked read-only, whoever asks. Here a file without any
// write permission bit is read-only, for root too; other users also need write access.
bool MayChange(const std::string& path, const struct stat& info) {
  if ((info.st_mode & 0222) == 0) return false;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                  char* buffer, uint32_t size, const char* file) {
  if (buffer == nullptr || size == 0) return 0;
  std::string bytes;
  const std::string path = ResolvePath(file);
  if (path.empty() || ReadWholeFile(path, bytes) != ReadResult::kRead) bytes.clear();
  return AnswerProfileRead(bytes, section, key, deflt, buffer, size);
}

int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                   const char* file) {
  if (section == nullptr) return 0;
  std::string path = ResolvePath(file);
  if (path.empty()) return 0;
  if (file == nullptr || std::strchr(file, '/') == nullptr) {
    MakeFolders(path.substr(0, path.rfind('/')));
  }
  // A link to a profile file is kept: the file it leads to is the one replaced, or made.
  const std::optional<std::string> target = FollowLinks(path);
  if (!target) return 0;
  path = *target;
  FolderLock lock(FolderOf(path));
  RemoveStaleTemporaries(path);
  struct stat info;
  const bool exists = stat(path.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return 0;
  if (exists && (!S_ISREG(info.st_mode) || !MayChange(path, info))) return 0;
  std::string bytes;
  if (exists && ReadWholeFile(path, bytes) != ReadResult::kRead) return 0;
  const std::string changed = EditProfile(bytes, section, key, text);
  // A delete in a missing file leaves an empty file behind, as on Windows.
  if (exists && changed == bytes) return 1;
  return ReplaceFile(path, changed, exists ? &info : nullptr) ? 1 : 0;
}

std::optional<std::string> ReadPrivateProfileFile(const char* file) {
  std::string bytes;
  const std::string path = ResolvePath(file);
  if (path.empty() || ReadWholeFile(path, bytes) != ReadResult::kRead) return std::nullopt;
  return bytes;
}

}  // namespace kelvane
