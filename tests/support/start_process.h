// Starting a plain command line, as the tests of the hosts do.
#pragma once

#include <optional>
#include <string>

#include "host/processes.h"

namespace kelvane {

// Starts a command line as a separate process in the current directory, as a turn's command
// without a save is started; never waits. Raises as StartCommand does.
inline StartedCommand StartProcess(Processes& processes, const std::string& command_line) {
  return processes.StartCommand(command_line, std::nullopt);
}

}  // namespace kelvane
