// The autosave search: waits for an autosave written after the search began.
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

}  // namespace

std::string modKelvane::FindNewAutosave() {
  const DateTime search_start = services_.clock.Now();
  events_->SearchBegun();
  form_.Caption(SearchingCaption());
  WildcardListing listing(services_.files);
  std::string name;
  for (;;) {
    const int64_t pass_start = services_.clock.SteadyMilliseconds();
    name = listing.First(kAutosaveNamePatterns);
    while (!name.empty()) {
      if (search_start < TimeOfListedFile(services_.files, name)) break;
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
