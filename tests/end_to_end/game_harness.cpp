// The end-to-end harness: the real program in a temporary game folder, started and observed
// from outside through /proc, and the records of the recorder that stands in for a command.
#include "tests/end_to_end/game_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace kelvane {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

Game::Game(const std::optional<std::string>& settings, const std::string& kind) : folder_(kind) {
  namespace fs = std::filesystem;
  fs::copy_file(KELVANE_PROGRAM, folder_.PathOf("kelvane"));
  fs::copy_file(KELVANE_RECORDER, folder_.PathOf("recorder"));
  if (settings) folder_.Write("kelvane.ini", *settings);
}

Game::~Game() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Game::Start(const Launch& launch) {
  std::vector<std::string> env_texts;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 && !launch.with_display) continue;
    if (entry.rfind("KELVANE_RECORD=", 0) == 0) continue;
    const bool replaced =
        std::any_of(launch.environment.begin(), launch.environment.end(), [&](const auto& given) {
          return entry.rfind(given.substr(0, given.find('=') + 1), 0) == 0;
        });
    if (!replaced) env_texts.push_back(entry);
  }
  env_texts.insert(env_texts.end(), launch.environment.begin(), launch.environment.end());
  env_texts.push_back("KELVANE_RECORD=" + logs_.PathOf("records"));
  std::vector<char*> env;
  for (std::string& text : env_texts) env.push_back(text.data());
  env.push_back(nullptr);
  const std::string errors = logs_.PathOf("stderr");
  const std::string output = logs_.PathOf("stdout");
  const std::string program = folder_.PathOf("kelvane");
  std::vector<std::string> argument_texts{program};
  argument_texts.insert(argument_texts.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argument_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  // The logs of an earlier start are emptied before the fork, so that nothing of that run is
  // read as this one's.
  logs_.Write("stdout", "");
  logs_.Write("stderr", "");
  // Everything is prepared before the fork: the child only makes system calls.
  pid_ = fork();
  ASSERT_GE(pid_, 0) << "fork";
  if (pid_ == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    const int output_log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_in < 0 || output_log < 0 || log < 0) _exit(126);
    dup2(null_in, 0);
    dup2(output_log, 1);
    dup2(log, 2);
    int reader_gone[2];
    if (launch.standard_error_closed) {
      if (pipe(reader_gone) != 0) _exit(126);
      close(reader_gone[0]);
      dup2(reader_gone[1], 2);
    }
    if (launch.standard_error_nowhere == Launch::NoError::kNullDevice) {
      const int null_out = open("/dev/null", O_WRONLY);
      if (null_out < 0) _exit(126);
      dup2(null_out, 2);
    } else if (launch.standard_error_nowhere == Launch::NoError::kNoDescriptor) {
      close(2);
    }
    if (launch.interrupt_ignored) signal(SIGINT, SIG_IGN);
    // Nothing else of the test's goes along: the program starts as from a file manager.
    close_range(3, ~0U, 0);
    if (launch.without_file_privileges) {
      // Dropped from the bounding set, they are gone from root's capabilities after exec.
      // Without root there is nothing to drop, and the calls fail harmlessly.
      prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
      prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
    execve(program.c_str(), argv.data(), env.data());
    _exit(127);
  }
}

int Game::Run(const std::vector<std::string>& arguments, milliseconds limit) {
  Launch launch;
  launch.arguments = arguments;
  Start(launch);
  return ExitStatus(limit);
}

int Game::ExitStatus(milliseconds limit) {
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
  if (!ended) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Game::StderrHas(const std::string& text, milliseconds limit) const {
  return WaitUntil([&] { return Stderr().find(text) != std::string::npos; }, limit);
}

int Game::StderrCount(const std::string& text) const {
  const std::string errors = Stderr();
  int count = 0;
  for (size_t at = errors.find(text); at != std::string::npos;
       at = errors.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

int Game::RecordCount() const {
  std::istringstream lines(Records());
  int count = 0;
  for (std::string line; std::getline(lines, line);) count += line == "end" ? 1 : 0;
  return count;
}

namespace {

// Both times are set, as a copy that keeps them does: the kernel reports a change of both as
// a change of attributes, and a change of the modification time alone as a write.
void SetModified(const std::string& path, int64_t modified) {
  const timespec times[2] = {{static_cast<time_t>(modified), 0},
                             {static_cast<time_t>(modified), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A file's modification time, its second.
int64_t ModifiedSecond(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : 0;
}

}  // namespace

void Game::WriteSave(const std::string& name, int turn, int64_t modified) {
  folder_.Write(name, SaveWithTurn(turn));
  SetModified(folder_.PathOf(name), modified);
}

void Game::ReplaceSave(const std::string& name, const std::string& bytes, int64_t modified,
                       unsigned mode) {
  // The logs' folder is on the same file system as the game's (both are temporary folders),
  // so the rename moves the file in one step.
  const std::string draft = logs_.PathOf("draft");
  logs_.Write("draft", bytes);
  chmod(draft.c_str(), mode);
  SetModified(draft, modified);
  std::filesystem::rename(draft, folder_.PathOf(name));
}

int64_t Game::WriteSaveForTheSearch(const std::string& name, int turn) {
  folder_.Write(name, SaveWithTurn(turn));
  return ModifiedSecond(folder_.PathOf(name));
}

int64_t Game::WriteSaveAgain(const std::string& name, int turn, int64_t /*noted*/) {
  // A game saves once a turn: the monitor has long noted the last write by then.
  AwaitQuiet();
  return WriteSaveForTheSearch(name, turn);
}

int64_t Game::Now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now.tv_sec;
}

namespace {

// A file of /proc, or the empty text when it can't be read. The process may end while it is
// read (a stream would throw then).
std::string ReadProc(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fd);
  return text;
}

// The state letter of /proc/PID/stat: 'S' while the process sleeps in a wait it chose.
char ProcessState(pid_t pid) {
  const std::string stat = ReadProc("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

std::string StatusField(pid_t pid, const std::string& field) {
  std::istringstream lines(ReadProc("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
  }
  return "";
}

}  // namespace

bool Game::AwaitQuiet() {
  // A voluntary context switch is a sleep that the program chose. A change in the folder is
  // queued for the program before the change's own call returns, and a wait that begins
  // with a change queued ends at once; so the program can only have gone to sleep in its
  // wait since this call after it took the change in and looked at the folder again.
  const long before = StatusNumber("voluntary_ctxt_switches");
  if (before < 0) return false;
  auto slept = [&] {
    return StatusNumber("voluntary_ctxt_switches") > before && ProcessState(pid_) == 'S';
  };
  if (WaitUntil(slept, milliseconds(20))) return true;
  // It took the change in before its sleeps were counted, and now nothing wakes it until its
  // wait times out; a change of our own, a file that is no save, wakes it sooner.
  folder_.Write("nudge.txt", "");
  return WaitUntil(slept);
}

long Game::StatusNumber(const std::string& field) const {
  const std::string value = StatusField(pid_, field);
  return value.empty() ? -1 : std::strtol(value.c_str(), nullptr, 10);
}

uint64_t Game::Capabilities() const {
  return std::strtoull(StatusField(pid_, "CapEff").c_str(), nullptr, 16);
}

int Game::OpenDescriptors() const {
  int count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

std::vector<std::vector<std::string>> RecordedArguments(const std::string& records) {
  std::vector<std::vector<std::string>> all;
  std::istringstream lines(records);
  for (std::string line; std::getline(lines, line);) {
    if (line == "record") all.emplace_back();
    if (line.rfind("arg [", 0) == 0 && !all.empty()) {
      all.back().push_back(line.substr(5, line.size() - 6));
    }
  }
  return all;
}

std::string RecordedValue(const std::string& records, const std::string& name) {
  const std::vector<std::string> values = RecordedValues(records, name);
  return values.empty() ? "" : values.front();
}

std::vector<std::string> RecordedValues(const std::string& records, const std::string& name) {
  std::vector<std::string> values;
  std::istringstream lines(records);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + " ", 0) == 0) values.push_back(line.substr(name.size() + 1));
  }
  return values;
}

int Zombies(pid_t parent) {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = ReadProc((entry.path() / "stat").string());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
        state == 'Z') {
      ++zombies;
    }
  }
  return zombies;
}

}  // namespace kelvane
