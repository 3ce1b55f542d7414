// The folder watch on Windows, shared with the desktop's wait, which sleeps on its handle.
#pragma once

#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <string>

#include "host/folder_watch.h"

namespace kelvane {

// The current directory's full name; empty when it can't be known.
std::string CurrentDirectory();

// A change notification on the current directory: a wake-up when anything in it changes.
// It tells that something changed, never that a writer closed a file.
class Win32FolderWatch final : public FolderWatch {
 public:
  Win32FolderWatch() = default;
  ~Win32FolderWatch() override;
  Win32FolderWatch(const Win32FolderWatch&) = delete;
  Win32FolderWatch& operator=(const Win32FolderWatch&) = delete;

  WriteEnd LastWriteEnd(const std::string&) override { return WriteEnd::kNotSeen; }

  // Watches the current directory when it is not watched yet: at the first wait, after the
  // current directory changed, or after the watch broke. True when a new watch began: changes
  // made before it were not seen, so the caller looks at the folder again at once.
  bool WatchAnewIfMoved();

  // The handle that a change signals, for a wait on it; nothing to wait on (a folder that
  // can't be watched) when Watched() is false.
  HANDLE* ChangeHandle() { return &change_; }
  bool Watched() const { return change_ != INVALID_HANDLE_VALUE; }
  // Whether a change ends a wait: before the first wait the watch is not made yet, and is
  // then assumed to work.
  bool SeesChanges() const { return !watching_ || change_ != INVALID_HANDLE_VALUE; }

  // After a change ended a wait: waits for the next one. A watch that breaks is made anew at
  // the next wait.
  void Rearm();

 private:
  // Starts watching a folder for the changes that a save makes: written, resized, made,
  // renamed, deleted, or given new times or attributes (Wine reports "touch" only so).
  void WatchFolder(const std::string& folder);

  HANDLE change_ = INVALID_HANDLE_VALUE;
  std::string watched_folder_;
  bool watching_ = false;
};

}  // namespace kelvane
