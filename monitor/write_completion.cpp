// The end of a save's write.
#include "monitor/write_completion.h"

namespace kelvane {

bool WriteCompletion::Complete(const std::string& name) {
  // Taken before the writers are asked, so that a write that begins after the answer shows
  // as a change from it.
  const FileState state = files_.FileStateOf(name);
  switch (writers_.WritersOf(name)) {
    case Writers::kNone:
      return Over(state);
    case Writers::kSome:
      // A write held up for any time is still under way: no pause and no time limit end it.
      still_.reset();
      if (!held_since_) held_since_ = clock_.SteadyMilliseconds();
      return false;
    case Writers::kUnknown:
      break;
  }
  held_since_.reset();
  const WriteEnd end = folder_watch_.LastWriteEnd(name);
  if (end == WriteEnd::kClosed) return Over(state);
  const int64_t now = clock_.SteadyMilliseconds();
  if (!still_ || *still_ != state) {
    // The first look, or the writer moved on: the quiet time starts again from here.
    still_ = state;
    still_since_ = now;
    return false;
  }
  const int64_t quiet =
      end == WriteEnd::kNotClosed ? kQuietMillisecondsAwaitingClose : kQuietMilliseconds;
  if (now - still_since_ < quiet) return false;
  return Over(state);
}

bool WriteCompletion::Over(const FileState& state) {
  Forget();
  over_state_ = state;
  return true;
}

bool WriteCompletion::StillOver(const std::string& name) {
  // A writer's open that makes the save anew empties it at once, and a later write moves its
  // time; a look at the state holds no handle, so the game's next open can never fail for it.
  return over_state_ && files_.FileStateOf(name) == *over_state_;
}

WaitLimit WriteCompletion::NextWait() {
  if (!held_since_) return WaitLimit::kFallback;
  const int64_t held = clock_.SteadyMilliseconds() - *held_since_;
  if (held < kSoonWriteEndMilliseconds) return WaitLimit::kWriteEndSoon;
  return held < kBriskWriteEndMilliseconds ? WaitLimit::kWriteEnd : WaitLimit::kFallback;
}

}  // namespace kelvane
