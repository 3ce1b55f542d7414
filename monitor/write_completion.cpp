// The end of a save's write.
#include "monitor/write_completion.h"

namespace kelvane {

bool WriteCompletion::Complete(const std::string& name) {
  switch (files_.WritersOf(name)) {
    case Writers::kNone:
      Forget();
      return true;
    case Writers::kSome:
      // A write held up for any time is still under way: no pause and no time limit end it.
      still_.reset();
      if (!held_since_) held_since_ = clock_.SteadyMilliseconds();
      return false;
    case Writers::kUnknown:
      break;
  }
  held_since_.reset();
  const FileState state = files_.FileStateOf(name);
  const WriteEnd end = files_.LastWriteEnd(name);
  if (end == WriteEnd::kClosed) {
    Forget();
    return true;
  }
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
  Forget();
  return true;
}

WaitLimit WriteCompletion::NextWait() {
  const bool brisk =
      held_since_ && clock_.SteadyMilliseconds() - *held_since_ < kBriskWriteEndMilliseconds;
  return brisk ? WaitLimit::kWriteEnd : WaitLimit::kFallback;
}

}  // namespace kelvane
