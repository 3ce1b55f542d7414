// Starting the benchmark's programs with posix_spawn and ending their process groups.
#include "bench/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

// The process's own environment, which EnvironmentWith copies from.
extern char** environ;

namespace kelvane {
namespace {

// The name of an environment entry ("NAME=value").
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Each stream either takes a descriptor or opens /dev/null.
void AddStream(posix_spawn_file_actions_t& actions, int fd, int stream, int null_mode) {
  // A descriptor of zero or more is duplicated onto the stream. A negative one has the child open
  // /dev/null instead, read-only for input and write-only for output.
  if (fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, fd, stream);
  } else {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", null_mode, 0);
  }
}

// The pointers point into `texts`, so those strings must outlive the spawn. The trailing null ends
// the list, as posix_spawn expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// WNOHANG returns 0 while the child still runs. Once it has ended, the call reaps it and returns
// its pid, so the answer is false.
bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset) {
  std::vector<std::string> environment;
  // Entries named in `set` or `unset` are dropped, and then `set` is appended. For example, with
  // A=1 and B=3 and a set of {"A=2"}, the result is B=3, A=2.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = NameOf(*entry);
    const bool replaced = std::any_of(set.begin(), set.end(),
                                      [&](const std::string& s) { return NameOf(s) == name; });
    if (!replaced && std::find(unset.begin(), unset.end(), name) == unset.end()) {
      environment.emplace_back(*entry);
    }
  }
  environment.insert(environment.end(), set.begin(), set.end());
  return environment;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& folder, Streams streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  AddStream(actions, streams.input, 0, O_RDONLY);
  AddStream(actions, streams.output, 1, O_WRONLY);
  AddStream(actions, streams.error, 2, O_WRONLY);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 puts the child in a new group whose id is its pid, which EndGroups signals as
  // a whole through -pid.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  // Copies give the pointers writable storage that lives until posix_spawnp returns.
  std::vector<std::string> words = argv;
  std::vector<std::string> entries = environment;
  const std::vector<char*> arguments = Pointers(words);
  const std::vector<char*> environment_pointers = Pointers(entries);
  pid_t pid = -1;
  // The p variant searches PATH for argv[0]. It returns an error number rather than setting errno,
  // hence strerror(error).
  const int error = posix_spawnp(&pid, arguments[0], &actions, &attributes, arguments.data(),
                                 environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("can't start " + argv[0] + ": " + strerror(error));
  return pid;
}

void EndGroups(const std::vector<pid_t>& leaders) {
  // Every group gets SIGTERM first. One shared two-second deadline then covers all the leaders,
  // polled every 10 ms.
  for (pid_t pid : leaders) kill(-pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (pid_t pid : leaders) {
    while (Alive(pid) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Alive(pid)) {
      // A group whose leader outlives the deadline is killed, and the leader is reaped so that it
      // leaves no zombie.
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

Pipe MakePipe() {
  int fds[2];
  // Both ends close on exec, so a spawned program gets an end only through AddStream's dup2. The
  // read end comes first.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {fds[0], fds[1]};
}

}  // namespace kelvane
