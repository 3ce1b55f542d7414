// The console: where a run with options writes its report, and where the monitor's event
// lines go.
#pragma once

#include <string>

namespace kelvane {

// Lines are written whole, each ending in a line feed.
class Console {
 public:
  virtual ~Console() = default;
  // Writes to standard output.
  virtual void WriteOutput(const std::string& text) = 0;
  // Writes to standard error.
  virtual void WriteError(const std::string& text) = 0;
  // Ends the report. Where the program has no console and no standard handles (a Windows
  // program started from Explorer), nothing reached anyone so far: what was written is shown
  // now in a message box with the title, as a warning when failed. Elsewhere nothing happens.
  virtual void FinishReport(const std::string& title, bool failed) = 0;
};

}  // namespace kelvane
