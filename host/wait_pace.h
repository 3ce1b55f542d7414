// The pace of the monitor's waits: how long a wait lasts when nothing happens.
#pragma once

#include <cstdint>

namespace kelvane {

// The longest a wait blocks when neither the desktop nor the folder has news and the caller
// must look again soon, so that changes that no watch sees (network folders, a lost event)
// are still found soon.
inline constexpr int64_t kFallbackMilliseconds = 250;
// While a writer holds a save and no event will tell its close (Windows), how soon the
// writers are asked again: the command starts this soon after the game's close.
inline constexpr int64_t kWriteEndMilliseconds = 10;
// The same in the first moments of a write, when most saves end: every millisecond.
inline constexpr int64_t kWriteEndSoonMilliseconds = 1;
// The safety interval, between two passes that find what a folder's watch missed, while
// the folder is watched: at least 15 s, and, where a pass over a crowded folder costs more
// (Windows), up to two minutes, so that an idle search never costs more than a small part
// of a core.
inline constexpr int64_t kSafetyPassMilliseconds = 15000;
inline constexpr int64_t kLongestSafetyPassMilliseconds = 120000;

// How long a wait lasts when nothing happens.
enum class WaitLimit {
  // The fallback interval, 250 ms: for a caller that must look again soon (a save whose
  // write is still going on, a search that failed).
  kFallback,
  // While the current directory is watched, the safety interval: from 15 seconds to two
  // minutes, as the host chooses; without a watch, the fallback interval.
  kSafetyPass,
  // While a writer holds a save: where the host sees closes, the fallback interval (the
  // close ends the wait); elsewhere the write-end interval, 10 ms, since only asking after
  // the writers tells that the write is over.
  kWriteEnd,
  // The same in a write's first moments: where the host sees closes, the fallback interval;
  // elsewhere the write-end-soon interval, 1 ms.
  kWriteEndSoon,
};

}  // namespace kelvane
