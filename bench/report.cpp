// The trigger benchmark's figures as Markdown tables, and each contender's latencies as
// files for the plots.
#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench/bench_save.h"

namespace kelvane {
namespace {

// The nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return NAN;
  // The rank counts from 1: ceil(fraction × count), so with 200 values the 0.99 rank is 198 and
  // the answer is sorted[197], and with 3 values the median rank is ceil(1.5) = 2, giving
  // sorted[1].
  const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  // The clamp keeps a fraction of 0 from giving rank 0, whose index would wrap below zero, and
  // keeps any rank above the count on the last value.
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::string Fixed(double value, int digits) {
  // A figure that was never measured stays NaN and shows as a dash, so every table cell has text.
  // Otherwise the value is printed with `digits` decimals, for example Fixed(1.23456, 3) gives
  // "1.235".
  if (std::isnan(value)) return "–";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// What an idle time cost: a count per second, the share of one core, the peak memory.
double PerSecond(uint64_t count, const IdleResult& idle) {
  // The count is divided by the idle run's length in seconds. Summarize calls this only when that
  // length is above zero.
  return static_cast<double>(count) / idle.seconds;
}
// On-CPU nanoseconds per second divided by 1e9 gives the share of one core, and multiplying by 100
// gives percent, so the two steps together divide by 1e7. For example, 5 000 000 ns over 10 s is
// 500 000 ns/s, which is 0.05 %.
double CorePercent(const IdleResult& idle) { return PerSecond(idle.spent.on_cpu_ns, idle) / 1e7; }
// Kilobytes over 1024, so a VmHWM of 8192 kB shows as 8 MB.
double PeakMb(const IdleResult& idle) { return static_cast<double>(idle.spent.peak_rss_kb) / 1024; }

// Every figure starts as NaN and stays so when there is nothing to measure. Fixed then prints a
// dash, Ratio gives a dash and the goal comparisons come out false.
struct Summary {
  double p50 = NAN, p99 = NAN, max = NAN, min = NAN, mean = NAN;
  double core_percent = NAN, wakeups = NAN, peak_mb = NAN;
};

Summary Summarize(const ContenderResult& result) {
  Summary summary;
  // A sorted copy leaves the result's samples in the order they were recorded.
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
  // The idle figures need a run that happened and lasted more than zero seconds; otherwise they
  // stay NaN rather than being divided by zero.
  if (idle.ran && idle.seconds > 0) {
    summary.core_percent = CorePercent(idle);
    summary.wakeups = PerSecond(idle.spent.voluntary + idle.spent.involuntary, idle);
    summary.peak_mb = PeakMb(idle);
  }
  return summary;
}

void PrintLatency(const std::vector<ContenderResult>& results, const RunShape& shape) {
  std::cout << "### Trigger latency\n\n"
            << "From the end of a save's write (CLOCK_REALTIME after close(); for the "
               "contenders under Wine, the precise system time, which is CLOCK_REALTIME, right "
               "after save_writer.exe's CloseHandle, since Wine shows a watcher only a Windows "
               "writer) to the first instruction of the started command's main(); "
            << shape.triggers << " triggering writes per contender, in " << shape.rounds
            << " rounds in which the contenders take turns, each starting afresh. For the "
               "monitors each triggering write follows a write of a turn without a command, "
               "which must be read and start nothing; inotifywait runs the command for every "
               "write. The floor is the driver starting the command itself with posix_spawn (a "
               "Linux command; "
               "n/a for the Windows ones). "
            << (shape.realtime
                    ? "The driver ran at real-time priority (SCHED_FIFO 1), its children "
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
  // The floor is the p50 of a row whose command the driver starts itself; if there are several
  // such rows the last one wins. With none, the floor stays NaN and the "above the floor" column
  // prints dashes.
  double floor = NAN;
  for (const ContenderResult& result : results) {
    if (result.contender.row.start == Start::kDriver) floor = Summarize(result).p50;
  }
  for (const ContenderResult& result : results) {
    const LatencyResult& l = result.latency;
    const Summary s = Summarize(result);
    // Cut saves are n/a for the driver's own start. Unread no-command saves apply only to
    // monitors, since only their triggering writes follow a write without a command.
    const bool monitor = result.contender.row.start == Start::kMonitor;
    const bool direct = result.contender.row.start == Start::kDriver;
    std::cout << "| " << result.contender.row.label << " | " << l.triggers << " | " << l.lost
              << " | " << l.late << " | " << l.duplicates << " | " << l.unexpected << " | "
              << (direct ? std::string("n/a") : std::to_string(l.cut)) << " | "
              << (monitor ? std::to_string(l.unread) : std::string("n/a")) << " | "
              << Fixed(s.min, 3) << " | " << Fixed(s.p50, 3) << " | " << Fixed(s.p99, 3) << " | "
              << Fixed(s.max, 3) << " | " << Fixed(s.mean, 3) << " | "
              << (result.contender.WindowsCommand() ? "n/a" : Fixed(s.p50 - floor, 3)) << " | "
              << l.load_before << " → " << l.load_after << " |\n";
  }
  // Failures come after the table so that its rows stay one per contender and the Markdown stays
  // intact.
  for (const ContenderResult& result : results) {
    if (!result.latency.failure.empty()) {
      std::cout << "\n"
                << result.contender.row.label << " failed: " << result.latency.failure << "\n";
    }
  }
  std::cout << "\n";
}

void PrintIdleRow(const std::string& label, const IdleResult& idle) {
  if (!idle.ran) {
    // Label and state are followed by seven dashes, which fills the nine columns of the idle
    // table.
    std::cout << "| " << label << " | " << idle.state << " | – | – | – | – | – | – | – |\n";
    return;
  }
  const ProcessCounters& spent = idle.spent;
  std::cout << "| " << label << " | " << idle.state << " | " << Fixed(idle.seconds, 1) << " | "
            << Fixed(spent.cpu_seconds, 2) << " | "
            << Fixed(static_cast<double>(spent.on_cpu_ns) / 1e6, 2) << " | "
            << Fixed(CorePercent(idle), 4) << " | "
            << Fixed(PerSecond(spent.voluntary + spent.involuntary, idle), 2) << " ("
            << Fixed(PerSecond(spent.voluntary, idle), 2) << " + "
            << Fixed(PerSecond(spent.involuntary, idle), 2) << ") | " << Fixed(PeakMb(idle), 2)
            << " | " << idle.processes << " |\n";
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
  // The searching rows come first. After them come the contenders that have an idle measure, each
  // followed by a row for Wine's own processes when one was measured.
  for (const auto& [label, idle] : extra) PrintIdleRow(label, idle);
  for (const ContenderResult& result : results) {
    if (result.contender.row.idle == Idle::kNone) continue;
    PrintIdleRow(result.contender.row.label, result.idle);
    if (result.wine_stack) PrintIdleRow("(Wine's own processes)", *result.wine_stack);
  }
  std::cout << "\n";
}

std::string Ratio(double ours, double peer) {
  // A dash covers a missing figure on either side and a peer of zero, which would give a division
  // by zero.
  if (std::isnan(ours) || std::isnan(peer) || peer == 0) return "–";
  // Ratios below 0.01 get five decimals so that they don't print as 0.00; for example, 0.003 / 1
  // shows as "0.00300".
  return Fixed(ours / peer, ours / peer < 0.01 ? 5 : 2);
}

// Returns the first contender whose Key matches, or nullptr when none does. The pointer points
// into `results` and stays usable only while that vector is unchanged.
const ContenderResult* Find(const std::vector<ContenderResult>& results, const std::string& key) {
  for (const ContenderResult& result : results) {
    if (result.contender.Key() == key) return &result;
  }
  return nullptr;
}

// kelvane.exe beside the least a Windows watcher that waits for the writer's close can do,
// both starting the same windowed command, and, told beside it, both starting the console
// command, which kelvane.exe starts in a console of its own and the peer in its own console.
void PrintWindowsGoal(const std::vector<ContenderResult>& results) {
  // The goal is met when ours ≤ 1.3 × the peer's median; with a peer at 10 ms, ours passes up to
  // 13 ms.
  constexpr double kGoal = 1.3;
  const auto ratio = [&](const char* ours_key, const char* peer_key) -> std::string {
    const ContenderResult* ours = Find(results, ours_key);
    const ContenderResult* peer = Find(results, peer_key);
    // When either contender was not run, the empty text makes the caller leave this comparison
    // out.
    if (ours == nullptr || peer == nullptr) return "";
    const double ours_p50 = Summarize(*ours).p50;
    const double peer_p50 = Summarize(*peer).p50;
    // If either median is NaN, the goal counts as not met.
    const bool met = !std::isnan(ours_p50) && !std::isnan(peer_p50) && ours_p50 <= kGoal * peer_p50;
    return std::string(met ? "met" : "NOT met") + " (" + Fixed(ours_p50, 3) + " ms / " +
           Fixed(peer_p50, 3) + " ms = " + Ratio(ours_p50, peer_p50) + "; cut saves " +
           std::to_string(ours->latency.cut) + " and " + std::to_string(peer->latency.cut) +
           ", goal 0 and 0)";
  };
  const std::string windowed = ratio("wine-windowed", "bare-win-windowed");
  const std::string console = ratio("wine", "bare-win");
  // Nothing is printed unless at least one of the two pairs was run.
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
  // Without a row keyed "ours" there is nothing to compare, so the section is skipped.
  if (ours == nullptr) return;
  const Summary o = Summarize(*ours);
  std::cout << "### Ratios ours / peer\n\n"
            << "Below 1: ours is faster or cheaper. The peers on Linux; kelvane.exe's goal "
               "beside its Windows peer follows.\n\n"
            << "| peer | p50 latency | p99 latency | CPU while idle | wake-ups/s | peak RSS |\n"
            << "|---|---|---|---|---|---|\n";
  for (const ContenderResult& result : results) {
    // Left out are ours itself, the driver's floor row and the Windows commands, which have their
    // own comparison in PrintWindowsGoal.
    if (&result == ours || result.contender.row.start == Start::kDriver ||
        result.contender.WindowsCommand()) {
      continue;
    }
    const Summary p = Summarize(result);
    std::cout << "| " << result.contender.row.label << " | " << Ratio(o.p50, p.p50) << " | "
              << Ratio(o.p99, p.p99) << " | " << Ratio(o.core_percent, p.core_percent) << " | "
              << Ratio(o.wakeups, p.wakeups) << " | " << Ratio(o.peak_mb, p.peak_mb) << " |\n";
  }
  // A NaN core share or peak compares false, so an unmeasured idle figure reports "NOT met".
  std::cout << "\nGoals for ours while idle: below 0.1 % of one core: "
            << (o.core_percent < 0.1 ? "met" : "NOT met") << " (" << Fixed(o.core_percent, 4)
            << " %); peak RSS below 8 MB: " << (o.peak_mb < 8 ? "met" : "NOT met") << " ("
            << Fixed(o.peak_mb, 2) << " MB). Lost and duplicate triggers: " << ours->latency.lost
            << " and " << ours->latency.duplicates << " (goal 0 and 0).\n\n";
}

}  // namespace

void PrintFigures(const std::vector<ContenderResult>& results,
                  const std::vector<std::pair<std::string, IdleResult>>& searching,
                  const RunShape& shape) {
  // The idle table appears only when the idle rows were measured. The ratios and the Windows goal
  // come after it and rely only on Summarize.
  PrintLatency(results, shape);
  if (shape.idle) PrintIdle(results, searching);
  PrintRatios(results);
  PrintWindowsGoal(results);
}

// Each contender's latencies, one file each, and a line of its figures in summary.tsv.
void WriteSamples(const std::vector<ContenderResult>& results, const std::string& folder) {
  // Creates any missing folders along the path and leaves existing ones alone.
  std::filesystem::create_directories(folder);
  // Opening the file truncates it, so each call replaces summary.tsv rather than adding to it.
  std::ofstream summary(folder + "/summary.tsv");
  summary << "key\tlabel\tplatform\tsamples\tp50_ms\tp99_ms\tcut\n";
  for (const ContenderResult& result : results) {
    std::vector<double> sorted = result.latency.latencies_ms;
    std::sort(sorted.begin(), sorted.end());
    // Each contender gets its own KEY.ms file of sorted samples with four decimals, read by the
    // plots.
    std::ofstream samples(folder + "/" + result.contender.Key() + ".ms");
    for (double value : sorted) samples << Fixed(value, 4) << "\n";
    const Summary s = Summarize(result);
    // The platform column is "windows" for contenders whose command is a Windows one and "linux"
    // for all others.
    summary << result.contender.Key() << "\t" << result.contender.row.label << "\t"
            << (result.contender.WindowsCommand() ? "windows" : "linux") << "\t" << sorted.size()
            << "\t" << Fixed(s.p50, 3) << "\t" << Fixed(s.p99, 3) << "\t" << result.latency.cut
            << "\n";
  }
}

}  // namespace kelvane
