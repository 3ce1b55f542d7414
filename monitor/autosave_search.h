// The autosave search: waits for an autosave written after the search began.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/clock.h"
#include "host/desktop.h"
#include "host/files.h"

namespace kelvane {

// A write of a save that was just handed on to its turn's command: the search after the
// command looks for a write after this one.
struct HandedWrite {
  std::string save_name;
  FileState state;
};

// What the search uses: the files that it lists and looks at, the clock that times its
// passes, and the desktop whose events it pumps while it waits.
struct SearchServices {
  Files& files;
  Clock& clock;
  Desktop& desktop;
};

// Waits for an autosave in the current directory written after the search began (new, or
// with another size or time than it had then) and returns its name as listed. `searching`
// runs once the search has begun, before the first wait: when the autosaves' states are
// taken, or when their listing failed, before that error passes to the caller. After a
// command, handed names the write that started it, which the search never finds again: only
// a later write of that save counts. A listed file that is gone by the time it is looked at
// is passed over. Raises the host's error when a listed file can't be looked at for another
// reason, and "Path not found" (76) when the game folder is gone.
std::string WaitForNewAutosave(SearchServices services, const std::optional<HandedWrite>& handed,
                               const std::function<void()>& searching);

}  // namespace kelvane
