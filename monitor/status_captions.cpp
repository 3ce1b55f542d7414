// The status window's captions.
#include "monitor/status_captions.h"

#include <string_view>

#include "host/program_facts.h"
#include "monitor/autosave_names.h"

namespace kelvane {

std::string SearchingCaption() { return std::string(kProgramTitle) + " - Searching..."; }

std::string SaveCaption(const std::string& lowered_name) {
  return std::string(kProgramTitle) + " - " + lowered_name;
}

std::string ExecutingCaption() { return std::string(kProgramTitle) + " - Executing..."; }

std::string NotStartedCaption(int16_t turn) {
  return std::string(kProgramTitle) + " - Turn " + std::to_string(turn) + " not started";
}

std::string SkippedCaption(int16_t turn) {
  return std::string(kProgramTitle) + " - Turn " + std::to_string(turn) + " skipped";
}

std::vector<std::string> WidestStatusCaptions() {
  // The turn that takes the most room: a sign and five digits.
  constexpr int16_t kWidestTurn = -32768;
  std::vector<std::string> captions = {SearchingCaption(), ExecutingCaption(),
                                       NotStartedCaption(kWidestTurn), SkippedCaption(kWidestTurn)};
  for (std::string_view pattern : kAutosavePatterns) {
    captions.push_back(SaveCaption(std::string(pattern)));
  }
  return captions;
}

}  // namespace kelvane
