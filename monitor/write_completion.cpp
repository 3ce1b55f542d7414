// The end of a save's write.
#include "monitor/write_completion.h"

#include <algorithm>

namespace kelvane {

bool WriteCompletion::Complete(const std::string& name, bool folder_changed,
                               const FolderSight& sight) {
  // Taken before the writers are asked, so that a write that begins after the answer shows
  // as a change from it.
  const FileState state = files_.FileStateOf(name);
  // No write since this one was found over (its save could not be read whole yet): nothing to
  // ask the system about.
  if (over_state_ && *over_state_ == state) return true;
  over_state_.reset();
  look_again_soon_ = false;
  if (!writers_unknown_) {
    // Where a writer's close ends the wait, a writer that holds the save unchanged is asked
    // after again only once something has changed in the folder, or its next question is due.
    if (held_state_ && *held_state_ == state && sight.closes && !folder_changed &&
        clock_.SteadyMilliseconds() < next_ask_) {
      TellLongHold(name);
      return false;
    }
    const Writers writers = writers_.WritersOf(name);
    switch (writers) {
      case Writers::kNone:
        // A write that ended while the question was asked changed the save after the look
        // above, so that look did not see the write's end: the save is looked at again soon.
        if (files_.FileStateOf(name) != state) {
          look_again_soon_ = true;
          return false;
        }
        return Over(state);
      case Writers::kSome:
        // A write held up for any time is still under way: no pause and no time limit end it.
        Held(name, state, folder_changed);
        return false;
      case Writers::kUnknown:
      case Writers::kUntrusted:
      case Writers::kUntried:
        writers_unknown_ = true;
        events_.WritersUnknown(name, writers);
        break;
    }
  }
  held_since_.reset();
  held_state_.reset();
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

void WriteCompletion::Forget() {
  still_.reset();
  held_since_.reset();
  held_state_.reset();
  ask_interval_ = 0;
  next_ask_ = 0;
  over_state_.reset();
  look_again_soon_ = false;
  writers_unknown_ = false;
}

void WriteCompletion::Held(const std::string& name, const FileState& state, bool folder_changed) {
  still_.reset();
  const int64_t now = clock_.SteadyMilliseconds();
  if (!held_since_) held_since_ = now;
  const bool moved = !held_state_ || *held_state_ != state;
  if (moved) {
    held_state_ = state;
    held_state_since_ = now;
    next_tell_ = kLongHoldMilliseconds;
  }
  // Where the host sees closes, the close ends the wait; the timer is for the moment after a
  // close in which the system still counts the writer, and for a close that no event told.
  // Soon after the save moved or a change brought its writer's close, then twice as long at
  // each answer that the hold goes on, up to the safety interval.
  const bool close_seen = folder_changed && folder_watch_.LastWriteEnd(name) == WriteEnd::kClosed;
  ask_interval_ = moved || close_seen ? kWriteEndSoonMilliseconds
                                      : std::min(ask_interval_ * 2, kSafetyPassMilliseconds);
  next_ask_ = now + ask_interval_;
  TellLongHold(name);
}

void WriteCompletion::TellLongHold(const std::string& name) {
  const int64_t held = clock_.SteadyMilliseconds() - held_state_since_;
  if (held < next_tell_) return;
  events_.SaveHeld(name, held);
  while (next_tell_ <= held) next_tell_ *= 2;
}

bool WriteCompletion::Over(const FileState& state) {
  Forget();
  over_state_ = state;
  return true;
}

bool WriteCompletion::StillOver(const std::string& name) {
  // A writer's open that makes the save anew empties it at once, and a later write moves its
  // time; a look at the state holds no handle, so the game's next open can never fail for it.
  if (over_state_ && files_.FileStateOf(name) == *over_state_) return true;
  Forget();
  look_again_soon_ = true;
  return false;
}

int64_t WriteCompletion::NextWaitMilliseconds(const FolderSight& sight) {
  if (over_state_) return IdleWaitMilliseconds(sight, 0);
  if (look_again_soon_) return kWriteEndSoonMilliseconds;
  if (!held_since_) return kFallbackMilliseconds;
  const int64_t now = clock_.SteadyMilliseconds();
  if (sight.closes) {
    // The close, or any other change, ends the wait sooner.
    const int64_t until = std::min(next_ask_, held_state_since_ + next_tell_);
    return std::clamp<int64_t>(until - now, 1, kSafetyPassMilliseconds);
  }
  const int64_t held = now - *held_since_;
  if (held < kSoonWriteEndMilliseconds) return kWriteEndSoonMilliseconds;
  return held < kBriskWriteEndMilliseconds ? kWriteEndMilliseconds : kFallbackMilliseconds;
}

}  // namespace kelvane
