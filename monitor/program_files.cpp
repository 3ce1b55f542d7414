// The files beside the program that are named after it.
#include "monitor/program_files.h"

namespace kelvane {

std::string SettingsFileName(ProgramFacts& facts) {
  return facts.ProgramFolder() + facts.PathSeparator() + facts.ProgramBaseName() + ".ini";
}

std::string LogFileName(ProgramFacts& facts, const std::string& kind) {
  return facts.ProgramFolder() + facts.PathSeparator() + facts.ProgramBaseName() + "-log" + kind +
         ".txt";
}

}  // namespace kelvane
