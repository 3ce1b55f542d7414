// The folder watch: what the host has seen happen to the files of the current directory.
#pragma once

#include <string>

namespace kelvane {

// What the host has seen of the end of the last write to a file.
enum class WriteEnd {
  kClosed,     // its writer closed it (or a whole file was renamed onto its name), no write since
  kNotClosed,  // the host sees closes here, and saw a write to it with no close after it yet
  kNotSeen,    // the host sees no closes here (no folder watch, Windows), or saw no event for it
};

// The watch follows the current directory; a change in it also ends the desktop's wait
// (Desktop::PumpEventsAndWait), which is where each platform reads its events.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // How the last write to a file of the current directory ended, as far as the host has
  // seen it by now: events up to the call are taken into account.
  virtual WriteEnd LastWriteEnd(const std::string& name) = 0;
};

}  // namespace kelvane
