// kelvane_trigger_bench: Kelvane's trigger latency and idle cost beside its peers, in one run.
//
// Usage: kelvane_trigger_bench --kelvane PATH --busy PATH --stamp PATH [--inotifywait PATH]
//            [--bare-watcher PATH] [--wine-stamp PATH --wine-prefix DIR [--wine-loader PATH]
//            [--wine-kelvane PATH] [--wine-bare-watcher PATH] [--wine-writer PATH]]
//            [--saves N] [--rounds R] [--idle-seconds S] [--only KEY,KEY...] [--samples DIR]
//
// The N triggering saves go in R rounds (default 200 in 4); in each round every contender
// starts afresh in a new temporary game folder and takes its share, one after the other (the
// two under Wine in turn first). Then each is started once more, given 10 triggers, and left
// idle for S seconds (30; 0 leaves the idle rows out). Contenders, by key:
//   ours         kelvane as built, without a display (captions on standard error)
//   busy         the same monitor polling without pause (kelvane_busy)
//   inotifywait  inotifywait -m -e close_write piped into a shell loop that runs the stamp
//   bare         the Linux bare watcher: inotify and posix_spawn alone
//   direct       no watcher: the driver starts the stamp itself, the floor of the others
//   ours-exe     kelvane as built, its command stamp.exe, which it starts through Wine
//   wine         kelvane.exe under Wine, on the X display that DISPLAY names (only with a
//                DISPLAY)
//   bare-win     the Windows bare watcher under Wine
//   wine-windowed, bare-win-windowed  the same two, their command stamp_windowed.exe (with
//                --wine-stamp-windowed)
// The contenders under Wine get their saves from save_writer.exe under the same Wine (with
// --wine-writer), since only a Windows writer's handles are seen there.
// Prints the figures as Markdown tables on standard output; progress goes to standard error.
// With --samples, each contender's latencies go to DIR/KEY.ms (milliseconds, one a line,
// sorted) and one line of figures each to DIR/summary.tsv, for the plots and the README.
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_save.h"
#include "bench/contenders.h"

namespace kelvane {
namespace {

struct Options {
  std::map<std::string, std::string> paths;
  int saves = 200;
  int idle_seconds = 30;
  int rounds = 4;
  std::string only;  // ",key,key," when only some contenders are to run
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  options.paths["--inotifywait"] = "inotifywait";
  options.paths["--wine-loader"] = "/usr/lib/wine/wine64";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--saves") {
      options.saves = std::atoi(value.c_str());
    } else if (name == "--rounds") {
      options.rounds = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--idle-seconds") {
      options.idle_seconds = std::atoi(value.c_str());
    } else if (name == "--only") {
      options.only = "," + value + ",";
    } else {
      // The contenders run in their own folders: a path given relative to here is made whole.
      options.paths[name] =
          value.find('/') == std::string::npos ? value : std::filesystem::absolute(value).string();
    }
  }
  for (const char* required : {"--kelvane", "--busy", "--stamp"}) {
    if (options.paths.count(required) == 0) {
      std::cerr << "kelvane_trigger_bench: " << required << " PATH is required\n";
      std::exit(2);
    }
  }
  return options;
}

// The nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return NAN;
  const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::string Fixed(double value, int digits) {
  if (std::isnan(value)) return "–";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

struct Summary {
  double p50 = NAN, p99 = NAN, max = NAN, min = NAN, mean = NAN;
  double core_percent = NAN, wakeups = NAN, peak_mb = NAN;
};

Summary Summarize(const ContenderResult& result) {
  Summary summary;
  std::vector<double> sorted = result.latency.latencies_ms;
  std::sort(sorted.begin(), sorted.end());
  if (!sorted.empty()) {
    summary.p50 = Percentile(sorted, 0.50);
    summary.p99 = Percentile(sorted, 0.99);
    summary.min = sorted.front();
    summary.max = sorted.back();
    double sum = 0;
    for (double value : sorted) sum += value;
    summary.mean = sum / static_cast<double>(sorted.size());
  }
  const IdleResult& idle = result.idle;
  if (idle.ran && idle.seconds > 0) {
    summary.core_percent = 100.0 * static_cast<double>(idle.spent.on_cpu_ns) / 1e9 / idle.seconds;
    summary.wakeups =
        static_cast<double>(idle.spent.voluntary + idle.spent.involuntary) / idle.seconds;
    summary.peak_mb = static_cast<double>(idle.spent.peak_rss_kb) / 1024.0;
  }
  return summary;
}

void PrintLatency(const std::vector<ContenderResult>& results, const Options& options,
                  bool realtime) {
  std::cout << "### Trigger latency\n\n"
            << "From the end of a save's write (CLOCK_REALTIME after close(); for the "
               "contenders under Wine, the precise system time, which is CLOCK_REALTIME, right "
               "after save_writer.exe's CloseHandle, since Wine shows a watcher only a Windows "
               "writer) to the first instruction of the started command's main(); "
            << options.saves << " triggering writes per contender, in " << options.rounds
            << " rounds in which the contenders take turns, each starting afresh. For the "
               "monitors each triggering write follows a write of a turn without a command, "
               "which must be read and start nothing; inotifywait runs the command for every "
               "write. The floor is the driver starting the command itself with posix_spawn (a "
               "Linux command; "
               "n/a for the Windows ones). "
            << (realtime ? "The driver ran at real-time priority (SCHED_FIFO 1), its children "
                           "at the normal one."
                         : "The driver ran at normal priority (real-time was refused), so a "
                           "sample can come out short when the driver waited for the CPU "
                           "between close() and its clock reading.")
            << " Every save is " << kBenchSaveBytes << " bytes, written in pieces of "
            << kWritePieceBytes
            << "; a cut save is a command that found its save shorter (the stamp takes the "
               "size of the save it is given). Percentiles are nearest-rank.\n\n"
            << "| contender | triggers | lost | late | duplicate | unexpected | cut saves | "
               "no-command saves not read | min ms | p50 ms | p99 ms | max ms | mean ms | p50 "
               "above the floor ms | load before → after |\n"
            << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  double floor = NAN;
  for (const ContenderResult& result : results) {
    if (result.contender.kind == Contender::Kind::kDirect) floor = Summarize(result).p50;
  }
  for (const ContenderResult& result : results) {
    const LatencyResult& l = result.latency;
    const Summary s = Summarize(result);
    const bool monitor = result.contender.kind == Contender::Kind::kMonitor;
    const bool direct = result.contender.kind == Contender::Kind::kDirect;
    std::cout << "| " << result.contender.label << " | " << l.triggers << " | " << l.lost << " | "
              << l.late << " | " << l.duplicates << " | " << l.unexpected << " | "
              << (direct ? std::string("n/a") : std::to_string(l.cut)) << " | "
              << (monitor ? std::to_string(l.unread) : std::string("n/a")) << " | "
              << Fixed(s.min, 3) << " | " << Fixed(s.p50, 3) << " | " << Fixed(s.p99, 3) << " | "
              << Fixed(s.max, 3) << " | " << Fixed(s.mean, 3) << " | "
              << (result.contender.wine_prefix.empty() ? Fixed(s.p50 - floor, 3) : "n/a") << " | "
              << l.load_before << " → " << l.load_after << " |\n";
  }
  for (const ContenderResult& result : results) {
    if (!result.latency.failure.empty()) {
      std::cout << "\n" << result.contender.label << " failed: " << result.latency.failure << "\n";
    }
  }
  std::cout << "\n";
}

void PrintIdleRow(const std::string& label, const IdleResult& idle) {
  if (!idle.ran) {
    std::cout << "| " << label << " | " << idle.state << " | – | – | – | – | – | – | – |\n";
    return;
  }
  const double core = 100.0 * static_cast<double>(idle.spent.on_cpu_ns) / 1e9 / idle.seconds;
  const double switches = static_cast<double>(idle.spent.voluntary + idle.spent.involuntary);
  std::cout << "| " << label << " | " << idle.state << " | " << Fixed(idle.seconds, 1) << " | "
            << Fixed(idle.spent.cpu_seconds, 2) << " | "
            << Fixed(static_cast<double>(idle.spent.on_cpu_ns) / 1e6, 2) << " | " << Fixed(core, 4)
            << " | " << Fixed(switches / idle.seconds, 2) << " ("
            << Fixed(static_cast<double>(idle.spent.voluntary) / idle.seconds, 2) << " + "
            << Fixed(static_cast<double>(idle.spent.involuntary) / idle.seconds, 2) << ") | "
            << Fixed(static_cast<double>(idle.spent.peak_rss_kb) / 1024.0, 2) << " | "
            << idle.processes << " |\n";
}

void PrintIdle(const std::vector<ContenderResult>& results,
               const std::vector<std::pair<std::string, IdleResult>>& extra) {
  std::cout << "### Idle cost\n\n"
            << "Nothing happens in the game folder. CPU: utime+stime (/proc/PID/stat, 10 ms "
               "ticks) and time on a CPU (schedstat, ns; the percentage comes from it). "
               "Wake-ups: voluntary + involuntary context switches per second, all threads. "
               "Peak RSS: VmHWM at the end; each contender was started afresh for this and, "
               "except the searching row, given 10 triggers first.\n\n"
            << "| contender | state | s | CPU s (utime+stime) | on-CPU ms | % of one core | "
               "wake-ups/s (vol + invol) | peak RSS MB | processes |\n"
            << "|---|---|---|---|---|---|---|---|---|\n";
  for (const auto& [label, idle] : extra) PrintIdleRow(label, idle);
  for (const ContenderResult& result : results) {
    if (result.contender.kind == Contender::Kind::kDirect || !result.contender.idle_rows) continue;
    PrintIdleRow(result.contender.label, result.idle);
    if (result.wine_stack) PrintIdleRow("(Wine's own processes)", *result.wine_stack);
  }
  std::cout << "\n";
}

std::string Ratio(double ours, double peer) {
  if (std::isnan(ours) || std::isnan(peer) || peer == 0) return "–";
  return Fixed(ours / peer, ours / peer < 0.01 ? 5 : 2);
}

const ContenderResult* Find(const std::vector<ContenderResult>& results, const std::string& key) {
  for (const ContenderResult& result : results) {
    if (result.contender.key == key) return &result;
  }
  return nullptr;
}

// kelvane.exe beside the least a Windows watcher that waits for the writer's close can do,
// both starting the same windowed command, and, told beside it, both starting the console
// command, which kelvane.exe starts in a console of its own and the peer in its own console.
void PrintWindowsGoal(const std::vector<ContenderResult>& results) {
  constexpr double kGoal = 1.3;
  const auto ratio = [&](const char* ours_key, const char* peer_key) -> std::string {
    const ContenderResult* ours = Find(results, ours_key);
    const ContenderResult* peer = Find(results, peer_key);
    if (ours == nullptr || peer == nullptr) return "";
    const double ours_p50 = Summarize(*ours).p50;
    const double peer_p50 = Summarize(*peer).p50;
    const bool met = !std::isnan(ours_p50) && !std::isnan(peer_p50) && ours_p50 <= kGoal * peer_p50;
    return std::string(met ? "met" : "NOT met") + " (" + Fixed(ours_p50, 3) + " ms / " +
           Fixed(peer_p50, 3) + " ms = " + Ratio(ours_p50, peer_p50) + "; cut saves " +
           std::to_string(ours->latency.cut) + " and " + std::to_string(peer->latency.cut) +
           ", goal 0 and 0)";
  };
  const std::string windowed = ratio("wine-windowed", "bare-win-windowed");
  const std::string console = ratio("wine", "bare-win");
  if (windowed.empty() && console.empty()) return;
  std::cout << "Goal for kelvane.exe under Wine: a median within " << Fixed(kGoal, 1)
            << " times the Windows bare watcher's.";
  if (!windowed.empty()) std::cout << " With a windowed command: " << windowed << ".";
  if (!console.empty()) {
    std::cout << " With the console command, which the bare watcher lets share its own console "
                 "where kelvane.exe, a windowed program, has Wine start a console for it: "
              << console << ".";
  }
  std::cout << "\n\n";
}

void PrintRatios(const std::vector<ContenderResult>& results) {
  const ContenderResult* ours = Find(results, "ours");
  if (ours == nullptr) return;
  const Summary o = Summarize(*ours);
  std::cout << "### Ratios ours / peer\n\n"
            << "Below 1: ours is faster or cheaper. The peers on Linux; kelvane.exe's goal "
               "beside its Windows peer follows.\n\n"
            << "| peer | p50 latency | p99 latency | CPU while idle | wake-ups/s | peak RSS |\n"
            << "|---|---|---|---|---|---|\n";
  for (const ContenderResult& result : results) {
    if (&result == ours || result.contender.kind == Contender::Kind::kDirect ||
        !result.contender.wine_prefix.empty()) {
      continue;
    }
    const Summary p = Summarize(result);
    std::cout << "| " << result.contender.label << " | " << Ratio(o.p50, p.p50) << " | "
              << Ratio(o.p99, p.p99) << " | " << Ratio(o.core_percent, p.core_percent) << " | "
              << Ratio(o.wakeups, p.wakeups) << " | " << Ratio(o.peak_mb, p.peak_mb) << " |\n";
  }
  std::cout << "\nGoals for ours while idle: below 0.1 % of one core: "
            << (o.core_percent < 0.1 ? "met" : "NOT met") << " (" << Fixed(o.core_percent, 4)
            << " %); peak RSS below 8 MB: " << (o.peak_mb < 8 ? "met" : "NOT met") << " ("
            << Fixed(o.peak_mb, 2) << " MB). Lost and duplicate triggers: " << ours->latency.lost
            << " and " << ours->latency.duplicates << " (goal 0 and 0).\n\n";
}

// Each contender's latencies, one file each, and a line of its figures in summary.tsv.
void WriteSamples(const std::vector<ContenderResult>& results, const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream summary(folder + "/summary.tsv");
  summary << "key\tlabel\tplatform\tsamples\tp50_ms\tp99_ms\tcut\n";
  for (const ContenderResult& result : results) {
    std::vector<double> sorted = result.latency.latencies_ms;
    std::sort(sorted.begin(), sorted.end());
    std::ofstream samples(folder + "/" + result.contender.key + ".ms");
    for (double value : sorted) samples << Fixed(value, 4) << "\n";
    const Summary s = Summarize(result);
    summary << result.contender.key << "\t" << result.contender.label << "\t"
            << (result.contender.wine_prefix.empty() ? "linux" : "windows") << "\t" << sorted.size()
            << "\t" << Fixed(s.p50, 3) << "\t" << Fixed(s.p99, 3) << "\t" << result.latency.cut
            << "\n";
  }
}

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv) {
  using namespace kelvane;
  const Options options = ParseOptions(argc, argv);
  // The driver reads the clock right after a write's close(); at real-time priority no other
  // program's turn on the CPU comes in between. Programs it starts get the normal policy.
  sched_param priority{};
  priority.sched_priority = 1;
  const bool realtime = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority) == 0;
  std::vector<Contender> contenders;
  Contender ours;
  ours.label = "ours";
  ours.key = "ours";
  ours.program = options.paths.at("--kelvane");
  ours.stamp = options.paths.at("--stamp");
  contenders.push_back(ours);
  Contender busy = ours;
  busy.label = busy.key = "busy";
  busy.program = options.paths.at("--busy");
  contenders.push_back(busy);
  Contender inotifywait = ours;
  inotifywait.label = inotifywait.key = "inotifywait";
  inotifywait.kind = Contender::Kind::kInotifywait;
  inotifywait.program = options.paths.at("--inotifywait");
  contenders.push_back(inotifywait);
  if (options.paths.count("--bare-watcher") != 0) {
    Contender bare = ours;
    bare.label = "bare watcher";
    bare.key = "bare";
    bare.kind = Contender::Kind::kBareWatcher;
    bare.program = options.paths.at("--bare-watcher");
    contenders.push_back(bare);
  }
  Contender direct = ours;
  direct.label = "direct spawn (floor)";
  direct.key = "direct";
  direct.kind = Contender::Kind::kDirect;
  contenders.push_back(direct);
  const auto given = [&](const char* name) { return options.paths.count(name) != 0; };
  if (given("--wine-stamp") && given("--wine-prefix")) {
    // A Windows scenario's tools from the native program, which starts them through Wine.
    Contender windows_command = ours;
    windows_command.label = "ours, stamp.exe through Wine";
    windows_command.key = "ours-exe";
    windows_command.stamp = options.paths.at("--wine-stamp");
    windows_command.wine_prefix = options.paths.at("--wine-prefix");
    windows_command.timeout_ms = 20000;
    windows_command.idle_rows = false;  // the same program as ours, waiting as ours does
    contenders.push_back(windows_command);

    Contender under_wine;
    under_wine.stamp = options.paths.at("--wine-stamp");
    under_wine.wine_loader = options.paths.at("--wine-loader");
    under_wine.wine_prefix = options.paths.at("--wine-prefix");
    if (given("--wine-writer")) under_wine.save_writer = options.paths.at("--wine-writer");
    under_wine.timeout_ms = 20000;
    const char* display = std::getenv("DISPLAY");
    if (given("--wine-kelvane") && display != nullptr && *display != '\0') {
      Contender wine = under_wine;
      wine.label = "kelvane.exe";
      wine.key = "wine";
      wine.program = options.paths.at("--wine-kelvane");
      // The save that a search found is noted once no writer holds it, just after the
      // caption, which comes through the X server; a write before the note would be noted
      // rather than read.
      wine.settle_ms = 100;
      contenders.push_back(wine);
    } else if (given("--wine-kelvane")) {
      std::cerr << "kelvane_trigger_bench: no DISPLAY, so kelvane.exe is left out\n";
    }
    if (given("--wine-bare-watcher")) {
      Contender bare = under_wine;
      bare.label = "bare watcher (Windows)";
      bare.key = "bare-win";
      bare.kind = Contender::Kind::kBareWatcher;
      bare.program = options.paths.at("--wine-bare-watcher");
      contenders.push_back(bare);
    }
    if (given("--wine-stamp-windowed")) {
      // The same with a windowed command, which no program starts in a console of its own:
      // kelvane.exe and its peer then do the same work, where with a console command the peer,
      // whose command shares its console, is spared the start of conhost.exe.
      const size_t console_ones = contenders.size();
      for (size_t i = 0; i < console_ones; ++i) {
        if (contenders[i].key != "wine" && contenders[i].key != "bare-win") continue;
        Contender windowed = contenders[i];
        windowed.key += "-windowed";
        windowed.label += ", windowed command";
        windowed.stamp = options.paths.at("--wine-stamp-windowed");
        windowed.idle_rows = false;  // the same program, waiting as the other does
        contenders.push_back(windowed);
      }
    }
  }

  const auto selected = [&](const Contender& contender) {
    return options.only.empty() ||
           options.only.find("," + contender.key + ",") != std::string::npos;
  };
  std::vector<ContenderResult> results;
  for (const Contender& contender : contenders) {
    if (!selected(contender)) continue;
    results.emplace_back();
    results.back().contender = contender;
  }

  // The triggers go in rounds, each contender in turn with a fresh start, so that a change
  // in the machine's load falls on all of them alike. The contenders under Wine change
  // places each round, so that neither always comes after the other.
  std::vector<size_t> order;
  for (size_t i = 0; i < results.size(); ++i) order.push_back(i);
  for (int round = 0; round < options.rounds; ++round) {
    const int saves = options.saves / options.rounds + (round < options.saves % options.rounds);
    for (size_t i : order) {
      ContenderResult& result = results[i];
      std::cerr << "== round " << round + 1 << "/" << options.rounds << ", "
                << result.contender.label << ": " << saves << " triggers (load " << LoadAverage()
                << ")\n";
      AddUp(result.latency, MeasureLatency(result.contender, saves));
    }
    std::vector<size_t*> under_wine;
    for (size_t& i : order) {
      if (UnderWine(results[i].contender)) under_wine.push_back(&i);
    }
    // Each takes the next one's place in the next round, so that none always runs after
    // another.
    if (!under_wine.empty()) {
      const size_t first = *under_wine.front();
      for (size_t k = 0; k + 1 < under_wine.size(); ++k) *under_wine[k] = *under_wine[k + 1];
      *under_wine.back() = first;
    }
  }
  // Idle: a new start, a few triggers, then nothing.
  constexpr int kWarmUp = 10;
  std::vector<std::pair<std::string, IdleResult>> searching;
  for (ContenderResult& result : results) {
    if (result.contender.kind == Contender::Kind::kDirect || !result.contender.idle_rows ||
        options.idle_seconds == 0) {
      continue;
    }
    std::cerr << "== " << result.contender.label << ": " << options.idle_seconds << " s idle (load "
              << LoadAverage() << ")\n";
    result.idle =
        MeasureIdle(result.contender, options.idle_seconds, kWarmUp, 0, &result.wine_stack);
    if (result.contender.key == "ours" || result.contender.key == "wine") {
      // Searching lists the folder on each wake-up, so its cost grows with the folder. Under
      // Wine the row is kelvane.exe's own process; Wine's server serves it as when watching.
      const std::vector<int> crowds = UnderWine(result.contender)
                                          ? std::vector<int>{1000, 20000}
                                          : std::vector<int>{0, 1000, 20000};
      for (int crowd : crowds) {
        std::cerr << "== " << result.contender.label << ": searching among " << crowd
                  << " other files (load " << LoadAverage() << ")\n";
        // kelvane.exe spaces its passes by their cost, up to two minutes apart: its window
        // spans at least one whole interval.
        const int seconds = UnderWine(result.contender) ? std::max(options.idle_seconds, 150)
                                                        : options.idle_seconds;
        searching.emplace_back(result.contender.label,
                               MeasureIdle(result.contender, seconds, 0, crowd));
      }
    }
  }

  PrintLatency(results, options, realtime);
  if (options.idle_seconds > 0) PrintIdle(results, searching);
  PrintRatios(results);
  PrintWindowsGoal(results);
  if (options.paths.count("--samples") != 0) WriteSamples(results, options.paths.at("--samples"));
  return 0;
}
