// kelvane_trigger_bench: Kelvane's trigger latency and idle cost beside its peers, in one run.
//
// Usage: kelvane_trigger_bench --kelvane PATH --busy PATH --stamp PATH [--inotifywait PATH]
//            [--bare-watcher PATH] [--wine-stamp PATH --wine-prefix DIR [--wine-loader PATH]
//            [--wine-kelvane PATH] [--wine-bare-watcher PATH] [--wine-writer PATH]
//            [--wine-stamp-windowed PATH]]
//            [--saves N] [--rounds R] [--idle-seconds S] [--only KEY,KEY...] [--samples DIR]
//
// The N triggering saves go in R rounds (default 200 in 4); in each round every contender
// starts afresh in a new temporary game folder and takes its share, one after the other (the
// ones under Wine change places each round). Then each is started once more, given 10
// triggers, and left idle for S seconds (30; 0 leaves the idle rows out). The contenders are
// the rows of bench/contenders.h whose paths are given (a monitor under Wine also needs a
// DISPLAY); --only takes some of them by key.
// The contenders under Wine get their saves from save_writer.exe under the same Wine (with
// --wine-writer), since only a Windows writer's handles are seen there.
// Prints the figures as Markdown tables on standard output; progress goes to standard error.
// With --samples, each contender's latencies go to DIR/KEY.ms (milliseconds, one a line,
// sorted) and one line of figures each to DIR/summary.tsv, for the plots and the README.
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/contenders.h"
#include "bench/measure.h"
#include "bench/report.h"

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

// The triggers go in rounds, each contender in turn with a fresh start, so that a change in
// the machine's load falls on all of them alike.
void MeasureLatencies(std::vector<ContenderResult>& results, const Options& options) {
  std::vector<size_t> order;
  for (size_t i = 0; i < results.size(); ++i) order.push_back(i);
  for (int round = 0; round < options.rounds; ++round) {
    const int saves = options.saves / options.rounds + (round < options.saves % options.rounds);
    for (size_t i : order) {
      ContenderResult& result = results[i];
      std::cerr << "== round " << round + 1 << "/" << options.rounds << ", "
                << result.contender.row.label << ": " << saves << " triggers (load "
                << LoadAverage() << ")\n";
      result.latency.Add(MeasureLatency(result.contender, saves));
    }
    // The contenders under Wine each take the next one's place in the next round, so that
    // none always runs after another.
    std::vector<size_t*> under_wine;
    for (size_t& i : order) {
      if (results[i].contender.UnderWine()) under_wine.push_back(&i);
    }
    if (!under_wine.empty()) {
      const size_t first = *under_wine.front();
      for (size_t k = 0; k + 1 < under_wine.size(); ++k) *under_wine[k] = *under_wine[k + 1];
      *under_wine.back() = first;
    }
  }
}

// Idle: a new start, a few triggers, then nothing; for the rows that search, a new start in
// folders of more and more other files, with no trigger. Returns the searching rows.
std::vector<std::pair<std::string, IdleResult>> MeasureIdleCosts(
    std::vector<ContenderResult>& results, int idle_seconds) {
  constexpr int kWarmUp = 10;
  std::vector<std::pair<std::string, IdleResult>> searching;
  for (ContenderResult& result : results) {
    const Contender& contender = result.contender;
    if (contender.row.idle == Idle::kNone) continue;
    std::cerr << "== " << contender.row.label << ": " << idle_seconds << " s idle (load "
              << LoadAverage() << ")\n";
    result.idle = MeasureIdle(contender, idle_seconds, kWarmUp, 0, &result.wine_stack);
    if (contender.row.idle != Idle::kAlsoSearching) continue;
    // Searching lists the folder on each wake-up, so its cost grows with the folder. Under
    // Wine the row is kelvane.exe's own process; Wine's server serves it as when watching.
    // kelvane.exe spaces its passes by their cost, up to two minutes apart: its window spans
    // at least one whole interval.
    const bool wine = contender.UnderWine();
    for (int crowd : wine ? std::vector<int>{1000, 20000} : std::vector<int>{0, 1000, 20000}) {
      std::cerr << "== " << contender.row.label << ": searching among " << crowd
                << " other files (load " << LoadAverage() << ")\n";
      searching.emplace_back(
          contender.row.label,
          MeasureIdle(contender, wine ? std::max(idle_seconds, 150) : idle_seconds, 0, crowd));
    }
  }
  return searching;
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

  std::vector<ContenderResult> results;
  for (const Contender& contender : ContendersFor(options.paths)) {
    const std::string key = std::string(",") + contender.row.key + ",";
    if (options.only.empty() || options.only.find(key) != std::string::npos) {
      results.emplace_back().contender = contender;
    }
  }
  MeasureLatencies(results, options);
  std::vector<std::pair<std::string, IdleResult>> searching;
  if (options.idle_seconds > 0) searching = MeasureIdleCosts(results, options.idle_seconds);

  PrintFigures(results, searching,
               {options.saves, options.rounds, realtime, options.idle_seconds > 0});
  if (options.paths.count("--samples") != 0) WriteSamples(results, options.paths.at("--samples"));
  return 0;
}
