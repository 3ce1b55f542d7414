// What is measured of each contender: the trigger latency from the end of a save's write to
// the first instruction of the started command, and the cost of waiting while nothing
// happens.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/contenders.h"
#include "bench/process_stats.h"

namespace kelvane {

struct LatencyResult {
  std::string failure;  // why a run ended early, when one did
  int triggers = 0;     // writes that should start the command
  int lost = 0;         // of those, writes whose command did not start in time
  int late = 0;         // of the lost, commands that started after the time limit
  int duplicates = 0;   // extra starts of a command already started
  int unexpected = 0;   // starts that no write asked for
  int unread = 0;       // saves without a command that the monitor did not read
  int cut = 0;          // commands that found the save they were given not whole
  std::vector<double> latencies_ms;
  std::string load_before;
  std::string load_after;

  // Adds the figures of a part of the triggers.
  void Add(const LatencyResult& part);
};

struct IdleResult {
  bool ran = false;
  std::string state;  // what the contender waited in
  double seconds = 0;
  ProcessCounters spent;  // what was spent in that time; the peak RSS is VmHWM at the
                          // end, the peak of the whole run
  std::string processes;  // which processes were counted
};

// One contender's figures.
struct ContenderResult {
  Contender contender;
  LatencyResult latency;
  IdleResult idle;
  std::optional<IdleResult> wine_stack;  // Wine's own processes, beside a program under Wine
};

// Starts the contender in a new game folder and measures `triggers` triggering writes (each
// after a write whose turn has no command, for the monitors).
LatencyResult MeasureLatency(const Contender& contender, int triggers);

// Starts the contender in a new game folder that holds `crowd` other files of long ago
// (every tenth an autosave), gives it `warm_up` triggering writes (a monitor then watches a
// noted save; without any it is still searching), then counts what it spends in
// `idle_seconds` with nothing happening. Under Wine, Wine's own processes are counted into
// `wine_stack` as well.
IdleResult MeasureIdle(const Contender& contender, int idle_seconds, int warm_up, int crowd = 0,
                       std::optional<IdleResult>* wine_stack = nullptr);

}  // namespace kelvane
