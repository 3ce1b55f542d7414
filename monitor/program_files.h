// The files beside the program that are named after it: the settings file, and the log that
// the verbose report keeps where standard error goes nowhere.
#pragma once

#include <string>

#include "host/program_facts.h"

namespace kelvane {

// The settings file's full name: the program's folder, a separator, the executable's name
// without extension and ".ini".
std::string SettingsFileName(ProgramFacts& facts);

// The verbose report's log file: the program's folder, a separator, the executable's name
// without extension, "-log", `kind` and ".txt" ("kelvane-log.txt", "kelvane-log-previous.txt").
std::string LogFileName(ProgramFacts& facts, const std::string& kind);

}  // namespace kelvane
