// Processes on POSIX: commands split into words as a shell splits them and started with
// posix_spawn, detached and never waited for.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/posix/command_resolution.h"
#include "host/posix/services_posix.h"
#include "host/posix/signal_handler_posix.h"
#include "host/posix/system_error_posix.h"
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

// The spawn attributes and file actions of a started command, released on every path.
class SpawnSettings {
 public:
  SpawnSettings() {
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
    ok_ =
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                   POSIX_SPAWN_SETSIGMASK) == 0 &&
        posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
        posix_spawnattr_setsigmask(&attributes_, &no_signals) == 0 &&
        // Nothing to read from us; output goes where ours goes; none of our other
        // descriptors (the display, the watch, open files) leak into the command.
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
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
    SpawnSettings settings;
    // Preparing a start fails only for want of memory.
    if (!settings.Ok()) Raise(kOutOfMemory);
    pid_t child = 0;
    // posix_spawn gives the error of the program's start, the kernel's refusal of its exec
    // among them, as its result.
    if (const int error = posix_spawn(&child, command.program.c_str(), settings.Actions(),
                                      settings.Attributes(), arguments.data(), environ);
        error != 0) {
      RaiseError(error, Subject::kFile, "posix_spawn " + command.program);
    }
    StartedCommand started;
    started.process_id = child;
    started.program = std::move(command.program);
    started.words = std::move(command.words);
    return started;
  }

  ProgramSearch FindProgram(const std::string& command_template) override {
    return SearchCommandProgram(command_template);
  }
};

}  // namespace

std::unique_ptr<Processes> MakePosixProcesses() { return std::make_unique<PosixProcesses>(); }

}  // namespace kelvane
