// The records that the stand-in command leaves: one line a start, appended to a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

// One line of the stamp file: when a started command began to run, the size of the file its
// first argument names as the command found it (-1: none), and its arguments.
struct Stamp {
  int64_t start_ns = 0;
  int64_t named_bytes = -1;
  std::vector<std::string> arguments;
};

// Parses one line, `<start ns> <bytes> <argument>...`.
Stamp ParseStamp(const std::string& line);

// The stamp file of a run, made empty at the start and watched for the lines that the
// commands append.
class StampFile {
 public:
  // Makes `path` empty; throws when it can't, or can't watch its folder.
  explicit StampFile(std::string path);
  ~StampFile();
  StampFile(const StampFile&) = delete;
  StampFile& operator=(const StampFile&) = delete;

  const std::string& Path() const { return path_; }
  // An inotify descriptor that is ready when the file has changed.
  int Watch() const { return watch_; }
  // Takes in the lines appended since the last call.
  void Read();
  // Every stamp so far, in the order they were written.
  const std::vector<Stamp>& All() const { return stamps_; }

 private:
  std::string path_;
  int watch_ = -1;
  int64_t offset_ = 0;
  std::string pending_;
  std::vector<Stamp> stamps_;
};

}  // namespace kelvane
