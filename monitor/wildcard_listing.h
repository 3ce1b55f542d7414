// The wildcard listing: names in the current directory that match one of a few patterns,
// one at a time.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

namespace kelvane {

// The bytes of the character that begins a text, as a listing's names count them.
using CharacterBytes = std::function<size_t(std::string_view)>;

// True when name matches pattern: '?' stands for exactly one character of any kind (as
// character_bytes counts them; by default one byte), and every other character of the
// pattern for itself, ASCII letter case ignored. Only '?' is special.
bool MatchesWildcard(std::string_view pattern, std::string_view name,
                     const CharacterBytes& character_bytes = nullptr);

// The wildcard that the platform may narrow a listing to ('*' any run of characters, '?'
// one): every name that matches one of the patterns matches it, whatever the code page.
std::string PlatformWildcard(std::span<const std::string_view> patterns);

// Walks the listing of the current directory and gives the names that match one of the
// patterns, in the listing's order, each once.
class WildcardListing {
 public:
  explicit WildcardListing(DirectoryLister& folder) : folder_(folder) {}
  // Starts a new listing: the first matching name, or the empty text.
  std::string First(std::span<const std::string_view> patterns);
  // The next matching name of the same listing, or the empty text at its end.
  std::string Next();

 private:
  DirectoryLister& folder_;
  std::vector<std::string> patterns_;
  std::unique_ptr<DirectoryListing> listing_;
};

// While it lives, hears the names that the folder's listings pass over (names that the system
// can't hand on whole) and tells those that match one of the patterns, as they are shown.
class UnlistedMatches final : public UnlistedNameListener {
 public:
  UnlistedMatches(DirectoryLister& folder, std::span<const std::string_view> patterns,
                  std::function<void(const UnlistedName&)> tell);
  ~UnlistedMatches() override { folder_.TellUnlistedNamesTo(nullptr); }
  UnlistedMatches(const UnlistedMatches&) = delete;
  UnlistedMatches& operator=(const UnlistedMatches&) = delete;

  void Unlisted(const UnlistedName& name) override;

 private:
  DirectoryLister& folder_;
  std::vector<std::string_view> patterns_;
  std::function<void(const UnlistedName&)> tell_;
};

}  // namespace kelvane
