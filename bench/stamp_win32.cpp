// stamp.exe: the benchmarks' stand-in turn command on Windows (and under Wine), which notes
// when it began to run.
//
// Its first act is to read the precise system time; its second, to take the size of the file
// that its first argument names (the save, for a turn command), so that a command that found
// the save cut shows. It then appends one line to the file that the environment variable
// KELVANE_STAMP names:
//
//   <nanoseconds since 1970 at the start of main> <bytes of argv[1], or -1> <argv[1]> ...
//
// in one write to a file opened for appending. The time is the system clock in 100 ns
// steps, which under Wine is the Linux CLOCK_REALTIME, so it compares with the Linux
// driver's clock. Exit status: 0; 2 when KELVANE_STAMP is unset; 1 when the line can't be
// written.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

}  // namespace

int main(int argc, char** argv) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  // The size from the folder's entry: no open, so no writer's sharing is touched.
  WIN32_FILE_ATTRIBUTE_DATA named;
  const long long named_bytes =
      argc > 1 && GetFileAttributesExA(argv[1], GetFileExInfoStandard, &named)
          ? static_cast<long long>((static_cast<uint64_t>(named.nFileSizeHigh) << 32) |
                                   named.nFileSizeLow)
          : -1;

  const char* path = std::getenv("KELVANE_STAMP");
  if (path == nullptr || *path == '\0') return 2;
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  std::string line =
      std::to_string((ticks - kUnixEpochInFileTime) * 100) + " " + std::to_string(named_bytes);
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += "\n";

  const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
      written == line.size();
  CloseHandle(file);
  return ok ? 0 : 1;
}
