// Starting the benchmark's programs, each in a process group of its own, and ending them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvane {

// Where a started program's standard streams go: a descriptor, or -1 for /dev/null.
struct Streams {
  int input = -1;
  int output = -1;
  int error = -1;
};

// The driver's environment less the names in `unset` and the names that `set` gives, plus
// `set` ("NAME=value").
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset = {});

// Starts `argv` (looked up in PATH) in `folder`, in a process group of its own, with exactly
// `environment`. Returns its process id; throws when it can't start.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& folder, Streams streams);

// Ends each process group: SIGTERM to all, SIGKILL to what is left after two seconds.
void EndGroups(const std::vector<pid_t>& leaders);

// A pipe's two ends, both closed on exec; throws when the system has none to give.
struct Pipe {
  int read = -1;
  int write = -1;
};
Pipe MakePipe();

}  // namespace kelvane
