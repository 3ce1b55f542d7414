// One contender of the trigger benchmark running in a temporary game folder: started there,
// fed saves, and watched through what it shows (its captions) and what it does (the files
// it reads, the stamps its commands leave).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/captions.h"
#include "bench/save_writing.h"
#include "bench/stamps.h"
#include "tests/support/temp_folder.h"

namespace kelvane {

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
  const std::string& StampFile() const { return stamps_.Path(); }

  // Copies a file into the game folder under a name, keeping its permission bits.
  void CopyIn(const std::string& from, const std::string& name) const;
  // Writes a file of the game folder in one piece; a time of 0 or more becomes its
  // modification time.
  void WriteFile(const std::string& name, const std::string& bytes,
                 int64_t modified_seconds = -1) const;

  // Starts a program in the game folder, in a process group of its own, with the driver's
  // environment less `unset` and plus `set` ("NAME=value"). Standard input and output are
  // /dev/null; standard error is read as caption lines. Returns the process id.
  pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& set,
              const std::vector<std::string>& unset);
  // Starts a helper whose standard output is read as caption lines as well (a spy on a
  // window's title).
  void FollowCaptions(const std::vector<std::string>& argv);
  // Starts save_writer.exe for the rest of the run: WriteSave then goes through it. Returns
  // once it has said that it is ready; throws when it does not.
  void StartSaveWriter(const std::vector<std::string>& argv, const std::vector<std::string>& set);

  // Reads what arrives (captions, the game folder's reads, stamps) until `done` holds or the
  // time runs out; true when it held. Blocks in poll() meanwhile, so the driver takes no CPU
  // from the contender. With `stamps_only`, only the stamps wake it, so that while a trigger
  // is measured the driver sleeps through the contender's captions and reads.
  bool WaitFor(const std::function<bool()>& done, int timeout_ms, bool stamps_only = false);
  // Waits the time out, reading what arrives.
  void Pause(int milliseconds);
  // Reads what has arrived by now, without waiting.
  void Drain() { Pause(0); }

  const std::vector<std::string>& Captions() const { return captions_.Lines(); }
  int CountCaptions(const std::string& caption, size_t from = 0) const {
    return captions_.Count(caption, from);
  }
  // How often a file of the game folder was read from and closed again.
  int ReadsOf(const std::string& name) const;
  const std::vector<Stamp>& Stamps() const { return stamps_.All(); }

  // Writes a save of the game folder (bench/save_writing.h), through the save writer once
  // one runs. Returns CLOCK_REALTIME in nanoseconds after the close.
  int64_t WriteSave(const std::string& name, int16_t turn, int64_t modified_seconds);

  // The process ids of the programs started (not of the caption helpers).
  const std::vector<pid_t>& Started() const { return started_; }

 private:
  void ReadReads();

  TempFolder game_folder_;
  TempFolder logs_folder_;
  std::string folder_;
  kelvane::StampFile stamps_;
  kelvane::Captions captions_;
  int reads_watch_ = -1;  // inotify: the game folder's files read, and closed without a write
  std::map<std::string, int> reads_;
  std::set<std::string> accessed_;  // files read from since their last close
  std::vector<pid_t> started_;
  std::vector<pid_t> helpers_;
  std::unique_ptr<SaveWriterLink> writer_;
};

}  // namespace kelvane
