// Files on POSIX: the current directory, its listing, file times and bytes, from the kernel.
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/posix/folder_watch_posix.h"
#include "host/posix/services_posix.h"
#include "host/posix/system_error_posix.h"
#include "host/runtime/ascii.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/utf8.h"

namespace kelvane {
namespace {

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

class PosixFiles final : public Files {
 public:
  explicit PosixFiles(PosixFolderWatch& watch) : watch_(watch) {}

  void SetCurrentPlace(const std::string& folder) override {
    if (chdir(folder.c_str()) != 0) RaiseErrno(Subject::kFolder, "chdir " + folder);
    place_ = folder;
    watch_.FollowCurrentDirectory();
  }

  bool CurrentPlaceIsThere() override {
    // A deleted folder stays the current directory, with no links left; one that was moved
    // away stays it too, but its name leads elsewhere or nowhere.
    struct stat here;
    if (stat(".", &here) != 0) return errno != ENOENT;
    if (here.st_nlink == 0) return false;
    if (place_.empty()) return true;
    struct stat named;
    if (stat(place_.c_str(), &named) != 0) return errno != ENOENT && errno != ENOTDIR;
    return named.st_dev == here.st_dev && named.st_ino == here.st_ino;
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

  std::unique_ptr<BinaryFile> OpenBinary(const std::string& name) override {
    // No lock of any kind, so the game writes on undisturbed. O_NONBLOCK keeps a pipe with
    // that name from holding the open; for files it changes nothing.
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) RaiseErrno(Subject::kFile, "open " + name);
    return std::make_unique<PosixBinaryFile>(fd, name);
  }

 private:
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

  // The watch follows the current directory: it is moved along with it.
  PosixFolderWatch& watch_;
  std::string place_;  // the folder made current, by the name it was given
};

}  // namespace

std::unique_ptr<Files> MakePosixFiles(PosixFolderWatch& watch) {
  return std::make_unique<PosixFiles>(watch);
}

}  // namespace kelvane
