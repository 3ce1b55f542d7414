// The folder watch on POSIX, shared by the services that use what it sees: the files (which
// move it along with the current directory), the writers' check and the desktop's wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "host/folder_watch.h"

namespace kelvane {

// An inotify watch on the current directory: a wake-up when anything in it changes. The
// folder, not a file, is watched, because a save may be replaced or made anew under its name,
// which ends a watch on the file itself. The caller looks at the files again after every
// wake-up, so a lost or merged event costs nothing; what the events tell of each file's
// writes and closes is kept, so that the caller knows when a writer is done.
class PosixFolderWatch final : public FolderWatch {
 public:
  PosixFolderWatch() = default;
  ~PosixFolderWatch() override;
  PosixFolderWatch(const PosixFolderWatch&) = delete;
  PosixFolderWatch& operator=(const PosixFolderWatch&) = delete;

  // How the last write to a file ended, from the events read by now.
  WriteEnd LastWriteEnd(const std::string& name) override;

  // Watches the current directory anew, from now on, as when it has changed: what a writer
  // does in it before the next wait (a save that the first search finds, and its close) is
  // seen too, and the next wait is the first of the new watch.
  void FollowCurrentDirectory();

  bool Watching() const { return watch_ >= 0; }

  // Watches the current directory from now on. Without inotify (too many instances or
  // watches) there is no watch, and the caller's wait ends on its timeout instead.
  void WatchCurrentDirectory();

  // True once for a new watch (the first wait, or the first after the current directory
  // changed): the caller looks at the folder again then, so that wait needs no wake-up.
  bool FirstWaitOfNewWatch() {
    const bool first = new_;
    new_ = false;
    return first;
  }

  // Readable when a change waits to be drained; -1 without a watch.
  int Descriptor() const { return watch_ >= 0 ? fd_ : -1; }

  // Reads away every queued event. A watch that the kernel has ended (its folder deleted or
  // unmounted) is noted, so that the next wait tries to make it anew. True when it read any.
  bool Drain();

  // True once after events were read outside the desktop's wait (by LastWriteEnd): the next
  // wait must end at once, as those events would have ended it.
  bool TakeChangesReadOutsideTheWait() { return std::exchange(read_outside_the_wait_, false); }

 private:
  // The most files whose last write is remembered; past it all is forgotten, and the caller
  // falls back on waiting for the files to hold still.
  static constexpr size_t kMostRememberedFiles = 1024;

  // Stops watching, as when the current directory changes.
  void Forget();
  void NoteWriteEvent(const std::string& name, uint32_t mask);

  int fd_ = -1;
  int watch_ = -1;
  bool new_ = true;  // the first wait only sets the watch up
  bool read_outside_the_wait_ = false;
  // By name: true when the last write event was the writer's close, false when a write
  // came after it.
  std::unordered_map<std::string, bool> write_ends_;
};

}  // namespace kelvane
