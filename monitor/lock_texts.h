// What the player is told of the monitor lock's answer at start-up: another monitor already
// runs for the folder, or the lock file can't be used.
#pragma once

#include <optional>
#include <string>

#include "host/monitor_lock.h"
#include "host/program_facts.h"

namespace kelvane {

// What a second start in the folder tells the user.
std::string AlreadyWatchedText(ProgramFacts& facts, const MonitorHolder& holder);

// The start-up warning where the lock file can't be used: what still keeps a second monitor
// out (and what took this build's own guard, when a program that is no monitor of this
// user's did), and what the player can do.
std::string UnguardedText(ProgramFacts& facts, MonitorGuard guard,
                          const std::optional<GuardTaker>& guard_taken = std::nullopt);

// Who took this build's own guard of a folder: "process 4321 of user bob, which is no
// Kelvane of yours", or "a program that does not answer as Kelvane does" where the system
// tells nothing of it.
std::string GuardTakerText(const GuardTaker& taker);

}  // namespace kelvane
