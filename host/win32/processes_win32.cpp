// Processes on Windows: command lines started with CreateProcess, minimized and never waited
// for, and the program search that CreateProcess makes.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/runtime/command_line.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/windows_command.h"
#include "host/win32/services_win32.h"

namespace kelvane {
namespace {

class Win32Processes final : public Processes {
 public:
  StartedCommand StartCommand(const std::string& command_template,
                              const std::optional<std::string>& save_name) override {
    // The name goes into the line, which CreateProcess splits: a Windows file name cannot
    // hold the double quote that would change the words.
    const std::string command_line =
        save_name ? PutSaveNameIn(command_template, *save_name) : command_template;
    if (command_line.find_first_not_of(" \t") == std::string::npos) {
      throw RunTimeError(kFileNotFound);
    }
    // CreateProcessA may write into the command line, so it gets a copy of its own.
    std::vector<char> command(command_line.begin(), command_line.end());
    command.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      throw RunTimeError(kFileNotFound);
    }
    // The process is never waited for; its handles would only keep it alive in the system.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    StartedCommand started;
    started.process_id = process.dwProcessId;
    started.program = SplitProgramPart(command_line).program;
    started.command_line = command_line;
    return started;
  }

  ProgramSearch FindProgram(const std::string& command_template) override {
    ProgramSearch search;
    // The system splits any line, but a quote left open takes the rest of the line into one
    // word, which no author means.
    search.splits = std::count(command_template.begin(), command_template.end(), '"') % 2 == 0;
    search.name = SplitProgramPart(command_template).program;
    if (search.name.empty()) return search;
    // SearchPathA without a path looks where CreateProcess looks, and adds ".exe" only to a
    // name without an extension, as CreateProcess does.
    std::vector<char> buffer(MAX_PATH);
    DWORD length = 0;
    for (;;) {
      length =
          SearchPathA(nullptr, search.name.c_str(), ".exe", buffer.size(), buffer.data(), nullptr);
      if (length < buffer.size()) break;
      buffer.resize(length + 1);
    }
    if (length == 0) return search;
    const std::string found(buffer.data(), length);
    const DWORD attributes = GetFileAttributesA(found.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      search.found = found;
    }
    return search;
  }
};

}  // namespace

std::unique_ptr<Processes> MakeWin32Processes() { return std::make_unique<Win32Processes>(); }

}  // namespace kelvane
