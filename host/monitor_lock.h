// The monitor lock: one monitor per game folder, and the lock file's format.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvane {

// Who holds a game folder's monitor lock, as the holder wrote it down.
struct MonitorHolder {
  std::string build;       // "Linux" or "Windows"; empty when not (yet) written down
  int64_t process_id = 0;  // in that build's own numbering
};

// One monitor per game folder, across both builds: a lock on a byte of a hidden file in the
// folder, which Wine's server also takes on the Unix file, so that a kelvane.exe under Wine
// and a Linux kelvane see each other's. The system gives it up when its holder ends, however
// it ends, so no stale lock outlives a crash.
class MonitorLock {
 public:
  virtual ~MonitorLock() = default;
  // Takes the current directory's lock for the rest of this process's life and writes down
  // who holds it. Returns nothing when it is taken, or when the folder can't hold the lock
  // (a folder that can't be written, a file system without locks: then nothing guards it);
  // else who holds it.
  virtual std::optional<MonitorHolder> LockFolderForMonitor() = 0;
  // Brings the holder's status window to the front where this build can: a holder of the
  // same build, on the same desktop. True when it did.
  virtual bool ShowMonitor(const MonitorHolder& holder) = 0;
};

// The file that holds a folder's monitor lock, and the byte that is locked: past the text
// that names the holder, so that reading the text never meets the lock.
inline constexpr char kMonitorLockFile[] = ".kelvane.lock";
inline constexpr int64_t kMonitorLockOffset = 4096;
// The text that names the holder: "BUILD PROCESS-ID", on a line of its own.
inline std::string MonitorHolderText(const MonitorHolder& holder) {
  return holder.build + " " + std::to_string(holder.process_id) + "\n";
}
// The holder that such a text names; nothing when it names none (a lock file not written yet).
inline std::optional<MonitorHolder> ParseMonitorHolder(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  MonitorHolder holder;
  holder.build = std::string(text.substr(0, space));
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + space + 1, end, holder.process_id);
  if (error != std::errc() || holder.process_id <= 0 || (stop != end && *stop != '\n')) {
    return std::nullopt;
  }
  return holder;
}

}  // namespace kelvane
