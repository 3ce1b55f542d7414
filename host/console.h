// The console: where a run with options writes its report, and where the monitor's event
// lines go (standard error, or a log file in its place).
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

  // Whether standard error reaches a place of its own: a terminal or a console, a file, a pipe.
  // Not where it goes nowhere: a Windows program started without a console and without
  // standard handles (from Explorer, or through a shortcut), or on POSIX a standard error that
  // is closed or /dev/null.
  virtual bool ErrorHasAPlace() = 0;
  // From now on what is written to standard error goes to the end of a log file instead, in
  // the encoding of a file (UTF-8), each line handed to the system whole before the call
  // returns, so that none is lost however the program ends. The file is made where it is
  // missing, is never cut, and is never opened through a link. Unless `previous` is empty, a
  // file of that name that holds something is first renamed to `previous` (replacing a file of
  // that name), so that the log begins anew; where that rename fails, the lines go to the end
  // of the file that is there. Raises the system's error when the log can't be opened;
  // standard error then stays as it was.
  virtual void LogErrorTo(const std::string& file, const std::string& previous) = 0;
  // Has standard error (or the log) end with a line of the console's own should a signal end
  // the program, where signals do (POSIX: SIGTERM, SIGHUP and SIGINT, which still end it as
  // before): "[TIME] " + before + the signal's name + after + line feed, the time as the
  // verbose report writes it ("2026-12-13 02:21:07.412 UTC"). Elsewhere nothing.
  virtual void EndLineOnSignal(const std::string& /*before*/, const std::string& /*after*/) {}
};

}  // namespace kelvane
