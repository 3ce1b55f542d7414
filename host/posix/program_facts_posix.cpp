// Program facts on POSIX: the executable as the kernel names it.
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix/services_posix.h"
#include "host/posix/system_error_posix.h"
#include "host/runtime/file_name.h"

namespace kelvane {
namespace {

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

class PosixProgramFacts final : public ProgramFacts {
 public:
  PosixProgramFacts() : started_path_(StartedPath()) {}

  // The folder and the name of the path that started the program: a link's own.
  std::string ProgramFolder() override {
    const std::string path = started_path_ ? *started_path_ : ExecutablePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
  }

  std::string ProgramBaseName() override { return WithoutExtension(ProgramFileName()); }

  std::string ProgramFileName() override {
    const std::string path = started_path_ ? *started_path_ : ExecutablePath();
    return path.substr(path.rfind('/') + 1);
  }

  char PathSeparator() override { return '/'; }

  // File managers differ, and the player starts the program from a shell.
  bool TakesDroppedFiles() override { return false; }
  std::string BuildName() override { return "the Linux build"; }

 private:
  const std::optional<std::string> started_path_;  // nothing: the executable's own path
};

}  // namespace

std::unique_ptr<ProgramFacts> MakePosixProgramFacts() {
  return std::make_unique<PosixProgramFacts>();
}

}  // namespace kelvane
