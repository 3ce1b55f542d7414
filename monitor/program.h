// The program with its command-line arguments: the choice between the monitor and the
// scenario author's tools.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

namespace kelvane {

// The program with its command-line arguments (without the program's name): without any, the
// monitor (RunKelvane; it never returns), with -v the monitor telling its events on standard
// error; with options, a tool, --help or --version, after which the report is finished (a
// message box where there is no console) and the exit status returned. An unknown option or
// a missing argument writes a one-line error and the usage to standard error and returns 2.
int RunKelvaneWithArguments(HostServices services, const std::vector<std::string>& arguments);

}  // namespace kelvane
