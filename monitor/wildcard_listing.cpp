// The wildcard listing. The matching is ours on every platform: the platforms' own matchers
// differ (8.3 short names, '?' before a dot), and the game's names are plain.
#include "monitor/wildcard_listing.h"

#include "host/runtime/ascii.h"

namespace kelvane {
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (pattern.size() != name.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && FoldAscii(pattern[i]) != FoldAscii(name[i])) return false;
  }
  return true;
}

namespace {

// What the platform may narrow a listing to: each '?' of ours stands for one byte, which is
// one character to the platform only in single-byte code pages, so any run of them becomes
// '*'. The platform's matches are then a superset of ours.
std::string PlatformWildcard(const std::string& pattern) {
  std::string wildcard;
  for (char c : pattern) {
    if (c != '?') {
      wildcard += c;
    } else if (wildcard.empty() || wildcard.back() != '*') {
      wildcard += '*';
    }
  }
  return wildcard;
}

}  // namespace

std::string WildcardListing::First(const std::string& pattern) {
  pattern_ = pattern;
  listing_.reset();  // one listing at a time: the old walk ends before the new one starts
  listing_ = folder_.ListCurrentDirectoryNarrowedTo(PlatformWildcard(pattern));
  return Next();
}

std::string WildcardListing::Next() {
  if (!listing_) return std::string();
  while (auto name = listing_->Next()) {
    if (MatchesWildcard(pattern_, *name)) return *name;
  }
  listing_.reset();
  return std::string();
}

}  // namespace kelvane
