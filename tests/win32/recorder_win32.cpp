// A stand-in for a turn command in the Windows tests: writes down how it was started and ends.
//
// The record goes to the file that the environment variable KELVANE_RECORD names, one
// "key=value" line each: "cwd" (the working folder), "cmdline" (the command line as the
// process got it), "show" (the window state asked for at the start, or "default"), "folder"
// and "name" (the program facts as the host gives them), then one "arg" line per argument,
// then one "argsize" line per argument: the size of the file that it names, or -1.
// The file appears whole: it is written under another name and then renamed.
//
// When KELVANE_RECORD names a folder, each start leaves a record file of its own in it, with
// a "start" line first (the system time at the start, in 100 ns units), so that the records
// of many starts, some at once, can be put in order.
// A copy named "sleeper.exe" stays alive for ten minutes after writing its record: a command
// that never ends, as far as a test can tell.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"

int main(int argc, char** argv) {
  FILETIME start_time = {};
  GetSystemTimePreciseAsFileTime(&start_time);
  const char* record_setting = std::getenv("KELVANE_RECORD");
  if (record_setting == nullptr || *record_setting == '\0') return 2;
  const unsigned long long start =
      (static_cast<unsigned long long>(start_time.dwHighDateTime) << 32) | start_time.dwLowDateTime;
  std::string record = record_setting;
  const DWORD attributes = GetFileAttributesA(record.c_str());
  const bool one_file_each =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (one_file_each) {
    record.append("\\record-")
        .append(std::to_string(GetCurrentProcessId()))
        .append("-")
        .append(std::to_string(start));
  }

  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, folder);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const auto host = kelvane::MakeNativeHost();

  std::string text;
  if (one_file_each) text.append("start=").append(std::to_string(start)).append("\n");
  text += std::string("cwd=") + folder + "\n";
  text += std::string("cmdline=") + GetCommandLineA() + "\n";
  text += "show=" +
          ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? std::to_string(startup.wShowWindow)
                                                         : std::string("default")) +
          "\n";
  text += "folder=" + host->facts.ProgramFolder() + "\n";
  text += "name=" + host->facts.ProgramBaseName() + "\n";
  for (int i = 1; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
  for (int i = 1; i < argc; ++i) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    long long size = -1;
    if (GetFileAttributesExA(argv[i], GetFileExInfoStandard, &data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      size = static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                    data.nFileSizeLow);
    }
    text += "argsize=" + std::to_string(size) + "\n";
  }

  const std::string part = record + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return 3;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return 3;
  if (!MoveFileExA(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) return 3;
  if (host->facts.ProgramBaseName() == "sleeper") Sleep(600'000);
  return 0;
}
