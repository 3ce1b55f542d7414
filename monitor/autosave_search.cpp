// The autosave search: waits for an autosave written after the search began.
#include "monitor/autosave_search.h"

#include <map>

#include "host/runtime/run_time_error.h"
#include "monitor/autosave_names.h"
#include "monitor/pace.h"
#include "monitor/wildcard_listing.h"

namespace kelvane {
namespace {

// The listed file's size and time, or nothing when the file is gone by the time it is asked
// for: the game may delete or replace a save between the listing and this look, and a file
// that is gone was not written after the search began.
std::optional<FileState> StateOfListedFile(Files& files, const std::string& name) {
  try {
    return files.FileStateOf(name);
  } catch (const RunTimeError& error) {
    if (error.Number() == kFileNotFound) return std::nullopt;
    throw;
  }
}

// Each autosave's size and time as they are when the search begins: nothing for one that
// can't be looked at then, whose first look that succeeds stands for its state at the start,
// so that an old save is never taken for a new one.
using AutosaveStates = std::map<std::string, std::optional<FileState>>;

AutosaveStates AutosavesBefore(Files& files) {
  AutosaveStates states;
  WildcardListing listing(files);
  for (std::string name = listing.First(kAutosaveNamePatterns); !name.empty();
       name = listing.Next()) {
    try {
      states.emplace(name, files.FileStateOf(name));
    } catch (const RunTimeError& error) {
      if (error.Number() != kFileNotFound) states.emplace(name, std::nullopt);
    }
  }
  return states;
}

// True when a listed autosave was written after the search began: it is new, or its size or
// time differs from what they were then. A save's time is compared with nothing but its own
// earlier time, since the clock that stamps a file (a file server's, or a finer tick) may be
// ahead of the one that Kelvane reads or behind it, by any amount.
bool WrittenSince(Files& files, AutosaveStates& before, const std::string& name) {
  const std::optional<FileState> state = StateOfListedFile(files, name);
  if (!state) return false;
  const auto found = before.find(name);
  if (found == before.end()) return true;
  if (!found->second) {
    found->second = state;
    return false;
  }
  return *found->second != *state;
}

}  // namespace

std::string WaitForNewAutosave(SearchServices services, const std::optional<HandedWrite>& handed,
                               const std::function<void()>& searching) {
  // Taken before the search is told as begun, so that every write after that counts; it is
  // told all the same when the listing fails.
  AutosaveStates before;
  try {
    before = AutosavesBefore(services.files);
  } catch (const RunTimeError&) {
    searching();
    throw;
  }
  searching();
  // The search after a command looks for a write after the one that started it, even where
  // the command or the game wrote the save again before this search began.
  if (handed) before.insert_or_assign(handed->save_name, handed->state);
  WildcardListing listing(services.files);
  for (;;) {
    const int64_t pass_start = services.clock.SteadyMilliseconds();
    std::string name = listing.First(kAutosaveNamePatterns);
    while (!name.empty() && !WrittenSince(services.files, before, name)) {
      name = listing.Next();
      services.desktop.PumpEvents();
    }
    if (!name.empty()) {
      services.desktop.PumpEvents();
      return name;
    }
    // A folder that is gone lists nothing, ever: the search ends with the error for the caller
    // to tell, rather than wait for a save there.
    if (!services.files.CurrentPlaceIsThere()) {
      throw RunTimeError(kPathNotFound, SystemCause{0, "the game folder is gone", "search"});
    }
    // Nothing qualified in this pass: rather than list again at once, which would keep a
    // core busy for the whole game, wait until the folder changes (or, without a watch on
    // it, a short while passes), so that a crowded folder is listed only when it changed.
    services.desktop.PumpEventsAndWait(
        IdleWaitMilliseconds(services.desktop.CurrentDirectorySight(),
                             services.clock.SteadyMilliseconds() - pass_start));
  }
}

}  // namespace kelvane
