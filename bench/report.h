// The trigger benchmark's figures: tables on standard output, samples for the plots.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bench/measure.h"

namespace kelvane {

// How the run was made, as the tables tell it.
struct RunShape {
  int triggers = 0;  // per contender
  int rounds = 0;
  bool realtime = false;  // the driver ran at real-time priority
  bool idle = false;      // the idle rows were measured
};

// Prints the trigger latency, the idle cost (with the searching rows first), the ratios of
// ours to its Linux peers and kelvane.exe's goal beside its Windows peer.
void PrintFigures(const std::vector<ContenderResult>& results,
                  const std::vector<std::pair<std::string, IdleResult>>& searching,
                  const RunShape& shape);

// Each contender's latencies to FOLDER/KEY.ms (milliseconds, one a line, sorted), and a line
// of its figures to FOLDER/summary.tsv (key, label, platform, samples, p50, p99, cut saves).
void WriteSamples(const std::vector<ContenderResult>& results, const std::string& folder);

}  // namespace kelvane
