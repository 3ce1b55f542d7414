// The end of a save's write: a command must never see a save that the game is still writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/clock.h"
#include "host/desktop.h"
#include "host/files.h"
#include "host/folder_watch.h"
#include "host/writers_check.h"
#include "monitor/monitor_events.h"
#include "monitor/pace.h"

namespace kelvane {

// Tells when a write to a save is over: when no program holds the save open for writing any
// more, however long the writer pauses, and the save did not change while that was asked.
// Where the system can't tell, at once when the host saw the writer close it, else once the
// save's size and time have held still for the quiet time. Looks at one write at a time;
// Forget() starts over, for the next write or another save.
//
// The writers' check holds the save for a moment, in which a writer's new open may fail, so
// the writers are asked only when a write is under way: once when the save's state has moved
// since its last write was found over, then, while a writer holds it, after each change in
// the folder and on a timer that backs off as the hold goes on (where the host sees closes),
// or at the end-of-write pace (where it does not). Never while the save is idle, and never
// again in a write for which the system can't tell.
class WriteCompletion {
 public:
  WriteCompletion(Files& files, FolderWatch& folder_watch, WritersCheck& writers, Clock& clock,
                  MonitorEvents& events)
      : files_(files),
        folder_watch_(folder_watch),
        writers_(writers),
        clock_(clock),
        events_(events) {}
  // True when the write is over; OverState() is then the state that it ended in.
  // folder_changed: whether the folder may have changed since the last call (the wait in
  // between ended by a change); sight: what the host's waits see. Raises "File not found" (53)
  // when the save is gone.
  bool Complete(const std::string& name, bool folder_changed, const FolderSight& sight);
  void Forget();
  // The state in which Complete() found the write over.
  const FileState& OverState() const { return *over_state_; }
  // After Complete() found the write over and the save was read: false when the save has
  // changed since, as when the game's next write began meanwhile, so that what was read may
  // be part of a write still under way; the next look then comes soon, as for a write that
  // has just begun. Raises "File not found" (53) when the save is gone.
  bool StillOver(const std::string& name);
  // How long to wait before the next look at a write: soon after the save changed while it
  // was looked at; while a writer holds it, until the next question is due (the host's
  // change, or a writer's close, may end the wait sooner); else at the fallback pace. A write
  // found over and not yet handed on (a save too short to read) waits as an idle monitor
  // waits, for the change that its next write makes.
  int64_t NextWaitMilliseconds(const FolderSight& sight);

 private:
  // The write found over in this state: what StillOver() compares with. True.
  bool Over(const FileState& state);
  // A writer holds the save in this state: the hold's clock starts again when the state moves,
  // and a long hold is told. The next question is due soon after a change, later as the hold
  // goes on unchanged.
  void Held(const std::string& name, const FileState& state, bool folder_changed);
  void TellLongHold(const std::string& name);

  Files& files_;
  FolderWatch& folder_watch_;
  WritersCheck& writers_;
  Clock& clock_;
  MonitorEvents& events_;
  std::optional<FileState> still_;  // the state last seen, and since when it held
  int64_t still_since_ = 0;
  std::optional<int64_t> held_since_;    // when a writer was first seen holding the save
  std::optional<FileState> held_state_;  // the state in which a writer holds it, and since when
  int64_t held_state_since_ = 0;
  int64_t ask_interval_ = 0;  // where closes are seen: the wait before the writers are asked again
  int64_t next_ask_ = 0;      // and when that is
  int64_t next_tell_ = kLongHoldMilliseconds;  // the hold's length that is told next
  std::optional<FileState> over_state_;        // the state in which the write was found over
  bool look_again_soon_ = false;               // the save changed while it was looked at
  bool writers_unknown_ = false;  // the system can't tell this write's writers: not asked again
};

}  // namespace kelvane
