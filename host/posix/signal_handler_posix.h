// A signal handled by a function that does nothing, for the POSIX services that must survive
// a signal without ignoring it.
#pragma once

#include <signal.h>

namespace kelvane {

// Installs a handler that does nothing for a signal, with the given flags (SA_RESTART among
// them, so that no call of ours is cut short). A handler rather than SIG_IGN: an ignored
// signal is inherited across exec by a started command, a handled one falls back to its
// default there. True when it was installed.
inline bool HandleSignalQuietly(int signal, int flags) {
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace kelvane
