// The monitor's pace: how long each of its waits lasts, and how the end of a save's write is
// timed. The host only waits as long as it is told, or until a change, and says what it can
// see; every figure is chosen here.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/desktop.h"

namespace kelvane {

// A look again soon, where no change will wake the monitor: a search that failed, a folder
// that can't be watched, a write whose end only a look can tell. Four looks a second.
inline constexpr int64_t kFallbackMilliseconds = 250;

// The safety interval, between two passes that find what a folder's watch missed, while the
// folder is watched: at least 15 s, and, where a pass costs more (a folder of 20,000 files
// under Wine: some 35 ms), 2,000 times as long as the last pass took, so that an idle search
// never costs more than a twentieth of a percent of a core; at most two minutes, since the
// watch sees every change made on this machine and the pass is only for the rare miss.
inline constexpr int64_t kSafetyPassMilliseconds = 15000;
inline constexpr int64_t kLongestSafetyPassMilliseconds = 120000;
inline constexpr int64_t kWaitPerPassCost = 2000;

// The wait of an idle monitor (a search, or a save watched between its writes), after a pass
// that took pass_milliseconds: where a change in the folder ends the wait, the safety
// interval; elsewhere the fallback interval.
inline int64_t IdleWaitMilliseconds(const FolderSight& sight, int64_t pass_milliseconds) {
  if (!sight.changes) return kFallbackMilliseconds;
  return std::clamp(pass_milliseconds * kWaitPerPassCost, kSafetyPassMilliseconds,
                    kLongestSafetyPassMilliseconds);
}

// Where the system can't tell who holds a save (a file system that refuses the check), how
// long the save's size and time must hold still before its write counts as done, when the
// host can't see the writer's close either: longer than the pauses of a writer that is still
// at it (a disk that flushes, Wine's file layer, a game that writes a header and then the
// rest), yet short beside a turn.
inline constexpr int64_t kQuietMilliseconds = 500;
// The same where the host sees closes and saw a write with no close yet: then the close is
// what counts, and the quiet time only ends the wait for a writer that keeps the file open.
inline constexpr int64_t kQuietMillisecondsAwaitingClose = 5000;

// Where no event tells a writer's close (Windows), the writers of a held save are asked after
// every millisecond in the first moments of the hold, when most saves end; then every 10 ms,
// so that the command starts that soon after the close; and once a save has been held for
// two seconds (a slow disk, a virus scanner), at the fallback pace, so that a stalled write
// costs next to nothing. Where closes are seen, they are asked only after a change.
inline constexpr int64_t kWriteEndSoonMilliseconds = 1;
inline constexpr int64_t kSoonWriteEndMilliseconds = 50;
inline constexpr int64_t kWriteEndMilliseconds = 10;
inline constexpr int64_t kBriskWriteEndMilliseconds = 2000;

// A save held open for writing this long with its size and time unchanged is told, and again
// each time that span doubles: far longer than a save's write, and no limit on it either,
// since a writer's hold has none.
inline constexpr int64_t kLongHoldMilliseconds = 10000;

}  // namespace kelvane
