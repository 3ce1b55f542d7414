// The wildcard listing: names in the current directory that match a pattern, one at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

namespace kelvane {

// True when name matches pattern: '?' stands for exactly one character of any kind, and
// every other character for itself, ASCII letter case ignored. Only '?' is special.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// Walks the listing of the current directory and gives the names that match.
class WildcardListing {
 public:
  explicit WildcardListing(FolderListing& folder) : folder_(folder) {}
  // Starts a new listing: the first matching name, or the empty text.
  std::string First(const std::string& pattern);
  // The next matching name of the same listing, or the empty text at its end.
  std::string Next();

 private:
  FolderListing& folder_;
  std::string pattern_;
  std::unique_ptr<DirectoryListing> listing_;
};

}  // namespace kelvane
