// The writers' check: whether a program holds a file open for writing.
#pragma once

#include <string>

namespace kelvane {

// Who holds a file open for writing, as the system tells it.
enum class Writers {
  kNone,       // no program holds it open for writing: its last write is over
  kSome,       // a program holds it open for writing: a write is under way, paused or not
  kUnknown,    // the system can't tell for this file (a file system without the check, a file
               // of another user)
  kUntrusted,  // the system answers "held" in this folder even for a file that no one holds
               // open for writing (a network folder that refuses the check so): its answer
               // tells nothing here
  kUntried,    // the system answers "held", and whether it says so even of a file that no one
               // holds can't be tried: the folder can't be written, so no file of the host's
               // own can be made there to ask about. Its answer is not used
};

class WritersCheck {
 public:
  virtual ~WritersCheck() = default;
  // Asks the system whether any program holds a file of the current directory open for
  // writing. For a file whose write is under way, and only then: the check may hold the file
  // for a moment (microseconds, sharing reading and deletion), in which a writer's new open
  // waits (POSIX, a blocking open), or fails (Windows, Wine, a POSIX open without blocking);
  // a writer's delete or rename never fails. The first check in a folder also asks the system
  // about a file that the host makes there for a moment, which no one holds open for writing:
  // where even that is said to be held, the answer is kUntrusted for every file of the folder
  // that is said to be held; where no such file can be made, kUntried.
  // Raises "File not found" (53) when the file is gone.
  virtual Writers WritersOf(const std::string& name) = 0;
};

}  // namespace kelvane
