// Program facts on Windows: the executable as the system names it.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/file_name.h"
#include "host/win32/services_win32.h"
#include "host/win32/system_error_win32.h"

namespace kelvane {
namespace {

// The full name of the running executable, however long.
std::string ModulePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), buffer.size());
    if (length == 0) RaiseLastError("GetModuleFileName");
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

class Win32ProgramFacts final : public ProgramFacts {
 public:
  std::string ProgramFolder() override {
    const std::string path = ModulePath();
    size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1])) --end;
    if (end == 0) return std::string();
    // A drive's root keeps its separator ("C:\"); any other folder loses it.
    const bool drive_root = end == 3 && path[1] == ':';
    return path.substr(0, drive_root ? end : end - 1);
  }

  std::string ProgramBaseName() override { return WithoutExtension(ProgramFileName()); }

  std::string ProgramFileName() override {
    const std::string path = ModulePath();
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    return path.substr(start);
  }

  char PathSeparator() override { return '\\'; }

  // Explorer starts a program with the files dropped on its icon as its arguments.
  bool TakesDroppedFiles() override { return true; }
  std::string BuildName() override {
    // Wine's ntdll tells its version; Windows' has no such function.
    using WineVersion = const char*(CDECL*)();
    const auto version = reinterpret_cast<WineVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
    if (version == nullptr) return "the Windows build";
    return std::string("the Windows build under Wine ") + version();
  }
};

}  // namespace

std::unique_ptr<ProgramFacts> MakeWin32ProgramFacts() {
  return std::make_unique<Win32ProgramFacts>();
}

}  // namespace kelvane
