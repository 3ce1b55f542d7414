// The autosaves of other names than the watched one, and their writes.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/files.h"

namespace kelvane {

// Looks at the autosaves beside the watched one. A new game with another leader writes an
// autosave of another name, which the monitor does not follow: a hot-seat game may write
// several names in one turn, and one game's write must not stop another's commands. Such a
// write is told instead, once per name for as long as the same save is watched.
class OtherAutosaves {
 public:
  explicit OtherAutosaves(Files& files) : files_(files) {}
  // Starts over for a newly watched save: the others, as they are at the next look, are their
  // state from before.
  void Forget() {
    states_.reset();
    told_.clear();
  }
  // The other autosaves written since the last look (new, or of another size or time), each
  // named once. A look that fails finds none.
  std::vector<std::string> WrittenSince(const std::string& watched);

 private:
  Files& files_;
  std::optional<std::map<std::string, FileState>> states_;
  std::set<std::string> told_;
};

}  // namespace kelvane
