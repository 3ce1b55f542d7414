// Processes on Windows: command lines started with CreateProcess, minimized and never waited
// for, and the program search that CreateProcess makes.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/ascii.h"
#include "host/runtime/cmd_line.h"
#include "host/runtime/command_line.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/windows_command.h"
#include "host/win32/services_win32.h"
#include "host/win32/system_error_win32.h"

namespace kelvane {
namespace {

// What SearchPathA finds for a name where CreateProcess looks, the extension added to a name
// without one: a file or a folder; nothing when none is there.
struct Searched {
  std::string path;
  bool folder = false;
};

std::optional<Searched> SearchedPath(const std::string& name, const char* extension) {
  std::vector<char> buffer(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = SearchPathA(nullptr, name.c_str(), extension, buffer.size(), buffer.data(), nullptr);
    if (length < buffer.size()) break;
    buffer.resize(length + 1);
  }
  if (length == 0) return std::nullopt;
  Searched found{std::string(buffer.data(), length)};
  const DWORD attributes = GetFileAttributesA(found.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  found.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return found;
}

// The file that SearchPathA finds so; nothing when none is there or it is a folder.
std::optional<std::string> SearchedFile(const std::string& name, const char* extension) {
  const std::optional<Searched> found = SearchedPath(name, extension);
  if (!found || found->folder) return std::nullopt;
  return found->path;
}

// A file's bytes from an offset, as many as it has up to the count; empty when it can't be
// read.
std::string BytesOf(const std::string& path, uint32_t offset, DWORD count) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes(count, '\0');
  OVERLAPPED at = {};
  at.Offset = offset;
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), count, &read, &at)) read = 0;
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

ProgramHeader HeaderOf(const std::string& path) {
  return ProgramHeaderOf([&](uint32_t offset, size_t count) {
    return BytesOf(path, offset, static_cast<DWORD>(count));
  });
}

// What CreateProcess starts on 64-bit Windows: a Windows program (it has the header of one,
// whatever its extension) or a batch file, which it hands to the command interpreter.
bool StartsAsProgram(const std::string& path) {
  return IsBatchFileName(path) || HeaderOf(path) == ProgramHeader::kWindows;
}

// A script or program for Linux: a "#!" line, an ELF program, or a shell script's extension.
bool LooksLikeLinuxFile(const std::string& path) {
  const std::string start = BytesOf(path, 0, 4);
  const size_t dot = path.find_last_of(".\\/");
  const bool shell_extension =
      dot != std::string::npos && path[dot] == '.' && EqualsIgnoringCase(path.substr(dot), ".sh");
  return start.starts_with("#!") ||
         start ==
             "\x7F"
             "ELF" ||
         shell_extension;
}

// The command line with the save's name put in. A program splits its own line, and a Windows
// file name cannot hold the double quote that would change its words: the name goes in as it
// is. A batch file's line, or cmd.exe's, is read by cmd, which reads operators in it: the name
// goes in so that cmd reads it as text, or the start is refused with "Bad file name or number"
// (52) and the reason as its cause.
std::string CommandLineWithName(const std::string& command_template, const std::string& name) {
  std::string command_line = PutSaveNameIn(command_template, name);
  const std::string program = SplitProgramPart(command_line).program;
  if (program.empty()) return command_line;
  const std::optional<std::string> file = SearchedFile(program, ".exe");
  const std::optional<CmdReader> reader = file ? CmdReaderFor(*file) : std::nullopt;
  if (!reader) return command_line;
  CmdCommandLine for_cmd = PutSaveNameInForCmd(command_template, name, *reader);
  if (!for_cmd.refusal.empty()) {
    throw RunTimeError(kBadFileNameOrNumber, SystemCause{0, for_cmd.refusal, ""});
  }
  return std::move(for_cmd.line);
}

class Win32Processes final : public Processes {
 public:
  StartedCommand StartCommand(const std::string& command_template,
                              const std::optional<std::string>& save_name) override {
    const std::string command_line =
        save_name ? CommandLineWithName(command_template, *save_name) : command_template;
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
      RaiseLastError("CreateProcess " + SplitProgramPart(command_line).program);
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
    std::optional<std::string> found = SearchedFile(search.name, ".exe");
    // Where the program part names nothing, CreateProcess guesses that an unquoted name goes
    // on past a blank, and starts what the longer name finds.
    for (const std::string& guess : ProgramGuessesPastBlanks(command_template)) {
      if (found) break;
      found = SearchedFile(guess, ".exe");
      if (found) {
        search.name = guess;
        search.found_past_blank = true;
      }
    }
    if (found && StartsAsProgram(*found)) {
      search.found = found;
      return search;
    }
    // A file there that CreateProcess would refuse: one of another extension found as named,
    // or the name without an extension as it stands.
    if (!found) found = SearchedFile(search.name, nullptr);
    if (!found) {
      // A folder of the name, which an author may take for a program's place.
      if (const std::optional<Searched> folder = SearchedPath(search.name, nullptr);
          folder && folder->folder) {
        search.fault = ProgramFault::kFolder;
        search.fault_file = folder->path;
      }
      return search;
    }
    search.fault = HeaderOf(*found) == ProgramHeader::kSixteenBit ? ProgramFault::kDosProgram
                   : LooksLikeLinuxFile(*found)                   ? ProgramFault::kOtherSystem
                                                                  : ProgramFault::kNotAProgram;
    search.fault_file = *found;
    return search;
  }
};

}  // namespace

std::unique_ptr<Processes> MakeWin32Processes() { return std::make_unique<Win32Processes>(); }

}  // namespace kelvane
