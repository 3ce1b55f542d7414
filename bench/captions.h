// What a contender shows: its caption lines, read from pipes (a monitor's standard error
// without a display, or a spy on its window's title).
#pragma once

#include <poll.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvane {

class Captions {
 public:
  Captions() = default;
  ~Captions();
  Captions(const Captions&) = delete;
  Captions& operator=(const Captions&) = delete;

  // Reads lines from `fd` (a pipe's read end, which this now owns) from now on.
  void Follow(int fd);
  // One wait for each pipe followed, in the order that Read takes them back.
  void AddWaits(std::vector<pollfd>& waits) const;
  // Reads what the waits from `first` on say has arrived; a pipe whose writer has ended is read
  // to its end and then let go.
  void Read(const std::vector<pollfd>& waits, size_t first);

  // Every caption line seen so far, oldest first.
  const std::vector<std::string>& Lines() const { return lines_; }
  // How often a caption was seen from the index `from` on.
  int Count(const std::string& caption, size_t from = 0) const;

 private:
  void ReadPipe(int fd, std::string& pending);

  // Read ends of pipes, with the part of a line not yet ended.
  std::vector<std::pair<int, std::string>> pipes_;
  std::vector<std::string> lines_;
};

// The quoted text of a line such as `_NET_WM_NAME(UTF8_STRING) = "Kelvane - ab_auto.sav"`, as
// xprop reports a title, or the line itself when it quotes nothing.
std::string CaptionOf(const std::string& line);

}  // namespace kelvane
