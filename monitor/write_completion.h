// The end of a save's write: a command must never see a save that the game is still writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/clock.h"
#include "host/files.h"
#include "host/folder_watch.h"
#include "host/wait_pace.h"
#include "host/writers_check.h"

namespace kelvane {

// Where the system can't tell who holds a save (a file system that refuses the check), how
// long the save's size and time must hold still before its write counts as done, when the
// host can't see the writer's close either: longer than the pauses of a writer that is still
// at it (a disk that flushes, Wine's file layer, a game that writes a header and then the
// rest), yet short beside a turn.
inline constexpr int64_t kQuietMilliseconds = 500;
// The same where the host sees closes and saw a write with no close yet: then the close is
// what counts, and the quiet time only ends the wait for a writer that keeps the file open.
inline constexpr int64_t kQuietMillisecondsAwaitingClose = 5000;
// How long the writers of a held save are asked after at the brisk pace: a save is written
// in well under a second, and a writer held up longer (a slow disk, a virus scanner) is then
// asked after at the fallback pace, so that a stalled write costs next to nothing.
inline constexpr int64_t kBriskWriteEndMilliseconds = 2000;
// Within those, how long they are asked after at the soonest pace: a save that the game
// writes without a hold-up is closed by then.
inline constexpr int64_t kSoonWriteEndMilliseconds = 50;

// Tells when a write to a save is over: when no program holds the save open for writing any
// more, however long the writer pauses. Where the system can't tell, at once when the host
// saw the writer close it, else once the save's size and time have held still for the quiet
// time. Looks at one write at a time; Forget() starts over, for the next write or another
// save.
class WriteCompletion {
 public:
  WriteCompletion(Files& files, FolderWatch& folder_watch, WritersCheck& writers, Clock& clock)
      : files_(files), folder_watch_(folder_watch), writers_(writers), clock_(clock) {}
  // True when the write is over. Raises "File not found" (53) when the save is gone.
  bool Complete(const std::string& name);
  void Forget() {
    still_.reset();
    held_since_.reset();
    over_state_.reset();
  }
  // After Complete() found the write over and the save was read: false when the save has
  // changed since, as when the game's next write began meanwhile, so that what was read may
  // be part of a write still under way. Raises "File not found" (53) when the save is gone.
  bool StillOver(const std::string& name);
  // How long to wait before the next look at a write that is not over: soonest in the first
  // moments that a writer holds the save, briskly for a while after, then at the fallback
  // pace.
  WaitLimit NextWait();

 private:
  // The write found over in this state: what StillOver() compares with. True.
  bool Over(const FileState& state);

  Files& files_;
  FolderWatch& folder_watch_;
  WritersCheck& writers_;
  Clock& clock_;
  std::optional<FileState> still_;  // the state last seen, and since when it held
  int64_t still_since_ = 0;
  std::optional<int64_t> held_since_;    // when a writer was first seen holding the save
  std::optional<FileState> over_state_;  // the state in which the write was found over
};

}  // namespace kelvane
