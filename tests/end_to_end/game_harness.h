// What the end-to-end tests share: a game folder with the real program and the recorder in it,
// the program started and watched from outside, saves written as the game writes them, and
// the records of the commands that the program started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/save_bytes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace kelvane {

// How the program is started.
struct Launch {
  bool with_display = false;
  // Without the capabilities that let root read and search whatever the permissions say,
  // so that permissions bite as they do for a player's account. Without root, nothing to do.
  bool without_file_privileges = false;
  // The program's arguments, its own name not among them.
  std::vector<std::string> arguments = {};
  // Standard error is a pipe whose reading end is closed, as when a pipeline's reader ended.
  bool standard_error_closed = false;
  // Standard error goes nowhere, as a desktop's launcher may start a program: /dev/null, or
  // no descriptor at all.
  enum class NoError { kNo, kNullDevice, kNoDescriptor };
  NoError standard_error_nowhere = NoError::kNo;
  // SIGINT comes ignored, as a shell starts a job in the background.
  bool interrupt_ignored = false;
  // Environment entries ("NAME=value") that the program gets besides or instead of the
  // test's own.
  std::vector<std::string> environment = {};
};

// One game folder with Kelvane in it, and the program while it runs.
class Game {
 public:
  // A game folder whose name holds `kind` ("kelvane-KIND-N").
  explicit Game(const std::optional<std::string>& settings, const std::string& kind = "test");
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Starts Kelvane from another folder, with standard input on /dev/null and standard
  // output and error in logs; the recorder's records go to another log.
  void Start(bool with_display) { Start(Launch{with_display, false}); }
  void Start(const Launch& launch);

  // The exit status once the program has ended, or -1 when it is still running at the limit.
  int ExitStatus(std::chrono::milliseconds limit = kOutcomeLimit);

  // Runs Kelvane with arguments, without a display, to its end; its exit status, or -1 when
  // it is still running at the limit.
  int Run(const std::vector<std::string>& arguments,
          std::chrono::milliseconds limit = kOutcomeLimit);

  std::string Stdout() const { return logs_.Read("stdout"); }
  std::string Stderr() const { return logs_.Read("stderr"); }
  std::string Records() const { return logs_.Read("records"); }
  // Waits for the text to appear on standard error; true when it did.
  bool StderrHas(const std::string& text, std::chrono::milliseconds limit = kOutcomeLimit) const;
  // How often the text stands on standard error so far.
  int StderrCount(const std::string& text) const;
  // How many records the started commands have written so far.
  int RecordCount() const;

  // The game writes a save in place with the given modification time (seconds since the
  // epoch): the file is truncated, written, then given its time, which is a change of its
  // own.
  void WriteSave(const std::string& name, int turn, int64_t modified);
  // The game writes a save whole at once: the bytes with their time and mode are made
  // outside the game folder and renamed over the save, so that the folder sees one change.
  void ReplaceSave(const std::string& name, const std::string& bytes, int64_t modified,
                   unsigned mode = 0644);

  // The save that a search which began by now will find, written in place in one open as
  // the game writes it, its time the file system's own: any write after the search began is
  // one. Returns its time's second.
  int64_t WriteSaveForTheSearch(const std::string& name, int turn);
  // A new write of a save noted at `noted`, written as above once the monitor has looked at
  // the last one: its fine time differs from the noted one, so that it is a new write whatever
  // its size, with no wait for the clock.
  int64_t WriteSaveAgain(const std::string& name, int turn, int64_t noted);

  // The clock's second as the monitor reads it: the coarse clock the kernel stamps files with.
  static int64_t Now();

  // Waits until the monitor has looked at everything that changed in its folder before the
  // call and sleeps again in its wait for the next change. True when it got there.
  bool AwaitQuiet();

  // A field of /proc/PID/status of the monitor, such as "Threads" or "VmRSS" (as a number;
  // kB for sizes), or -1 when it can't be read.
  long StatusNumber(const std::string& field) const;
  // The monitor's effective capabilities, as /proc/PID/status gives them.
  uint64_t Capabilities() const;
  // The monitor's open descriptors.
  int OpenDescriptors() const;

  pid_t Pid() const { return pid_; }
  const TempFolder& Folder() const { return folder_; }

 private:
  TempFolder folder_;
  TempFolder logs_;
  pid_t pid_ = -1;
};

// The "arg" lines of every record, one vector per record.
std::vector<std::vector<std::string>> RecordedArguments(const std::string& records);
// The first value of a record line, such as "cwd" or "pid", or the empty text.
std::string RecordedValue(const std::string& records, const std::string& name);
// Every value of a record line, one per record, in order.
std::vector<std::string> RecordedValues(const std::string& records, const std::string& name);

// Children of a process that have ended and were not reaped.
int Zombies(pid_t parent);

}  // namespace kelvane
