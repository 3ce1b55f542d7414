// Finding a window by its title with xdotool, from a test or a benchmark.
#pragma once

#include <string>

#include "tests/support/shell.h"

namespace kelvane {

// A shell command that prints the id of the first window whose name matches the extended
// regular expression `pattern`, waiting up to `seconds` for one to appear. xdotool walks the
// whole window tree and dies on a BadWindow error when any window vanishes during the walk
// (a box or a frame of another program closing), which `search --sync` does not survive; so
// each try is a plain search, run again until it finds the window or the time is up.
inline std::string WindowSearchCommand(const std::string& pattern, int seconds,
                                       bool only_visible = false) {
  const std::string search = std::string("xdotool search ") +
                             (only_visible ? "--onlyvisible " : "") + "--name " + Quoted(pattern) +
                             " 2>/dev/null | head -n 1";
  return "tries=" + std::to_string(seconds * 20) + "; while id=$(" + search +
         "); [ -z \"$id\" ] && [ $tries -gt 0 ]; do sleep 0.05; tries=$((tries - 1)); done; "
         "printf '%s' \"$id\"";
}

// A shell command that prints the ids of the windows whose name matches `pattern` now, and
// nothing when there is none. A search that died of a vanishing window is run again, so
// that its silence is never taken for "no such window"; if it keeps dying, its error text
// is printed, which a caller checking for absence counts as presence.
inline std::string WindowPresenceCommand(const std::string& pattern) {
  return "for try in 1 2 3 4 5 6 7 8 9 10; do found=$(xdotool search --name " + Quoted(pattern) +
         " 2>&1); case \"$found\" in *'X Error'*) sleep 0.05;; *) break;; esac; done; "
         "printf '%s' \"$found\"";
}

}  // namespace kelvane
