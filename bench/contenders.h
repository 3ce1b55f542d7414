// The contenders of the trigger benchmark and what is measured of each: the trigger latency
// from the end of a save's write to the first instruction of the started command, and the
// cost of waiting while nothing happens.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/game_run.h"
#include "bench/process_stats.h"

namespace kelvane {

// A watch-and-run program as the benchmark starts it.
struct Contender {
  enum class Kind {
    kMonitor,      // Kelvane or a variant of it: a settings file, a save noted, then triggers
    kInotifywait,  // inotifywait piped into a shell loop: every closed write runs the command
    kBareWatcher,  // a watcher and a start alone (Linux: inotify and posix_spawn; Windows: a
                   // change notification, the writer's close, CreateProcess): every write runs
                   // the command
    kDirect,       // no watcher: the driver starts the command itself, the floor of the rest
  };
  std::string label;
  std::string key;  // its name for --only and for the files of its samples
  Kind kind = Kind::kMonitor;
  std::string program;  // the executable to copy into the game folder (or inotifywait's path)
  std::string stamp;    // the stand-in command's executable (stamp.exe: started through Wine)
  // Under Wine: the loader, and the writer of the saves (save_writer.exe), since Wine shows
  // a watcher only a Windows writer's handles; a monitor's caption is read from its X window.
  std::string wine_loader;
  std::string save_writer;
  // The prefix, under Wine or for a native monitor's Windows command.
  std::string wine_prefix;
  bool idle_rows = true;  // false: its idle cost is another row's
  int timeout_ms = 5000;  // how long a trigger may take before it counts as lost
  int settle_ms = 20;     // the pause after a monitor shows that it found the save
};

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
  std::optional<IdleResult> wine_stack;  // Wine's own processes, beside kelvane.exe
};

// Starts the contender in a new game folder and measures `saves` triggering writes (each
// after a write whose turn has no command, for the monitors).
LatencyResult MeasureLatency(const Contender& contender, int saves);

// Adds the figures of a part of the triggers to those of the whole.
void AddUp(LatencyResult& total, const LatencyResult& part);

// True for the contenders that Wine runs.
bool UnderWine(const Contender& contender);

// Starts the contender in a new game folder that holds `crowd` other files of long ago
// (every tenth an autosave), gives it `warm_up` triggering writes (a monitor then watches a
// noted save; without any it is still searching), then counts what it spends in
// `idle_seconds` with nothing happening. For kelvane.exe, Wine's own processes are counted
// into `wine_stack` as well.
IdleResult MeasureIdle(const Contender& contender, int idle_seconds, int warm_up, int crowd = 0,
                       std::optional<IdleResult>* wine_stack = nullptr);

}  // namespace kelvane
