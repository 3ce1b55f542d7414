// The Windows side of the tests that drive Wine from Linux: answers for kernel32's profile
// functions, and what Windows itself knows of a window that another program shows.
//
//   probe profile SCRIPT FOLDER   runs a profile script (tests/support/profile_script.h) on case
//   files
//                                 in FOLDER (a Windows path ending in a backslash); prints its
//                                 output
//   probe window CAPTION          describes the top-level window of that caption, one
//                                 "name=value" line each: "window" (left top right bottom, in
//                                 pixels), "client" (width height), "screen" (width height),
//                                 "dpi", "topmost" (1 or 0), "visible" (1 or 0), then one "text"
//                                 line per child window that has a text, line breaks written
//                                 as "\n". Exit status 1 when there is no such window.
//   probe process NAME            what the system counts for the running process of that
//                                 program file name: "handles" (under Wine, the size of the
//                                 server's handle table, which doubles as handles pile up),
//                                 "threads", and "private" (bytes of memory of its own). Exit
//                                 status 1 when none runs.
//   probe save PATH TURN SIZE PAUSE [rotate]
//                                 writes a save of SIZE bytes with TURN in it as the game does,
//                                 through the C runtime (fopen "wb", which shares reading and
//                                 writing): the first 4,096 bytes, a pause of PAUSE ms, the
//                                 rest, fclose. With "rotate", first deletes the save's "2"
//                                 copy (Ab_Auto2.sav beside Ab_Auto.sav) and renames the save
//                                 to it, as the game does on some turns. Prints "error=STEP"
//                                 and exits 1 at the first step that fails.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/profile_script.h"
#include "tests/support/save_bytes.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

BOOL CALLBACK PrintChildText(HWND child, LPARAM) {
  // The text that the system keeps for the window; for a static control, what it shows.
  char text[4096] = {};
  if (GetWindowTextA(child, text, sizeof text) > 0) {
    std::printf("text=%s\n", Escaped(text).c_str());
  }
  return TRUE;
}

int DescribeWindow(const char* caption) {
  HWND window = FindWindowA(nullptr, caption);
  if (window == nullptr) return 1;
  RECT outer = {}, client = {};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  std::printf("window=%ld %ld %ld %ld\n", outer.left, outer.top, outer.right, outer.bottom);
  std::printf("client=%ld %ld\n", client.right - client.left, client.bottom - client.top);
  std::printf("screen=%d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  std::printf("dpi=%d\n", dpi);
  std::printf("topmost=%d\n", (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
  std::printf("visible=%d\n", IsWindowVisible(window) ? 1 : 0);
  EnumChildWindows(window, PrintChildText, 0);
  return 0;
}

int DescribeProcess(const char* program) {
  // The system's list of processes, with their counts as the kernel (Wine's server) keeps
  // them; asking the process itself for them is left unimplemented by Wine.
  std::vector<char> buffer(1 << 16);
  ULONG needed = 0;
  NTSTATUS status;
  while ((status = NtQuerySystemInformation(SystemProcessInformation, buffer.data(),
                                            static_cast<ULONG>(buffer.size()), &needed)) ==
         static_cast<NTSTATUS>(0xC0000004L)) {  // STATUS_INFO_LENGTH_MISMATCH
    buffer.resize(std::max<size_t>(buffer.size() * 2, needed));
  }
  if (status != 0) return 1;
  std::wstring wanted(program, program + std::strlen(program));
  for (size_t offset = 0;;) {
    const auto* process =
        reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + offset);
    const std::wstring name(process->ImageName.Buffer != nullptr ? process->ImageName.Buffer : L"",
                            process->ImageName.Length / sizeof(wchar_t));
    if (CompareStringOrdinal(name.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL) {
      std::printf("handles=%lu\n", process->HandleCount);
      std::printf("threads=%lu\n", process->NumberOfThreads);
      std::printf("private=%llu\n",
                  static_cast<unsigned long long>(process->VirtualMemoryCounters.PagefileUsage));
      return 0;
    }
    if (process->NextEntryOffset == 0) return 1;
    offset += process->NextEntryOffset;
  }
}

}  // namespace

int Fail(const char* step) {
  std::printf("error=%s\n", step);
  return 1;
}

int WriteSave(const std::string& path, int turn, size_t size, DWORD pause_ms, bool rotate) {
  if (rotate) {
    const size_t dot = path.rfind('.');
    const std::string second = path.substr(0, dot) + "2" + path.substr(dot);
    if (!DeleteFileA(second.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      return Fail("delete");
    }
    if (std::rename(path.c_str(), second.c_str()) != 0) return Fail("rename");
  }
  std::string bytes = kelvane::SaveWithTurn(static_cast<int16_t>(turn));
  if (size > bytes.size()) bytes.append(size - bytes.size(), 'x');
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Fail("open");
  const size_t first = std::min<size_t>(4096, bytes.size());
  // Unbuffered, so that each piece reaches the file when written, as a game's large writes do.
  std::setvbuf(file, nullptr, _IONBF, 0);
  if (std::fwrite(bytes.data(), 1, first, file) != first) return Fail("write");
  Sleep(pause_ms);
  if (std::fwrite(bytes.data() + first, 1, bytes.size() - first, file) != bytes.size() - first) {
    return Fail("write");
  }
  if (std::fclose(file) != 0) return Fail("close");
  return 0;
}

int main(int argc, char** argv) {
  // The output is read on Linux: line ends stay single line feeds.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "profile" && argc == 4) {
    std::ifstream script(argv[2], std::ios::binary);
    if (!script) return 2;
    std::fputs(kelvane::profile_script::Run(script, argv[3]).c_str(), stdout);
    return 0;
  }
  if (mode == "window" && argc == 3) return DescribeWindow(argv[2]);
  if (mode == "process" && argc == 3) return DescribeProcess(argv[2]);
  if (mode == "save" && (argc == 6 || argc == 7)) {
    return WriteSave(argv[2], std::atoi(argv[3]), std::strtoul(argv[4], nullptr, 10),
                     std::strtoul(argv[5], nullptr, 10), argc == 7);
  }
  std::fputs(
      "usage: probe profile SCRIPT FOLDER | probe window CAPTION | probe process NAME | probe "
      "save PATH TURN SIZE PAUSE [rotate]\n",
      stderr);
  return 2;
}
