// The settings warning.
#include "monitor/settings_warning.h"

#include "host/runtime/ascii.h"

#ifndef KELVANE_GUIDE_ADDRESS
#error "the build names where the tool's guide is in KELVANE_GUIDE_ADDRESS"
#endif

namespace kelvane {

std::string SettingsWarningText(ProgramFacts& facts) {
  return "Make sure you have a valid '" + LowerAscii(facts.ProgramBaseName()) +
         ".ini' file. Read the scenario\n"
         "documentation or contact the scenario author for more information.\n"
         "\n"
         "If you are the scenario author, go to...\n" KELVANE_GUIDE_ADDRESS
         "\n"
         "... for the latest Kelvane download and documentation.";
}

}  // namespace kelvane
