// Finding a window by its title with xdotool, from a test or a benchmark.
#pragma once

#include <string>

namespace kelvane {

// A shell command that prints the id of the first window whose name matches the extended
// regular expression `pattern` (written as a single-quoted shell word, so it must hold no
// quote), waiting up to `seconds` for one to appear. xdotool walks the whole window tree and
// dies on a BadWindow error when any window vanishes during the walk (a box or a frame of
// another program closing), which `search --sync` does not survive; so each try is a plain
// search, run again until it finds the window or the time is up.
inline std::string WindowSearchCommand(const std::string& pattern, int seconds,
                                       bool only_visible = false) {
  const std::string search = std::string("xdotool search ") +
                             (only_visible ? "--onlyvisible " : "") + "--name '" + pattern +
                             "' 2>/dev/null | head -n 1";
  return "tries=" + std::to_string(seconds * 20) + "; id=$(" + search +
         "); while [ -z \"$id\" ] && [ $tries -gt 0 ]; do sleep 0.05; tries=$((tries - 1)); id=$(" +
         search + "); done; printf '%s' \"$id\"";
}

}  // namespace kelvane
