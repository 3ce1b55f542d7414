// The autosaves of other names than the watched one.
#include "monitor/other_autosaves.h"

#include "host/runtime/run_time_error.h"
#include "monitor/autosave_names.h"
#include "monitor/wildcard_listing.h"

namespace kelvane {

std::vector<std::string> OtherAutosaves::WrittenSince(const std::string& watched) {
  std::map<std::string, FileState> now;
  try {
    WildcardListing listing(files_);
    for (std::string name = listing.First(kAutosaveNamePatterns); !name.empty();
         name = listing.Next()) {
      if (name == watched) continue;
      try {
        now.emplace(name, files_.FileStateOf(name));
      } catch (const RunTimeError&) {
        // Gone, or not to be looked at now: the next look sees it as it is then.
      }
    }
  } catch (const RunTimeError&) {
    return {};
  }
  std::vector<std::string> written;
  if (states_) {
    for (const auto& [name, state] : now) {
      const auto before = states_->find(name);
      if ((before == states_->end() || before->second != state) && told_.insert(name).second) {
        written.push_back(name);
      }
    }
  }
  states_ = std::move(now);
  return written;
}

}  // namespace kelvane
