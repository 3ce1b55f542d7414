// Writing saves as the game does: by the driver itself on Linux, or through save_writer.exe
// for the contenders under Wine, whose sharing checks see only a Windows writer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kelvane {

// CLOCK_REALTIME in nanoseconds, and the coarse second that file times are stamped from.
int64_t RealTimeNs();
int64_t CoarseSeconds();

// Writes a file in one piece; a time of 0 or more becomes its modification time.
void WriteWholeFile(const std::string& path, const std::string& bytes, int64_t modified_seconds);

// Writes the save of `turn` at `path` as the game does (truncate, the whole save in
// stream-buffer pieces with a pause after the first, close), its modification time set to
// `modified_seconds` before the close, so that the file is complete with its final time when
// it is closed. Returns CLOCK_REALTIME in nanoseconds after the close.
int64_t WriteSave(const std::string& path, int16_t turn, int64_t modified_seconds);

// The talk with save_writer.exe, which runs for a whole game folder: one request a line on
// its standard input, one answer a line on its standard output.
class SaveWriterLink {
 public:
  // Takes over the writer's input and output ends.
  SaveWriterLink(int input, int output) : input_(input), output_(output) {}
  ~SaveWriterLink();
  SaveWriterLink(const SaveWriterLink&) = delete;
  SaveWriterLink& operator=(const SaveWriterLink&) = delete;

  // Waits for the writer to say that it is ready (Wine may make its prefix's services
  // first), or throws.
  void AwaitReady();
  // Has the writer write the save `name` in its folder, as WriteSave does; returns the time
  // it answers, taken right after its close. Throws when it fails or does not answer.
  int64_t Write(const std::string& name, int16_t turn, int64_t modified_seconds);

 private:
  // One line of the answer, or throws after `timeout_ms`.
  std::string ReadLine(int timeout_ms);

  int input_;
  int output_;
  std::string pending_;
};

}  // namespace kelvane
