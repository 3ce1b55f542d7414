// The autosave search: waits for an autosave written after the search began.
#include <map>

#include "host/runtime/run_time_error.h"
#include "monitor/kelvane.h"
#include "monitor/pace.h"
#include "monitor/wildcard_listing.h"

namespace kelvane {
namespace {

// The listed file's time, or zero when the file is gone by the time it is asked for: the
// game may delete or replace a save between the listing and this look, and a file that is
// gone was not written after the search began.
DateTime TimeOfListedFile(Files& files, const std::string& name) {
  try {
    return files.FileModified(name);
  } catch (const RunTimeError& error) {
    if (error.Number() == kFileNotFound) return DateTime();
    throw;
  }
}

// Each autosave's size and fine time, as they are before the search begins. A file's time
// can be stamped in the second after the one that the clock reads (the kernel may stamp a
// file finely while the clock reads the coarse tick), so that a save written just before the
// search, such as the one whose command was just started, may seem newer than the start.
// A file that can't be looked at is left out, so that nothing is passed over for it.
std::map<std::string, FileState> AutosavesBefore(Files& files) {
  std::map<std::string, FileState> states;
  WildcardListing listing(files);
  for (std::string name = listing.First(kAutosaveNamePatterns); !name.empty();
       name = listing.Next()) {
    try {
      states.emplace(name, files.FileStateOf(name));
    } catch (const RunTimeError&) {
    }
  }
  return states;
}

// True when a listed file's time, later than the search start, may be such a stamp of a write
// from before the start: it lies in the second after the start, and the file is as it was
// before the search began. The clocks differ by less than a second, so a time further ahead
// is no such stamp and is taken as it comes.
bool WrittenBeforeTheStart(Files& files, const std::map<std::string, FileState>& before,
                           const std::string& name, DateTime search_start, DateTime modified) {
  if (modified > DateTime::FromSeconds(search_start.Seconds() + 1)) return false;
  const auto found = before.find(name);
  if (found == before.end()) return false;
  try {
    return files.FileStateOf(name) == found->second;
  } catch (const RunTimeError&) {
    return false;
  }
}

}  // namespace

std::string modKelvane::FindNewAutosave() {
  events_->SearchBegun();
  form_.Caption(SearchingCaption());
  // Taken before the clock is read, so that a write after the start always shows as a change.
  const std::map<std::string, FileState> before = AutosavesBefore(services_.files);
  const DateTime search_start = services_.clock.Now();
  WildcardListing listing(services_.files);
  std::string name;
  for (;;) {
    const int64_t pass_start = services_.clock.SteadyMilliseconds();
    name = listing.First(kAutosaveNamePatterns);
    while (!name.empty()) {
      const DateTime modified = TimeOfListedFile(services_.files, name);
      if (search_start < modified &&
          !WrittenBeforeTheStart(services_.files, before, name, search_start, modified)) {
        break;
      }
      name = listing.Next();
      services_.desktop.PumpEvents();
    }
    if (!name.empty()) {
      services_.desktop.PumpEvents();
      break;
    }
    // Nothing qualified in this pass: rather than list again at once, which would keep a
    // core busy for the whole game, wait until the folder changes (or, without a watch on
    // it, a short while passes), so that a crowded folder is listed only when it changed.
    services_.desktop.PumpEventsAndWait(
        IdleWaitMilliseconds(services_.desktop.CurrentDirectorySight(),
                             services_.clock.SteadyMilliseconds() - pass_start));
  }
  form_.Caption(SaveCaption(services_.files.LowerCaseName(name)));
  events_->SaveFound(name);
  return name;
}

}  // namespace kelvane
