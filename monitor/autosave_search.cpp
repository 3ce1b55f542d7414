// The autosave search: waits for an autosave written after the search began.
#include "host/wildcard.h"
#include "monitor/kelvane.h"

namespace kelvane {

std::string modKelvane::FindNewAutosave() {
  const DateTime search_start = host_.Now();
  form_.Caption(host_.Title() + " - Searching...");
  WildcardListing listing(host_);
  std::string name;
  for (;;) {
    name = listing.First(kAutosavePattern);
    while (!name.empty()) {
      if (search_start < host_.FileModified(name)) break;
      name = listing.Next();
      host_.PumpEvents();
    }
    if (!name.empty()) {
      host_.PumpEvents();
      break;
    }
    // Nothing qualified in this pass: rather than list again at once, which would keep a
    // core busy for the whole game, wait until the folder changes or a short while passes.
    host_.PumpEventsAndWait();
  }
  form_.Caption(host_.Title() + " - " + LowerAscii(name));
  return name;
}

}  // namespace kelvane
