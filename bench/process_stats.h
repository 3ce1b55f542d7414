// What the kernel counts for running processes (CPU time, context switches, peak memory),
// read from /proc, and how to find a program's processes there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvane {

// Counters of one process or a group, all threads together.
struct ProcessCounters {
  double cpu_seconds = 0;    // user and system time (/proc/PID/stat), in clock ticks
  uint64_t on_cpu_ns = 0;    // time on a CPU (/proc/PID/task/*/schedstat), nanoseconds
  uint64_t voluntary = 0;    // context switches the threads asked for (they waited)
  uint64_t involuntary = 0;  // context switches the scheduler forced
  uint64_t peak_rss_kb = 0;  // VmHWM: the largest resident set the process has had
};

// The counters of some processes at one moment, kept per thread, since threads come and go.
struct Snapshot {
  struct Thread {
    uint64_t on_cpu_ns = 0;
    uint64_t voluntary = 0;
    uint64_t involuntary = 0;
  };
  std::map<pid_t, double> cpu_seconds;                // per process, ended threads included
  std::map<pid_t, uint64_t> peak_rss_kb;              // per process
  std::map<std::pair<pid_t, pid_t>, Thread> threads;  // per process and thread
};

Snapshot TakeSnapshot(const std::vector<pid_t>& pids);

// What the processes spent between two snapshots: a thread that began in between counts
// from zero, one that ended in between is left out. The peak resident set is the later
// snapshot's, summed over the processes, which is an upper bound of the group's peak.
ProcessCounters Spent(const Snapshot& before, const Snapshot& after);
// The same for one of the processes alone.
ProcessCounters Spent(const Snapshot& before, const Snapshot& after, pid_t pid);

// The process and all of its descendants that are alive now.
std::vector<pid_t> ProcessTree(pid_t root);

// The processes whose environment holds exactly this entry ("NAME=value"), with their
// command names (/proc/PID/comm) beside.
std::vector<std::pair<pid_t, std::string>> ProcessesWithEnvironment(const std::string& entry);

// The command name of a process, or the empty text.
std::string CommandName(pid_t pid);

// The system's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string LoadAverage();

}  // namespace kelvane
