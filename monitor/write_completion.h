// The end of a save's write: a command must never see a save that the game is still writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/host.h"

namespace kelvane {

// How long a save's size and time must hold still before its write counts as done where the
// host can't see the writer's close: longer than the pauses of a writer that is still at it
// (a disk that flushes, Wine's file layer, a game that writes a header and then the rest),
// yet short beside a turn, so that the command still starts within about a second.
inline constexpr int64_t kQuietMilliseconds = 500;
// The same where the host sees closes and saw a write with no close yet: then the close is
// what counts, and the quiet time only ends the wait for a writer that keeps the file open.
inline constexpr int64_t kQuietMillisecondsAwaitingClose = 5000;

// Tells when a write to a save is over: at once when the host saw its writer close it, else
// once its size and time have held still for the quiet time. Looks at one write at a time;
// Forget() starts over, for the next write or another save.
class WriteCompletion {
 public:
  WriteCompletion(Files& files, Clock& clock) : files_(files), clock_(clock) {}
  // True when the write is over. Raises "File not found" (53) when the save is gone.
  bool Complete(const std::string& name);
  void Forget() { still_.reset(); }

 private:
  Files& files_;
  Clock& clock_;
  std::optional<FileState> still_;  // the state last seen, and since when it held
  int64_t still_since_ = 0;
};

}  // namespace kelvane
