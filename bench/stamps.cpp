// Reading the stand-in command's records as they are appended.
#include "bench/stamps.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "bench/lines.h"

namespace kelvane {

Stamp ParseStamp(const std::string& line) {
  std::istringstream in(line);
  Stamp stamp;
  in >> stamp.start_ns >> stamp.named_bytes;
  for (std::string word; in >> word;) stamp.arguments.push_back(word);
  return stamp;
}

StampFile::StampFile(std::string path) : path_(std::move(path)) {
  // The file is there from the start, so that its changes are watched.
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("can't make " + path_);
  close(fd);
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0 || inotify_add_watch(watch_, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
    throw std::runtime_error("can't watch " + folder);
  }
}

StampFile::~StampFile() {
  if (watch_ >= 0) close(watch_);
}

void StampFile::Read() {
  // What the watch has queued only says that something changed.
  alignas(inotify_event) char events[4096];
  while (read(watch_, events, sizeof events) > 0) {
  }
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[4096];
  ssize_t length;
  while ((length = pread(fd, buffer, sizeof buffer, offset_)) > 0) {
    pending_.append(buffer, static_cast<size_t>(length));
    offset_ += length;
  }
  close(fd);
  while (const std::optional<std::string> line = TakeLine(pending_)) {
    stamps_.push_back(ParseStamp(*line));
  }
}

}  // namespace kelvane
