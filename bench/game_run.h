// One contender of the trigger benchmark running in a temporary game folder: started there,
// fed saves, and watched through what it shows (its captions) and what it does (the files
// it reads, the stamps its commands leave).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace kelvane {

// One line of the stamp file: when a started command began to run, the size of the file its
// first argument names as the command found it (-1: none), and its arguments.
struct Stamp {
  int64_t start_ns = 0;
  int64_t named_bytes = -1;
  std::vector<std::string> arguments;
};

class GameRun {
 public:
  // Makes an empty game folder and a folder for the stamps beside it, both watched.
  GameRun();
  // Ends every process this run started and removes both folders.
  ~GameRun();
  GameRun(const GameRun&) = delete;
  GameRun& operator=(const GameRun&) = delete;

  const std::string& Folder() const { return folder_; }
  // The file that the stamp command appends to (for KELVANE_STAMP).
  std::string StampFile() const { return logs_ + "/stamps"; }

  // Copies a file into the game folder under a name, keeping its permission bits.
  void CopyIn(const std::string& from, const std::string& name) const;
  // Writes a file in one piece; with a time, that becomes its modification time.
  void WriteFile(const std::string& name, const std::string& bytes,
                 std::optional<int64_t> modified_seconds = std::nullopt) const;

  // Starts a program in the game folder, in a process group of its own, with the driver's
  // environment less `unset` and plus `set` ("NAME=value"). Standard input and output are
  // /dev/null; standard error is read as caption lines. Returns the process id.
  pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& set,
              const std::vector<std::string>& unset);
  // Starts a helper whose standard output is read as caption lines as well (a spy on a
  // window's title). A line holding a quoted text gives that text.
  void FollowCaptions(const std::vector<std::string>& argv);

  // Reads what arrives (captions, the game folder's events, stamps) until `done` holds or
  // the time runs out; true when it held. Blocks in poll() meanwhile, so the driver takes
  // no CPU from the contender. With `stamps_only`, only the stamps wake it, so that while a
  // trigger is measured the driver sleeps through the contender's captions and reads.
  bool WaitFor(const std::function<bool()>& done, int timeout_ms, bool stamps_only = false);
  // Reads what has arrived by now, without waiting.
  void Drain();

  // Every caption line seen so far, oldest first.
  const std::vector<std::string>& Captions() const { return captions_; }
  // How often a caption was seen from the index `from` on.
  int CountCaptions(const std::string& caption, size_t from = 0) const;
  // How often a file of the game folder was read from and closed again.
  int ReadsOf(const std::string& name) const;
  // Every stamp so far, in the order they were written.
  const std::vector<Stamp>& Stamps() const { return stamps_; }

  // Starts a writer of saves for the rest of the run (save_writer.exe under Wine), which
  // writes in the game folder what WriteSave asks for and answers the time after its close.
  // Returns once it has said that it is ready; throws when it does not.
  void StartSaveWriter(const std::vector<std::string>& argv, const std::vector<std::string>& set);

  // Writes a save as the game does (truncate, write the whole save in stream-buffer pieces
  // with a pause after the first, close) whose modification time is the given second; the time is
  // set before the close, so that the file is complete with its final time when it is closed. The
  // driver writes it, or the save writer once one runs. Returns CLOCK_REALTIME in nanoseconds after
  // the close.
  int64_t WriteSave(const std::string& name, int16_t turn, int64_t modified_seconds);

  // The process ids of the runs started (not of the caption helpers).
  const std::vector<pid_t>& Started() const { return started_; }
  // Ends the started processes and the helpers: SIGTERM to each group, SIGKILL to what is
  // left after two seconds.
  void Stop();

 private:
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              int output_fd, int error_fd, int input_fd = -1);
  std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                           const std::vector<std::string>& unset) const;
  // One line from the save writer, or throws after `timeout_ms`.
  std::string ReadWriterLine(int timeout_ms);
  void ReadCaptions(int fd, std::string& pending);
  void ReadReads();
  void ReadStamps();

  TempFolder game_folder_;
  TempFolder logs_folder_;
  std::string folder_;
  std::string logs_;
  int reads_watch_ = -1;   // inotify: the game folder's files read, and closed without a write
  int stamps_watch_ = -1;  // inotify: the stamp file's changes
  std::vector<pid_t> started_;
  std::vector<pid_t> helpers_;
  // Caption sources: read ends of pipes, with the part of a line not yet ended.
  std::vector<std::pair<int, std::string>> caption_pipes_;
  std::vector<std::string> captions_;
  std::map<std::string, int> reads_;
  std::set<std::string> accessed_;  // files read from since their last close
  std::vector<Stamp> stamps_;
  std::string stamp_pending_;
  int64_t stamp_offset_ = 0;
  // The save writer's standard input and output, and what it said past the last line.
  int writer_input_ = -1;
  int writer_output_ = -1;
  std::string writer_pending_;
};

// CLOCK_REALTIME in nanoseconds, and the coarse second that file times are stamped from.
int64_t RealTimeNs();
int64_t CoarseSeconds();

}  // namespace kelvane
