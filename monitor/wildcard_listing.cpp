// The wildcard listing. The matching is ours on every platform: the platforms' own matchers
// differ (8.3 short names, '?' before a dot), and the game's names are plain.
#include "monitor/wildcard_listing.h"

#include <algorithm>

#include "host/runtime/ascii.h"

namespace kelvane {
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (pattern.size() != name.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && FoldAscii(pattern[i]) != FoldAscii(name[i])) return false;
  }
  return true;
}

std::string PlatformWildcard(std::span<const std::string_view> patterns) {
  if (patterns.empty()) return "*";
  // Patterns of one length become one: where they differ, any character may stand. One
  // listing walks the folder once, where a listing per pattern walks it again for each (under
  // Wine, among 20,000 files, "*_auto.*" lists in 13 ms, two listings take 21 ms).
  std::string merged(patterns.front());
  for (std::string_view pattern : patterns.subspan(1)) {
    if (pattern.size() != merged.size()) return "*";
    for (size_t i = 0; i < merged.size(); ++i) {
      if (FoldAscii(pattern[i]) != FoldAscii(merged[i])) merged[i] = '?';
    }
  }
  // Each '?' of ours stands for one byte, which is one character to the platform only in
  // single-byte code pages, so any run of them becomes '*'. The platform's matches are then
  // a superset of ours.
  std::string wildcard;
  for (char c : merged) {
    if (c != '?') {
      wildcard += c;
    } else if (wildcard.empty() || wildcard.back() != '*') {
      wildcard += '*';
    }
  }
  return wildcard;
}

std::string WildcardListing::First(std::span<const std::string_view> patterns) {
  patterns_.assign(patterns.begin(), patterns.end());
  listing_.reset();  // one listing at a time: the old walk ends before the new one starts
  listing_ = folder_.ListCurrentDirectoryNarrowedTo(PlatformWildcard(patterns));
  return Next();
}

std::string WildcardListing::Next() {
  if (!listing_) return std::string();
  while (auto name = listing_->Next()) {
    const bool matches = std::any_of(patterns_.begin(), patterns_.end(),
                                     [&](const auto& p) { return MatchesWildcard(p, *name); });
    if (matches) return *name;
  }
  listing_.reset();
  return std::string();
}

}  // namespace kelvane
