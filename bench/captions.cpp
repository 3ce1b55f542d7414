// Caption lines from pipes.
#include "bench/captions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "bench/lines.h"

namespace kelvane {

Captions::~Captions() {
  for (auto& [fd, pending] : pipes_) close(fd);
}

void Captions::Follow(int fd) {
  // The pipe is made nonblocking so that ReadPipe's read loop stops once the pipe is empty instead
  // of blocking the driver.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  pipes_.emplace_back(fd, std::string());
}

void Captions::AddWaits(std::vector<pollfd>& waits) const {
  for (const auto& [fd, pending] : pipes_) waits.push_back(pollfd{fd, POLLIN, 0});
}

// The waits are walked from the last down to `first`, so erasing a pipe leaves the indices still
// to visit unchanged; waits[i] belongs to pipes_[i - first] because AddWaits pushed them in
// pipes_' order. A pipe is let go only on hangup or error without POLLIN, so buffered data is read
// before.
void Captions::Read(const std::vector<pollfd>& waits, size_t first) {
  for (size_t i = waits.size(); i-- > first;) {
    auto& [fd, pending] = pipes_[i - first];
    if (waits[i].revents & POLLIN) ReadPipe(fd, pending);
    if ((waits[i].revents & (POLLHUP | POLLERR)) && !(waits[i].revents & POLLIN)) {
      close(fd);
      pipes_.erase(pipes_.begin() + static_cast<ptrdiff_t>(i - first));
    }
  }
}

int Captions::Count(const std::string& caption, size_t from) const {
  if (from >= lines_.size()) return 0;
  return static_cast<int>(
      std::count(lines_.begin() + static_cast<ptrdiff_t>(from), lines_.end(), caption));
}

// Reads until read returns 0 at end or -1 on an empty nonblocking pipe, then takes every ended
// line; blank lines are dropped and an unended tail stays in `pending`.
void Captions::ReadPipe(int fd, std::string& pending) {
  char buffer[4096];
  ssize_t length;
  while ((length = read(fd, buffer, sizeof buffer)) > 0) {
    pending.append(buffer, static_cast<size_t>(length));
  }
  while (const std::optional<std::string> line = TakeLine(pending)) {
    if (!line->empty()) lines_.push_back(CaptionOf(*line));
  }
}

// For `T = "ab"` (8 characters) the marker is at 2, so the text taken starts at 5 and is 8 - 2 - 4
// = 2 long: `ab`, without the closing quote.
std::string CaptionOf(const std::string& line) {
  const size_t open = line.find("= \"");
  if (open == std::string::npos || line.back() != '"') return line;
  return line.substr(open + 3, line.size() - open - 4);
}

}  // namespace kelvane
