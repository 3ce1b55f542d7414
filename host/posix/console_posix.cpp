// The console on POSIX: the standard streams, which are always there to take a report, or a
// log file in standard error's place; and the line that a signal that ends the program leaves.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "host/posix/services_posix.h"
#include "host/posix/system_error_posix.h"
#include "host/posix/write_all.h"
#include "host/runtime/utc_text.h"

namespace kelvane {
namespace {

// The signals that end a program that does not handle them, as a session's end, `kill` or
// Ctrl+C send them.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr const char* kEndingSignalNames[] = {"SIGTERM", "SIGHUP", "SIGINT"};
constexpr size_t kEndingSignalCount = std::size(kEndingSignals);
constexpr size_t kLongestEndText = 512;

// What the handler of an ending signal writes, and where: set while those signals are blocked,
// so that a handler never reads it half made. A handler can reach nothing but globals.
struct SignalEndLines {
  volatile sig_atomic_t descriptor = STDERR_FILENO;
  char texts[kEndingSignalCount][kLongestEndText] = {};
  size_t lengths[kEndingSignalCount] = {};
};
SignalEndLines g_signal_end_lines;

// Writes the signal's line, with the time, then lets the signal end the program as it would
// have: SA_RESETHAND made its action the default again, and SA_NODEFER lets it through at once.
// Only calls that a signal handler may make.
void WriteSignalEndLine(int signal_number) {
  size_t which = 0;
  while (which + 1 < kEndingSignalCount && kEndingSignals[which] != signal_number) ++which;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char line[1 + kUtcMillisecondsTextSize + 2 + kLongestEndText];
  line[0] = '[';
  WriteUtcMilliseconds(static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000, line + 1);
  size_t length = 1 + kUtcMillisecondsTextSize;
  line[length++] = ']';
  line[length++] = ' ';
  const size_t text_length = g_signal_end_lines.lengths[which];
  std::memcpy(line + length, g_signal_end_lines.texts[which], text_length);
  length += text_length;
  WriteAll(g_signal_end_lines.descriptor, std::string_view(line, length));
  raise(signal_number);
}

bool IsNullDevice(const struct stat& file) {
  struct stat null_device {};
  return S_ISCHR(file.st_mode) && stat("/dev/null", &null_device) == 0 &&
         S_ISCHR(null_device.st_mode) && file.st_rdev == null_device.st_rdev;
}

class PosixConsole final : public Console {
 public:
  void WriteOutput(const std::string& text) override { WriteAll(STDOUT_FILENO, text); }
  void WriteError(const std::string& text) override { WriteAll(error_, text); }
  void FinishReport(const std::string&, bool) override {}

  bool ErrorHasAPlace() override {
    struct stat error {};
    return fstat(STDERR_FILENO, &error) == 0 && !IsNullDevice(error);
  }

  void LogErrorTo(const std::string& file, const std::string& previous) override {
    struct stat there {};
    if (!previous.empty() && lstat(file.c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
        there.st_size > 0) {
      // Where the rename fails, the lines go to the end of the file that is there.
      rename(file.c_str(), previous.c_str());
    }
    // Never through a link: one that a scenario's archive carries could lead anywhere.
    int log = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (log < 0) RaiseErrno(Subject::kFile, "open " + file);
    if (log <= STDERR_FILENO) {
      // In the place of a closed standard stream, what else writes there (a started command,
      // a status line) would land in the log.
      const int moved = fcntl(log, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      const int error = errno;
      close(log);
      if (moved < 0) RaiseError(error, Subject::kFile, "fcntl " + file);
      log = moved;
    }
    if (error_ != STDERR_FILENO) close(error_);
    error_ = log;
    g_signal_end_lines.descriptor = log;
  }

  void EndLineOnSignal(const std::string& before, const std::string& after) override {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
    sigset_t earlier;
    sigprocmask(SIG_BLOCK, &ending, &earlier);
    for (size_t i = 0; i < kEndingSignalCount; ++i) {
      const std::string text = before + kEndingSignalNames[i] + after + "\n";
      const size_t length = std::min(text.size(), kLongestEndText);
      std::memcpy(g_signal_end_lines.texts[i], text.data(), length);
      g_signal_end_lines.lengths[i] = length;
      struct sigaction action {};
      action.sa_handler = WriteSignalEndLine;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_RESTART;
      struct sigaction current {};
      sigaction(kEndingSignals[i], nullptr, &current);
      // An ignored signal stays ignored: a shell ignores SIGINT for a program in the
      // background, nohup SIGHUP.
      if (current.sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &earlier, nullptr);
  }

 private:
  int error_ = STDERR_FILENO;  // standard error, or the log in its place
};

}  // namespace

std::unique_ptr<Console> MakePosixConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace kelvane
