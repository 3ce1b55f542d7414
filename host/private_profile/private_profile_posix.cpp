// The two profile functions on POSIX: each call reads the file afresh, lets the profile
// text layer find or edit, and copies into the caller's buffer or replaces the file whole.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix/write_all.h"
#include "host/private_profile/private_profile.h"
#include "host/private_profile/profile_text.h"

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

// Replaces the file with new bytes so that a crash or a full disk leaves either the old file
// or the new one: the bytes go to a new file in the same folder, reach the disk, and the new
// file is renamed over the old one. An existing file keeps its mode and, where allowed, its
// owner.
bool ReplaceFile(const std::string& path, std::string_view bytes, const struct stat* old) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  static std::atomic<unsigned> counter = 0;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = folder + "/." + base + "." + std::to_string(getpid()) + "-" +
                std::to_string(++counter) + ".tmp";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool done = WriteAll(fd, bytes);
  if (done && old != nullptr) {
    // Only root may hand the file to another owner; for anyone else the new file stays the
    // writer's. The mode comes after the owner, as a change of owner clears set-id bits.
    done = fchown(fd, old->st_uid, old->st_gid) == 0 || errno == EPERM;
    done = done && fchmod(fd, old->st_mode & 07777) == 0;
  }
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
  // A link to a profile file is kept: the file it leads to is the one replaced.
  if (char* target = realpath(path.c_str(), nullptr)) {
    path = target;
    std::free(target);
  }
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

}  // namespace kelvane
