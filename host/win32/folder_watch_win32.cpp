// The folder watch on Windows: a change notification on the current directory.
#include "host/win32/folder_watch_win32.h"

#include <string>

namespace kelvane {
std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return std::string();
  std::string folder(size, '\0');
  const DWORD length = GetCurrentDirectoryA(size, folder.data());
  folder.resize(length < size ? length : 0);
  return folder;
}

Win32FolderWatch::~Win32FolderWatch() {
  if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
}

bool Win32FolderWatch::WatchAnewIfMoved() {
  const std::string folder = CurrentDirectory();
  if (watching_ && folder == watched_folder_) return false;
  WatchFolder(folder);
  return true;
}

void Win32FolderWatch::Rearm() {
  if (!FindNextChangeNotification(change_)) watching_ = false;  // the watch broke
}

void Win32FolderWatch::WatchFolder(const std::string& folder) {
  if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
  change_ = FindFirstChangeNotificationA(folder.c_str(), FALSE,
                                         FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                                             FILE_NOTIFY_CHANGE_FILE_NAME |
                                             FILE_NOTIFY_CHANGE_ATTRIBUTES);
  // Without a handle (a folder that can't be watched) the wait falls back to the interval.
  watched_folder_ = folder;
  watching_ = true;
}

}  // namespace kelvane
