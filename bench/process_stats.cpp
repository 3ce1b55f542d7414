// Reading the kernel's process counters from /proc.
#include "bench/process_stats.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace kelvane {
namespace {

// Reads the file in binary, so NULs as in environ are kept; a file that cannot be opened, such as
// one of a process that has ended, gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The numeric entries of a /proc folder.
std::vector<pid_t> NumericEntries(const std::string& folder) {
  std::vector<pid_t> ids;
  if (DIR* directory = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      char* end = nullptr;
      // Only names that are all digits are kept: "1234" ends parsing at its terminator, while ".",
      // ".." and "self" parse nothing or stop early and are skipped.
      const long id = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0') ids.push_back(static_cast<pid_t>(id));
    }
    closedir(directory);
  }
  return ids;
}

// The value of a "Name:   value" line of a status file, or 0.
uint64_t StatusValue(const std::string& status, const std::string& name) {
  // The leading newline anchors the name at a line's start, so "voluntary_ctxt_switches" is not
  // found inside "nonvoluntary_ctxt_switches".
  const size_t at = status.find("\n" + name + ":");
  if (at == std::string::npos) return 0;
  // Skips the newline and the colon; strtoull passes over the tabs and stops at the unit, so
  // "VmHWM:\t  5120 kB" gives 5120.
  return std::strtoull(status.c_str() + at + name.size() + 2, nullptr, 10);
}

// The fields of /proc/PID/stat after the command name, which may hold blanks and brackets.
std::vector<std::string> StatFields(pid_t pid) {
  const std::string text = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  // The last ')' ends the command name, since the name itself may hold brackets; an unreadable
  // file gives no fields.
  const size_t close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream in(text.substr(close + 1));
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

Snapshot TakeSnapshot(const std::vector<pid_t>& pids) {
  Snapshot snapshot;
  // utime and stime are counted in clock ticks, which this turns into seconds.
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (pid_t pid : pids) {
    const std::string base = "/proc/" + std::to_string(pid);
    // After the name: state (index 0), ppid (1), ..., utime (11), stime (12).
    const std::vector<std::string> fields = StatFields(pid);
    // A process that has ended or cannot be read is left out, so later lookups find no entry for
    // it.
    if (fields.size() < 13) continue;
    snapshot.cpu_seconds[pid] =
        (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) /
        ticks;
    snapshot.peak_rss_kb[pid] = StatusValue(ReadWhole(base + "/status"), "VmHWM");
    // The switch counts and the time on a CPU are kept per thread.
    for (pid_t task : NumericEntries(base + "/task")) {
      const std::string task_base = base + "/task/" + std::to_string(task);
      const std::string status = ReadWhole(task_base + "/status");
      Snapshot::Thread& thread = snapshot.threads[{pid, task}];
      thread.voluntary = StatusValue(status, "voluntary_ctxt_switches");
      thread.involuntary = StatusValue(status, "nonvoluntary_ctxt_switches");
      // The first number of schedstat is the thread's time on a CPU in nanoseconds.
      thread.on_cpu_ns = std::strtoull(ReadWhole(task_base + "/schedstat").c_str(), nullptr, 10);
    }
  }
  return snapshot;
}

ProcessCounters Spent(const Snapshot& before, const Snapshot& after) {
  ProcessCounters spent;
  // Only processes present in the later snapshot are summed; one that ended in between adds
  // nothing.
  for (const auto& [pid, seconds] : after.cpu_seconds) {
    const ProcessCounters one = Spent(before, after, pid);
    spent.cpu_seconds += one.cpu_seconds;
    spent.on_cpu_ns += one.on_cpu_ns;
    spent.voluntary += one.voluntary;
    spent.involuntary += one.involuntary;
    spent.peak_rss_kb += one.peak_rss_kb;
  }
  return spent;
}

ProcessCounters Spent(const Snapshot& before, const Snapshot& after, pid_t pid) {
  ProcessCounters spent;
  const auto seconds = after.cpu_seconds.find(pid);
  if (seconds == after.cpu_seconds.end()) return spent;
  const auto earlier = before.cpu_seconds.find(pid);
  // A process absent from the earlier snapshot counts from zero.
  spent.cpu_seconds = seconds->second - (earlier == before.cpu_seconds.end() ? 0 : earlier->second);
  // The peak comes from the later snapshot alone and is not a difference.
  spent.peak_rss_kb = after.peak_rss_kb.at(pid);
  // Threads are keyed by (pid, thread id) in an ordered map, so lower_bound on thread 0 lands on
  // this process's first thread, and the loop stops at the next pid.
  const auto first = after.threads.lower_bound({pid, 0});
  for (auto it = first; it != after.threads.end() && it->first.first == pid; ++it) {
    const auto start = before.threads.find(it->first);
    const Snapshot::Thread zero;
    const Snapshot::Thread& from = start == before.threads.end() ? zero : start->second;
    spent.on_cpu_ns += it->second.on_cpu_ns - from.on_cpu_ns;
    spent.voluntary += it->second.voluntary - from.voluntary;
    spent.involuntary += it->second.involuntary - from.involuntary;
  }
  return spent;
}

std::vector<pid_t> ProcessTree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (pid_t pid : NumericEntries("/proc")) {
    const std::vector<std::string> fields = StatFields(pid);
    // After the name, index 1 is the parent's id.
    if (fields.size() > 1) children.emplace(std::atoi(fields[1].c_str()), pid);
  }
  std::vector<pid_t> tree;
  // Signal 0 only checks that the root exists. The list grows while it is walked, breadth first,
  // so an index is used rather than iterators that push_back would invalidate.
  if (kill(root, 0) == 0) tree.push_back(root);
  for (size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

std::vector<std::pair<pid_t, std::string>> ProcessesWithEnvironment(const std::string& entry) {
  std::vector<std::pair<pid_t, std::string>> found;
  for (pid_t pid : NumericEntries("/proc")) {
    const std::string environment = ReadWhole("/proc/" + std::to_string(pid) + "/environ");
    // Entries are separated by NULs; one is looked for whole.
    const std::string wanted = std::string(1, '\0') + entry + std::string(1, '\0');
    // The prepended NUL lets the first entry match too; an environ that cannot be read is empty
    // and never matches.
    if ((std::string(1, '\0') + environment).find(wanted) != std::string::npos) {
      found.emplace_back(pid, CommandName(pid));
    }
  }
  return found;
}

std::string CommandName(pid_t pid) {
  std::string name = ReadWhole("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string LoadAverage() {
  std::istringstream in(ReadWhole("/proc/loadavg"));
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace kelvane
