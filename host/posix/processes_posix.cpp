// Processes on POSIX: commands split into words as a shell splits them and started with
// posix_spawn, detached and never waited for.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/posix/command_resolution.h"
#include "host/posix/services_posix.h"
#include "host/posix/signal_handler_posix.h"
#include "host/posix/system_error_posix.h"
#include "host/posix/write_all.h"
#include "host/runtime/cmd_line.h"
#include "host/runtime/run_time_error.h"

extern char** environ;

namespace kelvane {
namespace {

// The signals whose handling this process changes to "ignored" or may find so; a started
// command gets them back at their defaults, since an ignored signal would stay ignored across
// exec. SIGINT and SIGTERM are not among them: this program only ever handles them, which
// exec undoes, and one that came ignored (a job started in the background) is handed on so.
constexpr int kSignalsSetToDefault[] = {SIGCHLD, SIGPIPE};

// Started commands are never waited for, so the kernel is asked to reap them as they end. A
// handler rather than SIG_IGN: an ignored SIGCHLD would break the command's own waits for its
// children.
void ReapChildrenAutomatically() {
  static const bool installed = HandleSignalQuietly(SIGCHLD, SA_NOCLDWAIT | SA_RESTART);
  static_cast<void>(installed);
}

// A pipe whose reading end becomes a started command's standard input, holding a text that
// was written whole before the start; both ends are closed on every path.
class InputPipe {
 public:
  explicit InputPipe(std::string_view text) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) RaiseErrno(Subject::kFile, "pipe");
    read_end_ = ends[0];
    // The text is a command line, far less than a pipe holds: it never waits for a reader.
    const bool written = fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0 && WriteAll(ends[1], text);
    const int error = errno;
    close(ends[1]);
    if (!written) {
      close(read_end_);
      RaiseError(error, Subject::kFile, "write to the command's input");
    }
  }
  ~InputPipe() { close(read_end_); }
  InputPipe(const InputPipe&) = delete;
  InputPipe& operator=(const InputPipe&) = delete;

  int ReadEnd() const { return read_end_; }

 private:
  int read_end_ = -1;
};

// The environment of a started command: this program's own, with some variables set.
class Environment {
 public:
  explicit Environment(const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) texts_.push_back(name + "=" + value);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const auto& v) {
        return text.starts_with(v.first + "=");
      });
      if (!replaced) pointers_.push_back(*entry);
    }
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }

  char* const* Pointers() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// The spawn attributes and file actions of a started command, released on every path.
class SpawnSettings {
 public:
  // Standard input is the descriptor given, or /dev/null for -1.
  explicit SpawnSettings(int input) {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    attributes_ready_ = true;
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    actions_ready_ = true;

    // Its own session: the command outlives this program and its terminal, and signals
    // meant for this program's group don't reach it.
    sigset_t defaults;
    sigset_t no_signals;
    sigemptyset(&defaults);
    sigemptyset(&no_signals);
    for (int signal : kSignalsSetToDefault) sigaddset(&defaults, signal);
    ok_ = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                     POSIX_SPAWN_SETSIGMASK) == 0 &&
          posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
          posix_spawnattr_setsigmask(&attributes_, &no_signals) == 0 &&
          // Nothing to read from us; output goes where ours goes; none of our other
          // descriptors (the display, the watch, open files) leak into the command.
          (input >= 0 ? posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO) == 0
                      : posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null",
                                                         O_RDONLY, 0) == 0) &&
          posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
  }
  ~SpawnSettings() {
    if (actions_ready_) posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ready_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  bool Ok() const { return ok_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  bool attributes_ready_ = false;
  bool actions_ready_ = false;
  bool ok_ = false;
};

class PosixProcesses final : public Processes {
 public:
  StartedCommand StartCommand(const std::string& command_template,
                              const std::optional<std::string>& save_name) override {
    ResolvedCommand command = ResolveCommand(command_template, save_name);
    std::vector<char*> arguments;
    for (std::string& word : command.words) arguments.push_back(word.data());
    arguments.push_back(nullptr);

    ReapChildrenAutomatically();
    // A batch file's line goes to cmd on its input; what cmd can't decode there stands in
    // variables of its environment.
    const CmdInput input = CmdInputFor(command.cmd_line);
    std::optional<InputPipe> pipe;
    if (!command.cmd_line.empty()) pipe.emplace(input.line + "\r\n");
    const Environment environment(input.variables);
    SpawnSettings settings(pipe ? pipe->ReadEnd() : -1);
    // Preparing a start fails only for want of memory.
    if (!settings.Ok()) Raise(kOutOfMemory);
    pid_t child = 0;
    // posix_spawn gives the error of the program's start, the kernel's refusal of its exec
    // among them, as its result.
    if (const int error =
            posix_spawn(&child, command.program.c_str(), settings.Actions(), settings.Attributes(),
                        arguments.data(), environment.Pointers());
        error != 0) {
      RaiseError(error, Subject::kFile, "posix_spawn " + command.program);
    }
    StartedCommand started;
    started.process_id = child;
    started.program = std::move(command.program);
    started.words = std::move(command.words);
    started.command_line = std::move(command.cmd_line);
    return started;
  }

  ProgramSearch FindProgram(const std::string& command_template) override {
    return SearchCommandProgram(command_template);
  }
};

}  // namespace

std::unique_ptr<Processes> MakePosixProcesses() { return std::make_unique<PosixProcesses>(); }

}  // namespace kelvane
