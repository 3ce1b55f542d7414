// The driver's writes of saves, and the talk with the Windows save writer.
#include "bench/save_writing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "bench/bench_save.h"
#include "bench/lines.h"

namespace kelvane {
namespace {

void SetModified(int fd, const std::string& path, int64_t seconds) {
  // UTIME_OMIT leaves the access time as it is. The modification time is set to whole seconds with
  // zero nanoseconds, and since it goes through the open descriptor it is in place before the
  // close.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (futimens(fd, times) != 0) throw std::runtime_error("can't set the time of " + path);
}

int OpenAnew(const std::string& path) {
  // O_TRUNC makes each save anew, as the game's writes do. O_CLOEXEC keeps the descriptor out of
  // the programs the benchmark spawns.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("can't write " + path);
  return fd;
}

}  // namespace

int64_t RealTimeNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t CoarseSeconds() {
  timespec now;
  // The coarse clock gives only the current tick's second, which is taken here as the second that
  // file times are stamped from.
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now.tv_sec;
}

void WriteWholeFile(const std::string& path, const std::string& bytes, int64_t modified_seconds) {
  const int fd = OpenAnew(path);
  // A short write counts as a failure.
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("can't write " + path);
  }
  // A negative time leaves the modification time to the system.
  if (modified_seconds >= 0) SetModified(fd, path, modified_seconds);
  close(fd);
}

int64_t WriteSave(const std::string& path, int16_t turn, int64_t modified_seconds) {
  const std::string bytes = BenchSave(turn);
  const int fd = OpenAnew(path);
  // The save goes out in pieces of kWritePieceBytes, the last one holding the remainder, with a
  // pause only after the first piece, as a stream buffer hands the data over.
  for (size_t offset = 0; offset < bytes.size(); offset += kWritePieceBytes) {
    const size_t piece = std::min(kWritePieceBytes, bytes.size() - offset);
    if (write(fd, bytes.data() + offset, piece) != static_cast<ssize_t>(piece)) {
      throw std::runtime_error("can't write " + path);
    }
    if (offset == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterFirstPieceMs));
    }
  }
  SetModified(fd, path, modified_seconds);
  close(fd);
  // The clock is read after close(), matching what save_writer.exe reports after its CloseHandle.
  return RealTimeNs();
}

void SaveWriterLink::AwaitReady() {
  // The first greeting may wait up to two minutes, since Wine may make its prefix's services
  // before the writer runs.
  const std::string greeting = ReadLine(120000);
  if (greeting != "ready") throw std::runtime_error("the save writer said: " + greeting);
}

SaveWriterLink::~SaveWriterLink() {
  close(input_);
  close(output_);
}

int64_t SaveWriterLink::Write(const std::string& name, int16_t turn, int64_t modified_seconds) {
  const std::string request =
      "write " + name + " " + std::to_string(turn) + " " + std::to_string(modified_seconds) + "\n";
  if (write(input_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    throw std::runtime_error("can't ask the save writer");
  }
  const std::string answer = ReadLine(10000);
  // A successful answer is digits only. "error …", an empty line or anything else throws, with the
  // writer's text in the message.
  if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("the save writer said: " + answer);
  }
  return std::stoll(answer);
}

std::string SaveWriterLink::ReadLine(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // Bytes left over after a line stay in pending_ for the next call. A line already there is
    // returned without waiting.
    if (std::optional<std::string> line = TakeLine(pending_)) return *line;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd wait{output_, POLLIN, 0};
    // The deadline covers the whole call, and each poll waits only for the milliseconds left; a
    // poll timeout or a used-up deadline throws.
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) == 0) {
      throw std::runtime_error("the save writer did not answer");
    }
    char buffer[256];
    const ssize_t length = read(output_, buffer, sizeof buffer);
    // A read of 0 bytes means the writer closed its output. A failed read adds nothing and the
    // loop polls again.
    if (length == 0) throw std::runtime_error("the save writer ended");
    if (length > 0) pending_.append(buffer, static_cast<size_t>(length));
  }
}

}  // namespace kelvane
