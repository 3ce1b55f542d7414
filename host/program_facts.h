// Program facts: where the running program lives and what it is called.
#pragma once

#include <string>

namespace kelvane {

// The program's title: the status window's caption begins with it, and reports bear it.
inline constexpr char kProgramTitle[] = "Kelvane";

// The folder of the running executable, without a trailing separator unless it is a root;
// the executable's name without its extension, and with it; the folder separator; and
// whether the desktop starts a program with a file dropped on it, as Windows' Explorer does,
// which is how a player who double-clicks can hand the program its settings file.
class ProgramFacts {
 public:
  virtual ~ProgramFacts() = default;
  virtual std::string ProgramFolder() = 0;
  virtual std::string ProgramBaseName() = 0;
  virtual std::string ProgramFileName() = 0;
  virtual char PathSeparator() = 0;
  virtual bool TakesDroppedFiles() = 0;
  // The build that runs, as a report names it: "the Linux build", "the Windows build", or
  // "the Windows build under Wine 8.0".
  virtual std::string BuildName() = 0;
};

}  // namespace kelvane
