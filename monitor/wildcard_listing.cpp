// The wildcard listing. The matching is ours on every platform: the platforms' own matchers
// differ (8.3 short names, '?' before a dot), and the game's names are plain.
#include "monitor/wildcard_listing.h"

#include <algorithm>
#include <utility>

#include "host/runtime/ascii.h"

namespace kelvane {
bool MatchesWildcard(std::string_view pattern, std::string_view name,
                     const CharacterBytes& character_bytes) {
  size_t at = 0;
  for (const char p : pattern) {
    if (at >= name.size()) return false;
    if (p == '?') {
      at += character_bytes ? std::max<size_t>(1, character_bytes(name.substr(at))) : 1;
    } else if (FoldAscii(p) != FoldAscii(name[at++])) {
      return false;
    }
  }
  return at == name.size();
}

namespace {

// A pattern as the platform's wildcard: each '?' of ours stands for one character as the host
// counts it, which the platform may count otherwise, so any run of them becomes '*'.
std::string AnyRuns(std::string_view pattern) {
  std::string wildcard;
  for (char c : pattern) {
    if (c != '?' && c != '*') {
      wildcard += c;
    } else if (wildcard.empty() || wildcard.back() != '*') {
      wildcard += '*';
    }
  }
  return wildcard;
}

}  // namespace

std::string PlatformWildcard(std::span<const std::string_view> patterns) {
  if (patterns.empty()) return "*";
  // Wildcards of one length become one: where they differ, any character may stand. One
  // listing walks the folder once, where a listing per pattern walks it again for each (under
  // Wine, among 20,000 files, "*_auto.*" lists in 13 ms, two listings take 21 ms). Patterns
  // that differ only in the length of a run of '?' give one wildcard already.
  std::string merged = AnyRuns(patterns.front());
  for (std::string_view pattern : patterns.subspan(1)) {
    const std::string wildcard = AnyRuns(pattern);
    if (wildcard.size() != merged.size()) return "*";
    for (size_t i = 0; i < merged.size(); ++i) {
      if (FoldAscii(wildcard[i]) != FoldAscii(merged[i])) merged[i] = '?';
    }
  }
  // The platform's matches are then a superset of ours.
  return AnyRuns(merged);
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
    const auto character_bytes = [this](std::string_view text) {
      return folder_.CharacterBytes(text);
    };
    const bool matches = std::any_of(patterns_.begin(), patterns_.end(), [&](const auto& p) {
      return MatchesWildcard(p, *name, character_bytes);
    });
    if (matches) return *name;
  }
  listing_.reset();
  return std::string();
}

UnlistedMatches::UnlistedMatches(DirectoryLister& folder,
                                 std::span<const std::string_view> patterns,
                                 std::function<void(const UnlistedName&)> tell)
    : folder_(folder), patterns_(patterns.begin(), patterns.end()), tell_(std::move(tell)) {
  folder_.TellUnlistedNamesTo(this);
}

void UnlistedMatches::Unlisted(const UnlistedName& name) {
  // The shown name holds one '?' for each character that the system can't give, so that it
  // matches a pattern as the name itself would.
  const auto character_bytes = [this](std::string_view text) {
    return folder_.CharacterBytes(text);
  };
  const bool matches = std::any_of(patterns_.begin(), patterns_.end(), [&](std::string_view p) {
    return MatchesWildcard(p, name.shown, character_bytes);
  });
  if (matches) tell_(name);
}

}  // namespace kelvane
