// Helpers of the tests that drive Wine from Linux: shell commands, and Windows programs run
// under Wine in the Windows build's prefix (KELVANE_WINE_RUN and KELVANE_WINE_PREFIX name the
// runner and the prefix).
#pragma once

#include <string>

#include "tests/support/shell.h"

namespace kelvane {

// Wine's drive Z: is the Linux root, so a Linux path is this Windows path there.
inline std::string WindowsPath(const std::string& path) {
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// What a Windows program prints when Wine runs it in a prefix (the Windows build's by
// default); arguments are shell words, quoted.
inline std::string WineRun(const std::string& program, const std::string& arguments,
                           const std::string& prefix = KELVANE_WINE_PREFIX) {
  return Shell(Quoted(KELVANE_WINE_RUN) + " " + Quoted(prefix) + " " + Quoted(program) + " " +
               arguments + " 2>/dev/null");
}

}  // namespace kelvane
