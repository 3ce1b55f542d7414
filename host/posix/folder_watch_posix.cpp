// The folder watch on POSIX: inotify on the current directory.
#include "host/posix/folder_watch_posix.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelvane {
namespace {

// Every kind of change to a file in the watched folder, including replacement by rename and
// a time set back by a restore, and the end of the folder itself.
constexpr uint32_t kWatchedChanges = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO |
                                     IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF;

}  // namespace

PosixFolderWatch::~PosixFolderWatch() {
  if (fd_ >= 0) close(fd_);
}

WriteEnd PosixFolderWatch::LastWriteEnd(const std::string& name) {
  // The events read here are the ones that would have ended the next wait.
  if (Drain()) read_outside_the_wait_ = true;
  if (watch_ < 0) return WriteEnd::kNotSeen;
  const auto found = write_ends_.find(name);
  if (found == write_ends_.end()) return WriteEnd::kNotSeen;
  return found->second ? WriteEnd::kClosed : WriteEnd::kNotClosed;
}

void PosixFolderWatch::FollowCurrentDirectory() {
  Forget();
  WatchCurrentDirectory();
  new_ = true;
}

void PosixFolderWatch::WatchCurrentDirectory() {
  if (fd_ < 0) fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ < 0) return;
  watch_ = inotify_add_watch(fd_, ".", kWatchedChanges);
  // What was queued before is of no use now (the end of an earlier watch among it): the
  // caller looks at the folder anew after setting a watch up.
  Drain();
}

void PosixFolderWatch::Forget() {
  if (watch_ >= 0) inotify_rm_watch(fd_, watch_);
  watch_ = -1;
  write_ends_.clear();
  read_outside_the_wait_ = false;
}

bool PosixFolderWatch::Drain() {
  if (fd_ < 0) return false;
  alignas(inotify_event) char buffer[4096];
  bool read_any = false;
  while (true) {
    const ssize_t length = read(fd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return read_any;
    read_any = true;
    for (ssize_t offset = 0; offset < length;) {
      inotify_event event;
      std::copy_n(buffer + offset, sizeof event, reinterpret_cast<char*>(&event));
      const char* name = buffer + offset + sizeof event;
      offset += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) write_ends_.clear();  // events were lost
      if (event.wd != watch_) continue;
      if ((event.mask & IN_IGNORED) != 0) {
        watch_ = -1;
        write_ends_.clear();
      }
      if (event.len > 0) NoteWriteEvent(std::string(name), event.mask);
    }
  }
}

void PosixFolderWatch::NoteWriteEvent(const std::string& name, uint32_t mask) {
  // A file renamed onto the name was written whole elsewhere: as good as closed.
  if ((mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
    if (write_ends_.size() >= kMostRememberedFiles) write_ends_.clear();
    write_ends_[name] = true;
  } else if ((mask & (IN_MODIFY | IN_CREATE)) != 0) {
    if (write_ends_.size() >= kMostRememberedFiles) write_ends_.clear();
    write_ends_[name] = false;
  } else if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    write_ends_.erase(name);
  }
}

}  // namespace kelvane
