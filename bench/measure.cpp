// The one measuring routine of the trigger benchmark, and the idle counts.
#include "bench/measure.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "bench/bench_save.h"

namespace kelvane {
namespace {

// One trigger as the driver asked for it: when, and the last word of the stamp that answers
// it (a monitor's command gets the save's name and the turn; the others, one word).
struct Trigger {
  int64_t asked_ns = 0;
  std::string word;
  pid_t started = -1;  // the command, when the driver started it itself
};

size_t WordsOfAStart(const Contender& contender) {
  return contender.row.start == Start::kMonitor ? 2 : 1;
}

// The monitors watch one save whose times lie ahead of the clock, a second apart, so that the
// driver never waits for whole seconds. Under Wine a cycle takes longer than the two seconds
// it adds, and a time that fell behind the clock would not be found by the search that
// follows a command.
class SaveTimes {
 public:
  int64_t Next() {
    modified_ = std::max(modified_ + 1, CoarseSeconds() + 2);
    return modified_;
  }

 private:
  int64_t modified_ = CoarseSeconds() + 1;
};

// A monitor has noted the save once its caption names it. The caption changes just before
// the save's time is noted: a write in between would be noted rather than read, so a short
// pause follows.
bool AwaitNoted(GameRun& run, const Contender& contender, size_t captions_from) {
  const std::string found = std::string("Kelvane - ") + kWatchedSave;
  const bool noted = run.WaitFor([&] { return run.CountCaptions(found, captions_from) > 0; },
                                 contender.TimeoutMs());
  run.Pause(contender.SettleMs());
  return noted;
}

// Asks for the k-th command: a monitor's command turn written over the watched save, a new
// save name for the watchers, the command started by the driver for the floor (timed from
// just before the call, as a watcher that has seen the write would).
Trigger Ask(GameRun& run, const Contender& contender, int k, SaveTimes& times) {
  switch (contender.row.start) {
    case Start::kMonitor: {
      const int turn = kFirstCommandTurn + k;
      return {run.WriteSave(kWatchedSave, static_cast<int16_t>(turn), times.Next()),
              std::to_string(turn)};
    }
    case Start::kShellLoop:
    case Start::kWatcher: {
      const std::string name = PoolName(k);
      return {run.WriteSave(name, kNoCommandTurn, CoarseSeconds()), name};
    }
    case Start::kDriver:
      break;
  }
  std::string program = contender.command;
  std::string number = std::to_string(k);
  std::string stamp_file = "KELVANE_STAMP=" + run.StampFile();
  char* arguments[] = {program.data(), number.data(), nullptr};
  char* environment[] = {stamp_file.data(), nullptr};
  Trigger trigger{RealTimeNs(), number};
  if (posix_spawn(&trigger.started, program.c_str(), nullptr, nullptr, arguments, environment) !=
      0) {
    throw std::runtime_error("can't start " + program);
  }
  return trigger;
}

// The stamp at or after `from` that answers the trigger, or nullptr.
const Stamp* Answer(const GameRun& run, const Contender& contender, size_t from,
                    const Trigger& trigger) {
  const std::vector<Stamp>& stamps = run.Stamps();
  for (size_t i = from; i < stamps.size(); ++i) {
    const std::vector<std::string>& words = stamps[i].arguments;
    if (words.size() == WordsOfAStart(contender) && words.back() == trigger.word) {
      return &stamps[i];
    }
  }
  return nullptr;
}

// Tells on standard error which trigger started nothing, and what the contender showed
// since, for whoever looks into a lost trigger.
void ReportLost(GameRun& run, const Contender& contender, const Trigger& trigger,
                size_t captions_from) {
  run.Drain();
  std::string captions;
  for (size_t i = captions_from; i < run.Captions().size(); ++i) {
    captions += " [" + run.Captions()[i] + "]";
  }
  std::fprintf(stderr, "%s: lost %s; captions since the trigger:%s\n", contender.row.label,
               trigger.word.c_str(), captions.empty() ? " none" : captions.c_str());
}

// Measures `triggers` triggers in a started run. A monitor watches one save: a write of a
// turn without a command is read and starts nothing; the next write, of a command turn,
// starts the stamp; the search that follows finds the same save again (its time is ahead of
// the clock) and only notes it, which is where the next cycle begins.
void MeasureTriggers(GameRun& run, const Contender& contender, int triggers,
                     LatencyResult& result) {
  const bool monitor = contender.row.start == Start::kMonitor;
  SaveTimes times;
  if (monitor) {
    const size_t captions_from = run.Captions().size();
    run.WriteSave(kWatchedSave, kNoCommandTurn, times.Next());
    if (!AwaitNoted(run, contender, captions_from))
      throw std::runtime_error("the first save was not found");
  }
  for (int k = 0; k < triggers; ++k) {
    if (monitor) {
      const int reads = run.ReadsOf(kWatchedSave);
      run.WriteSave(kWatchedSave, kNoCommandTurn, times.Next());
      if (!run.WaitFor([&] { return run.ReadsOf(kWatchedSave) > reads; }, 1000)) ++result.unread;
    }
    run.Drain();
    const size_t captions_from = run.Captions().size();
    const size_t stamps_from = run.Stamps().size();
    const Trigger trigger = Ask(run, contender, k, times);
    ++result.triggers;
    const auto answer = [&] { return Answer(run, contender, stamps_from, trigger); };
    if (run.WaitFor([&] { return answer() != nullptr; }, contender.TimeoutMs(), true)) {
      result.latencies_ms.push_back(static_cast<double>(answer()->start_ns - trigger.asked_ns) /
                                    1e6);
      // The floor's command is given no save.
      if (trigger.started < 0 && answer()->named_bytes != static_cast<int64_t>(kBenchSaveBytes)) {
        ++result.cut;
      }
    } else {
      ++result.lost;
      ReportLost(run, contender, trigger, captions_from);
    }
    if (trigger.started >= 0) waitpid(trigger.started, nullptr, 0);
    if (monitor) AwaitNoted(run, contender, captions_from);
  }
}

// Counts, once every start has had time to arrive, the starts beyond one per trigger.
void CountStarts(GameRun& run, const Contender& contender, LatencyResult& result) {
  run.Pause(1000);
  std::map<std::string, int> starts;
  for (const Stamp& stamp : run.Stamps()) {
    if (stamp.arguments.size() != WordsOfAStart(contender)) {
      ++result.unexpected;
      continue;
    }
    ++starts[stamp.arguments.back()];
  }
  for (const auto& [word, count] : starts) result.duplicates += count - 1;
  result.late = static_cast<int>(starts.size()) - (result.triggers - result.lost);
}

IdleResult IdleFigures(const std::string& state, const std::vector<pid_t>& pids,
                       const Snapshot& before, const Snapshot& after, double seconds) {
  IdleResult idle{true, state, seconds, Spent(before, after), ""};
  // With several processes, each one's wake-ups are named, so that the busy one shows.
  for (pid_t pid : pids) {
    const std::string name = CommandName(pid);
    if (name.empty()) continue;
    idle.processes += (idle.processes.empty() ? "" : ", ") + name;
    if (pids.size() > 1) {
      const ProcessCounters one = Spent(before, after, pid);
      char rate[32];
      std::snprintf(rate, sizeof rate, " %.1f/s",
                    static_cast<double>(one.voluntary + one.involuntary) / seconds);
      idle.processes += rate;
    }
  }
  return idle;
}

// Fills the game folder with `others` files of long ago, every tenth of them an autosave.
// They are short, since only their names are listed.
void Crowd(GameRun& run, int others) {
  constexpr int64_t kLongAgo = 1000000000;  // 2001
  for (int i = 0; i < others; ++i) {
    run.WriteFile(i % 10 == 0 ? PoolName(i / 10) : "scenario_file_" + std::to_string(i) + ".dat",
                  SaveWithTurn(kNoCommandTurn), kLongAgo);
  }
}

// Wine's server and services, which the program needs and which serve it. The save writer,
// idle too, is the game's stand-in, not Wine's.
std::vector<pid_t> WineStack(const GameRun& run, const Contender& contender,
                             const std::vector<pid_t>& own) {
  std::vector<pid_t> stack;
  const std::vector<pid_t>& started = run.Started();
  for (const auto& [pid, name] : ProcessesWithEnvironment("WINEPREFIX=" + contender.wine_prefix)) {
    if (std::find(own.begin(), own.end(), pid) == own.end() &&
        std::find(started.begin(), started.end(), pid) == started.end()) {
      stack.push_back(pid);
    }
  }
  return stack;
}

}  // namespace

void LatencyResult::Add(const LatencyResult& part) {
  triggers += part.triggers;
  lost += part.lost;
  late += part.late;
  duplicates += part.duplicates;
  unexpected += part.unexpected;
  unread += part.unread;
  cut += part.cut;
  latencies_ms.insert(latencies_ms.end(), part.latencies_ms.begin(), part.latencies_ms.end());
  if (load_before.empty()) load_before = part.load_before;
  if (!part.load_after.empty()) load_after = part.load_after;
  if (failure.empty()) failure = part.failure;
}

LatencyResult MeasureLatency(const Contender& contender, int triggers) {
  LatencyResult result;
  GameRun run;
  try {
    StartContender(run, contender, triggers);
    result.load_before = LoadAverage();
    MeasureTriggers(run, contender, triggers, result);
    CountStarts(run, contender, result);
    result.load_after = LoadAverage();
  } catch (const std::exception& error) {
    result.failure = error.what();
  }
  return result;
}

IdleResult MeasureIdle(const Contender& contender, int idle_seconds, int warm_up, int crowd,
                       std::optional<IdleResult>* wine_stack) {
  GameRun run;
  std::vector<pid_t> pids;
  try {
    Crowd(run, crowd);
    pids = StartContender(run, contender, std::max(warm_up, 1));
    if (warm_up > 0) {
      LatencyResult ignored;
      MeasureTriggers(run, contender, warm_up, ignored);
    }
    // The last commands end, and the contender settles, before its processes are listed.
    run.Pause(1000);
  } catch (const std::exception& error) {
    IdleResult failed;
    failed.state = std::string("failed: ") + error.what();
    return failed;
  }
  if (contender.row.start == Start::kShellLoop) pids = ProcessTree(run.Started()[0]);
  const std::vector<pid_t> stack =
      contender.UnderWine() ? WineStack(run, contender, pids) : std::vector<pid_t>{};
  std::string state = contender.row.start != Start::kMonitor ? "watching the folder"
                      : warm_up > 0                          ? "watching a noted save"
                                                             : "searching, no new save";
  if (crowd > 0) state += ", " + std::to_string(crowd) + " other files in the folder";

  run.Drain();
  const Snapshot before = TakeSnapshot(pids);
  const Snapshot stack_before = TakeSnapshot(stack);
  const int64_t start = RealTimeNs();
  // The driver sleeps meanwhile, reading only what the contender may print.
  run.Pause(idle_seconds * 1000);
  const Snapshot after = TakeSnapshot(pids);
  const Snapshot stack_after = TakeSnapshot(stack);
  const double elapsed = static_cast<double>(RealTimeNs() - start) / 1e9;
  if (wine_stack != nullptr && !stack.empty()) {
    *wine_stack = IdleFigures("serving it", stack, stack_before, stack_after, elapsed);
  }
  return IdleFigures(state, pids, before, after, elapsed);
}

}  // namespace kelvane
