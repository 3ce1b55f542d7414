// Program facts on POSIX: the executable as the kernel names it.
#include <unistd.h>

#include <memory>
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
    if (length < 0) RaiseErrno(Subject::kFolder);  // the program's folder can't be known
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

class PosixProgramFacts final : public ProgramFacts {
 public:
  std::string ProgramFolder() override {
    const std::string path = ExecutablePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
  }

  std::string ProgramBaseName() override {
    const std::string path = ExecutablePath();
    return WithoutExtension(std::string_view(path).substr(path.rfind('/') + 1));
  }

  char PathSeparator() override { return '/'; }
};

}  // namespace

std::unique_ptr<ProgramFacts> MakePosixProgramFacts() {
  return std::make_unique<PosixProgramFacts>();
}

}  // namespace kelvane
