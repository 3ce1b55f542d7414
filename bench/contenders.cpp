// Running each contender of the trigger benchmark in its game folder and measuring it.
#include "bench/contenders.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "bench/bench_save.h"
#include "tests/support/shell.h"
#include "tests/support/window_search.h"

namespace kelvane {
namespace {

// Turns: every command turn starts the stamp with its own number, so each start names the
// write that asked for it; the other turn has no command.
constexpr int kFirstCommandTurn = 1000;
constexpr int16_t kNoCommandTurn = 7;
constexpr char kWatchedSave[] = "ab_auto.sav";

// The peers that watch the folder and run the command for every closed write.
bool RunsEveryWrite(const Contender& contender) {
  return contender.kind == Contender::Kind::kInotifywait ||
         contender.kind == Contender::Kind::kBareWatcher;
}

// The stand-in command's name in the game folder, where a monitor finds it.
std::string StampName(const Contender& contender) {
  return std::filesystem::path(contender.stamp).filename().string();
}

std::string SettingsFor(const Contender& contender, int saves) {
  const std::string stamp = StampName(contender);
  std::string text =
      "; the benchmark's turns: each starts the stamp with its number\r\n[Turns]\r\n";
  for (int k = 0; k < saves; ++k) {
    const std::string turn = std::to_string(kFirstCommandTurn + k);
    text += turn + "=" + stamp + " $AUTOSAVE " + turn + "\r\n";
  }
  return text;
}

// A save name of the pool: two characters and "_auto.sav", a new one for each index.
std::string PoolName(int index) {
  static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kCount = sizeof kCharacters - 1;
  return std::string{kCharacters[(index / kCount) % kCount], kCharacters[index % kCount]} +
         "_auto.sav";
}

// The first stamp at or after `from` whose arguments satisfy the test, or nullptr.
template <typename Test>
const Stamp* FindStamp(const GameRun& run, size_t from, Test test) {
  const std::vector<Stamp>& stamps = run.Stamps();
  for (size_t i = from; i < stamps.size(); ++i) {
    if (test(stamps[i].arguments)) return &stamps[i];
  }
  return nullptr;
}

// Starts the contender in the run's folder; returns the process ids to measure, or throws.
std::vector<pid_t> StartContender(GameRun& run, const Contender& contender, int saves) {
  const std::string stamp_file = "KELVANE_STAMP=" + run.StampFile();
  if (contender.kind == Contender::Kind::kDirect) return {};
  const bool wine = UnderWine(contender);
  std::vector<std::string> wine_environment;
  if (!contender.wine_prefix.empty()) {
    wine_environment = {"WINEPREFIX=" + contender.wine_prefix, "WINEDEBUG=-all"};
  }
  if (!contender.save_writer.empty()) {
    run.StartSaveWriter({contender.wine_loader, contender.save_writer}, wine_environment);
  }
  if (wine && RunsEveryWrite(contender)) {
    std::vector<std::string> set = wine_environment;
    set.push_back(stamp_file);
    const pid_t pid = run.Start(
        {contender.wine_loader, contender.program, run.Folder(), contender.stamp}, set, {});
    if (!run.WaitFor([&] { return run.CountCaptions("Watches established.") > 0; }, 120000)) {
      throw std::runtime_error(contender.label + " did not establish its watch");
    }
    return {pid};
  }
  if (RunsEveryWrite(contender)) {
    const bool shell_loop = contender.kind == Contender::Kind::kInotifywait;
    // The shell loop a Linux user would write, or the bare watcher; each runs the command for
    // every closed write, and tells on standard error when its watch is set.
    const pid_t pid =
        shell_loop
            ? run.Start({"bash", "-c",
                         "\"$1\" -m -e close_write --format %f \"$2\" | while read f; do \"$3\" "
                         "\"$f\"; done",
                         "bench", contender.program, run.Folder(), contender.stamp},
                        {stamp_file}, {"DISPLAY"})
            : run.Start({contender.program, run.Folder(), contender.stamp}, {stamp_file},
                        {"DISPLAY"});
    if (!run.WaitFor([&] { return run.CountCaptions("Watches established.") > 0; }, 10000)) {
      throw std::runtime_error(contender.label + " did not establish its watch");
    }
    return shell_loop ? ProcessTree(pid) : std::vector<pid_t>{pid};
  }
  const std::string program = wine ? "kelvane.exe" : "kelvane";
  run.CopyIn(contender.program, program);
  run.CopyIn(contender.stamp, StampName(contender));
  run.WriteFile("kelvane.ini", SettingsFor(contender, saves));
  std::vector<std::string> set = wine_environment;
  set.push_back(stamp_file);
  pid_t pid;
  if (wine) {
    // The window of the run before may still be closing: its caption must not be taken for
    // this run's.
    for (int tries = 0; tries < 100 && !Shell(WindowPresenceCommand("^Kelvane")).empty(); ++tries) {
      run.WaitFor([] { return false; }, 100);
    }
    pid = run.Start({contender.wine_loader, program}, set, {});
    // Its caption is the X window's title; xprop reports each change of it.
    const std::string window = Shell(WindowSearchCommand("^Kelvane - ", 120));
    if (window.empty()) throw std::runtime_error("kelvane.exe showed no window");
    run.FollowCaptions({"stdbuf", "-oL", "xprop", "-spy", "-id", window, "_NET_WM_NAME"});
  } else {
    // Without a display the captions are lines on standard error.
    pid = run.Start({run.Folder() + "/" + program}, set, {"DISPLAY"});
  }
  if (!run.WaitFor([&] { return run.CountCaptions("Kelvane - Searching...") > 0; },
                   wine ? 120000 : 10000)) {
    throw std::runtime_error("the monitor did not begin its search");
  }
  return {pid};
}

// Tells on standard error which write started nothing, and what the contender showed
// since, for whoever looks into a lost trigger.
void ReportLost(GameRun& run, const Contender& contender, const std::string& what,
                size_t captions_from) {
  run.Drain();
  std::string captions;
  for (size_t i = captions_from; i < run.Captions().size(); ++i) {
    captions += " [" + run.Captions()[i] + "]";
  }
  std::fprintf(stderr, "%s: lost %s; captions since the write:%s\n", contender.label.c_str(),
               what.c_str(), captions.empty() ? " none" : captions.c_str());
}

// The monitor's cycle: it watches one save. A write of a turn without a command is read and
// starts nothing; the next write, of a command turn, starts the stamp. The search that
// follows finds the same save again (its time lies ahead of the clock, which spares the
// benchmark from waiting for whole seconds) and only notes it, which is where the next
// cycle begins.
void MeasureMonitor(GameRun& run, const Contender& contender, int saves, LatencyResult& result) {
  const std::string found = std::string("Kelvane - ") + kWatchedSave;
  // The caption changes just before the monitor notes the save's time: a write in between
  // would be noted rather than read. A short pause after the caption lets the note happen.
  const auto settle = [&] { run.WaitFor([] { return false; }, contender.settle_ms); };
  // Each write is a second later than the last and ahead of the clock; under Wine a cycle
  // takes longer than the two seconds it adds, and a time that fell behind the clock would
  // not be found by the search that follows a command.
  int64_t modified = CoarseSeconds() + 2;
  const auto next_time = [&] {
    modified = std::max(modified + 1, CoarseSeconds() + 2);
    return modified;
  };
  size_t mark = run.Captions().size();
  run.WriteSave(kWatchedSave, kNoCommandTurn, modified);
  if (!run.WaitFor([&] { return run.CountCaptions(found, mark) > 0; }, contender.timeout_ms)) {
    throw std::runtime_error("the first save was not found");
  }
  settle();
  for (int k = 0; k < saves; ++k) {
    const int reads = run.ReadsOf(kWatchedSave);
    run.WriteSave(kWatchedSave, kNoCommandTurn, next_time());
    if (!run.WaitFor([&] { return run.ReadsOf(kWatchedSave) > reads; }, 1000)) ++result.unread;

    const std::string turn = std::to_string(kFirstCommandTurn + k);
    const auto is_this_turn = [&](const std::vector<std::string>& arguments) {
      return arguments.size() == 2 && arguments[1] == turn;
    };
    run.Drain();
    mark = run.Captions().size();
    const size_t stamps_before = run.Stamps().size();
    const int64_t written =
        run.WriteSave(kWatchedSave, static_cast<int16_t>(std::stoi(turn)), next_time());
    ++result.triggers;
    if (run.WaitFor([&] { return FindStamp(run, stamps_before, is_this_turn) != nullptr; },
                    contender.timeout_ms, true)) {
      const Stamp* stamp = FindStamp(run, stamps_before, is_this_turn);
      result.latencies_ms.push_back(static_cast<double>(stamp->start_ns - written) / 1e6);
      if (stamp->named_bytes != static_cast<int64_t>(kBenchSaveBytes)) ++result.cut;
    } else {
      ++result.lost;
      ReportLost(run, contender, "turn " + turn, mark);
    }
    run.WaitFor([&] { return run.CountCaptions(found, mark) > 0; }, contender.timeout_ms);
    settle();
  }
}

// The peers' cycle: a write of a new save name each time, each of which runs the command.
void MeasureEveryWrite(GameRun& run, const Contender& contender, int saves, LatencyResult& result) {
  for (int k = 0; k < saves; ++k) {
    const std::string name = PoolName(k);
    const size_t stamps_before = run.Stamps().size();
    const auto is_this_save = [&](const std::vector<std::string>& arguments) {
      return arguments.size() == 1 && arguments[0] == name;
    };
    const int64_t written = run.WriteSave(name, kNoCommandTurn, CoarseSeconds());
    ++result.triggers;
    if (run.WaitFor([&] { return FindStamp(run, stamps_before, is_this_save) != nullptr; },
                    contender.timeout_ms, true)) {
      const Stamp* stamp = FindStamp(run, stamps_before, is_this_save);
      result.latencies_ms.push_back(static_cast<double>(stamp->start_ns - written) / 1e6);
      if (stamp->named_bytes != static_cast<int64_t>(kBenchSaveBytes)) ++result.cut;
    } else {
      ++result.lost;
      ReportLost(run, contender, name, run.Captions().size());
    }
  }
}

// The floor: the driver starts the stamp itself with posix_spawn, measured from just before
// the call, as a watcher that has seen the write would.
void MeasureDirect(GameRun& run, const Contender& contender, int saves, LatencyResult& result) {
  std::string stamp_file = "KELVANE_STAMP=" + run.StampFile();
  for (int k = 0; k < saves; ++k) {
    std::string number = std::to_string(k);
    std::string program = contender.stamp;
    char* arguments[] = {program.data(), number.data(), nullptr};
    char* environment[] = {stamp_file.data(), nullptr};
    const size_t stamps_before = run.Stamps().size();
    const auto is_this_start = [&](const std::vector<std::string>& words) {
      return words.size() == 1 && words[0] == number;
    };
    ++result.triggers;
    pid_t pid = -1;
    const int64_t called = RealTimeNs();
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environment) != 0) {
      throw std::runtime_error("can't start " + program);
    }
    if (run.WaitFor([&] { return FindStamp(run, stamps_before, is_this_start) != nullptr; },
                    contender.timeout_ms, true)) {
      const Stamp* stamp = FindStamp(run, stamps_before, is_this_start);
      result.latencies_ms.push_back(static_cast<double>(stamp->start_ns - called) / 1e6);
    } else {
      ++result.lost;
    }
    waitpid(pid, nullptr, 0);
  }
}

// Counts, once every start has had time to arrive, the starts beyond one per write.
void CountStarts(GameRun& run, const Contender& contender, LatencyResult& result) {
  run.WaitFor([] { return false; }, 1000);
  std::map<std::string, int> starts;
  for (const Stamp& stamp : run.Stamps()) {
    const bool monitor = contender.kind == Contender::Kind::kMonitor;
    if (stamp.arguments.size() != (monitor ? 2u : 1u)) {
      ++result.unexpected;
      continue;
    }
    ++starts[stamp.arguments.back()];
  }
  int started = 0;
  for (const auto& [key, count] : starts) {
    ++started;
    result.duplicates += count - 1;
  }
  result.late = started - (result.triggers - result.lost);
}

IdleResult IdleFigures(const std::string& state, const std::vector<pid_t>& pids,
                       const Snapshot& before, const Snapshot& after, double seconds) {
  IdleResult idle;
  idle.ran = true;
  idle.state = state;
  idle.seconds = seconds;
  idle.spent = Spent(before, after);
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

// Waits with nothing happening and counts what the processes spent meanwhile; `also` are
// counted as well, on their own, into `also_spent`.
IdleResult WaitIdle(GameRun& run, const std::vector<pid_t>& pids, int seconds,
                    const std::string& state, const std::vector<pid_t>& also = {},
                    IdleResult* also_spent = nullptr) {
  run.Drain();
  const Snapshot before = TakeSnapshot(pids);
  const Snapshot also_before = TakeSnapshot(also);
  const int64_t start = RealTimeNs();
  // The driver sleeps meanwhile, reading only what the contender may print.
  run.WaitFor([] { return false; }, seconds * 1000);
  const Snapshot after = TakeSnapshot(pids);
  const Snapshot also_after = TakeSnapshot(also);
  const double elapsed = static_cast<double>(RealTimeNs() - start) / 1e9;
  if (also_spent != nullptr) {
    *also_spent = IdleFigures("serving it", also, also_before, also_after, elapsed);
  }
  return IdleFigures(state, pids, before, after, elapsed);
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

// Runs the contender's cycles in a started run; the figures go to `result`.
void Measure(GameRun& run, const Contender& contender, int saves, LatencyResult& result) {
  if (contender.kind == Contender::Kind::kMonitor) {
    MeasureMonitor(run, contender, saves, result);
  } else if (RunsEveryWrite(contender)) {
    MeasureEveryWrite(run, contender, saves, result);
  } else {
    MeasureDirect(run, contender, saves, result);
  }
}

}  // namespace

LatencyResult MeasureLatency(const Contender& contender, int saves) {
  LatencyResult result;
  GameRun run;
  try {
    StartContender(run, contender, saves);
    result.load_before = LoadAverage();
    Measure(run, contender, saves, result);
    CountStarts(run, contender, result);
    result.load_after = LoadAverage();
  } catch (const std::exception& error) {
    result.failure = error.what();
  }
  return result;
}

bool UnderWine(const Contender& contender) { return !contender.wine_loader.empty(); }

void AddUp(LatencyResult& total, const LatencyResult& part) {
  total.triggers += part.triggers;
  total.lost += part.lost;
  total.late += part.late;
  total.duplicates += part.duplicates;
  total.unexpected += part.unexpected;
  total.unread += part.unread;
  total.cut += part.cut;
  total.latencies_ms.insert(total.latencies_ms.end(), part.latencies_ms.begin(),
                            part.latencies_ms.end());
  if (total.load_before.empty()) total.load_before = part.load_before;
  if (!part.load_after.empty()) total.load_after = part.load_after;
  if (total.failure.empty()) total.failure = part.failure;
}

IdleResult MeasureIdle(const Contender& contender, int idle_seconds, int warm_up, int crowd,
                       std::optional<IdleResult>* wine_stack) {
  GameRun run;
  IdleResult idle;
  std::vector<pid_t> pids;
  try {
    Crowd(run, crowd);
    pids = StartContender(run, contender, std::max(warm_up, 1));
    if (warm_up > 0) {
      LatencyResult ignored;
      Measure(run, contender, warm_up, ignored);
    }
    // The last commands end, and the contender settles, before its processes are listed.
    run.WaitFor([] { return false; }, 1000);
  } catch (const std::exception& error) {
    idle.state = std::string("failed: ") + error.what();
    return idle;
  }
  if (contender.kind == Contender::Kind::kInotifywait) pids = ProcessTree(run.Started()[0]);
  std::vector<pid_t> stack;
  if (UnderWine(contender)) {
    // Wine's server and services, which the program needs and which serve it.
    // The save writer, idle too, is the game's stand-in, not Wine's.
    const std::vector<pid_t>& started = run.Started();
    for (const auto& [pid, name] :
         ProcessesWithEnvironment("WINEPREFIX=" + contender.wine_prefix)) {
      if (std::find(pids.begin(), pids.end(), pid) == pids.end() &&
          std::find(started.begin(), started.end(), pid) == started.end()) {
        stack.push_back(pid);
      }
    }
  }
  std::string state = RunsEveryWrite(contender) ? "watching the folder"
                      : warm_up > 0             ? "watching a noted save"
                                                : "searching, no new save";
  if (crowd > 0) state += ", " + std::to_string(crowd) + " other files in the folder";
  IdleResult stack_idle;
  idle = WaitIdle(run, pids, idle_seconds, state, stack, &stack_idle);
  if (wine_stack != nullptr && !stack.empty()) *wine_stack = stack_idle;
  return idle;
}

}  // namespace kelvane
