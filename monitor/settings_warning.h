// The settings warning: what start-up shows, before the program ends, when the settings file
// gives no turns.
#pragma once

#include <string>

#include "host/program_facts.h"

namespace kelvane {

// The warning's title.
inline constexpr char kSettingsWarningTitle[] = "Kelvane Settings Not Found";

// The warning's six lines: the settings file to check, named by the program's base name in
// lower case, and where the scenario author finds the guide.
std::string SettingsWarningText(ProgramFacts& facts);

}  // namespace kelvane
