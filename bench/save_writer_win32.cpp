// save_writer.exe: writes saves as the game does on Windows, for the trigger benchmark's
// contenders under Wine. Wine's server applies Windows' sharing rules only among Windows
// handles: a Linux writer's open is invisible to them, so a watcher under Wine can see the
// close only of a writer like this one.
//
// It runs for a whole game folder and takes one request a line on standard input:
//
//   write NAME TURN SECOND
//
// and writes NAME (in its current folder) as fopen(NAME, "wb") and fwrite would: opened for
// writing, shared for reading and writing, made anew; the bytes in the pieces a stream buffer
// hands the system, with the pause after the first (bench/bench_save.h); the last-write time
// set to SECOND (seconds since 1970) before the close, so that the save is whole with its
// final time when it is closed. It answers each request with one line: the precise system
// time right after the close, in nanoseconds since 1970 (under Wine the Linux CLOCK_REALTIME,
// as the driver's clock), or "error" and what failed.
// It says "ready" once it runs, and ends at the end of its input. Kept running, it spares
// each save the start of a Windows process.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "bench/bench_save.h"

namespace {

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

FILETIME FileTimeOf(int64_t seconds) {
  const uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000ULL + kUnixEpochInFileTime;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffULL);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

int64_t NowNs() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<int64_t>((ticks - kUnixEpochInFileTime) * 100);
}

// Writes the save; returns the time after the close, or the empty text with `error` set.
std::string WriteSave(const std::string& name, int16_t turn, int64_t second, std::string& error) {
  const std::string bytes = kelvane::BenchSave(turn);
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "can't open " + name + " (" + std::to_string(GetLastError()) + ")";
    return "";
  }
  bool written = true;
  for (size_t offset = 0; written && offset < bytes.size(); offset += kelvane::kWritePieceBytes) {
    const DWORD piece =
        static_cast<DWORD>(std::min(kelvane::kWritePieceBytes, bytes.size() - offset));
    DWORD done = 0;
    written = WriteFile(file, bytes.data() + offset, piece, &done, nullptr) && done == piece;
    if (offset == 0) Sleep(kelvane::kPauseAfterFirstPieceMs);
  }
  const FILETIME modified = FileTimeOf(second);
  const bool timed = SetFileTime(file, nullptr, nullptr, &modified);
  CloseHandle(file);
  const int64_t closed = NowNs();
  if (!written || !timed) {
    error = std::string("can't ") + (written ? "set the time of " : "write ") + name + " (" +
            std::to_string(GetLastError()) + ")";
    return "";
  }
  return std::to_string(closed);
}

}  // namespace

int main() {
  std::puts("ready");
  std::fflush(stdout);
  char line[1024];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::istringstream request(line);
    std::string verb, name;
    int turn = 0;
    long long second = 0;
    std::string answer, error;
    if (request >> verb >> name >> turn >> second && verb == "write") {
      answer = WriteSave(name, static_cast<int16_t>(turn), second, error);
    } else {
      error = "not a request";
    }
    std::printf("%s\n", answer.empty() ? ("error " + error).c_str() : answer.c_str());
    std::fflush(stdout);
  }
  return 0;
}
