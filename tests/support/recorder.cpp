// kelvane_recorder: a command for tests to start, which records how it was started.
//
// It appends one record to the file that the environment variable KELVANE_RECORD names, or to
// "recorder.log" in its working directory when that is unset. A record is a block of lines,
// written with one write() to a file opened with O_APPEND, so that records of recorders that
// run at once never mix:
//
//   record
//   start_ns <CLOCK_REALTIME at the start of main, in nanoseconds>
//   pid <pid>
//   ppid <parent pid>
//   sid <session id>
//   cwd <working directory>
//   arg [<argv[1]>]          one line per argument after the program name, in order; the
//   arg [<argv[2]>]          brackets show empty arguments and blanks at either end
//   argsize <n>              one line per argument: the size of the file that it names in
//                            the working directory, or -1 when it names none
//   fds <open descriptors, ascending, separated by spaces>
//   stdin <what descriptor 0 is, as /proc/self/fd/0 names it, or "closed">
//   sigchld default|ignored|handled
//   blocked <blocked signal numbers, separated by spaces; nothing when none is>
//   waitchild ok|<error name>    only with KELVANE_RECORDER_WAITCHILD=1
//   end
//
// In texts (cwd, arguments) a backslash is written "\\" and a line feed "\n", so that every
// record line is one line. The arguments are only recorded, never read as options: the modes
// come from the environment.
//   KELVANE_RECORDER_WAITCHILD=1  fork a child that exits at once and wait for it, recording
//                                 whether the wait succeeded (it fails with ECHILD when
//                                 SIGCHLD was handed down ignored).
//   KELVANE_RECORDER_SLEEP=<s>    stay alive for that many seconds after writing the record.
// Exit status: 0, or 1 when the record can't be written.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReadLink(const char* path) {
  char buffer[4096];
  const ssize_t length = readlink(path, buffer, sizeof buffer);
  return length < 0 ? std::string() : std::string(buffer, length);
}

// The open descriptors, without the one that the listing itself holds.
std::string OpenDescriptors() {
  std::vector<int> fds;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return "?";
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != dirfd(directory)) fds.push_back(fd);
  }
  closedir(directory);
  std::sort(fds.begin(), fds.end());
  std::string out;
  for (int fd : fds) {
    if (!out.empty()) out += ' ';
    out += std::to_string(fd);
  }
  return out;
}

std::string ChildSignalHandling() {
  struct sigaction action;
  sigaction(SIGCHLD, nullptr, &action);
  if (action.sa_handler == SIG_DFL) return "default";
  if (action.sa_handler == SIG_IGN) return "ignored";
  return "handled";
}

std::string BlockedSignals() {
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  std::string out;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&blocked, signal) == 1) {
      out += ' ';
      out += std::to_string(signal);
    }
  }
  return out;
}

std::string WaitForOwnChild() {
  const pid_t child = fork();
  if (child < 0) return strerrorname_np(errno);
  if (child == 0) _exit(0);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return strerrorname_np(errno);
  return "ok";
}

}  // namespace

int main(int argc, char** argv) {
  timespec start;
  clock_gettime(CLOCK_REALTIME, &start);

  std::string record = "record\n";
  record += "start_ns " +
            std::to_string(static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec) +
            "\n";
  record += "pid " + std::to_string(getpid()) + "\n";
  record += "ppid " + std::to_string(getppid()) + "\n";
  record += "sid " + std::to_string(getsid(0)) + "\n";
  record += "cwd " + Escaped(ReadLink("/proc/self/cwd")) + "\n";
  for (int i = 1; i < argc; ++i) record += "arg [" + Escaped(argv[i]) + "]\n";
  for (int i = 1; i < argc; ++i) {
    struct stat status;
    const bool file = stat(argv[i], &status) == 0 && S_ISREG(status.st_mode);
    record +=
        "argsize " + std::to_string(file ? static_cast<long long>(status.st_size) : -1LL) + "\n";
  }
  record += "fds " + OpenDescriptors() + "\n";
  const std::string stdin_target = ReadLink("/proc/self/fd/0");
  record += "stdin " + (stdin_target.empty() ? std::string("closed") : stdin_target) + "\n";
  record += "sigchld " + ChildSignalHandling() + "\n";
  record += "blocked" + BlockedSignals() + "\n";
  const char* wait_child = std::getenv("KELVANE_RECORDER_WAITCHILD");
  if (wait_child != nullptr && std::strcmp(wait_child, "1") == 0) {
    record += "waitchild " + WaitForOwnChild() + "\n";
  }
  record += "end\n";

  const char* path = std::getenv("KELVANE_RECORD");
  const int fd = open(path != nullptr ? path : "recorder.log",
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const bool written =
      write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  close(fd);

  const char* sleep_seconds = std::getenv("KELVANE_RECORDER_SLEEP");
  if (sleep_seconds != nullptr) {
    timespec pause = {std::atoi(sleep_seconds), 0};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  return written ? 0 : 1;
}
