// The autosave search: waits for an autosave written after the search began.
#include "host/runtime/ascii.h"
#include "monitor/kelvane.h"
#include "monitor/wildcard_listing.h"

namespace kelvane {

std::string modKelvane::FindNewAutosave() {
  const DateTime search_start = services_.clock.Now();
  events_->SearchBegun();
  form_.Caption(std::string(kProgramTitle) + " - Searching...");
  WildcardListing listing(services_.files);
  std::string name;
  for (;;) {
    name = listing.First(kAutosavePattern);
    while (!name.empty()) {
      if (search_start < services_.files.FileModified(name)) break;
      name = listing.Next();
      services_.desktop.PumpEvents();
    }
    if (!name.empty()) {
      services_.desktop.PumpEvents();
      break;
    }
    // Nothing qualified in this pass: rather than list again at once, which would keep a
    // core busy for the whole game, wait until the folder changes or a short while passes.
    services_.desktop.PumpEventsAndWait();
  }
  form_.Caption(std::string(kProgramTitle) + " - " + LowerAscii(name));
  events_->SaveFound(name);
  return name;
}

}  // namespace kelvane
