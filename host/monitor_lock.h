// The monitor lock: one monitor per game folder, and the lock file's format.
#pragma once

#include <charconv>
#include <cstddef>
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
  // The Windows build under Wine: Wine numbers its processes itself, and the number that
  // Linux shows (ps) is another one, when the holder could learn it (0 when not).
  bool under_wine = false;
  int64_t linux_process_id = 0;
};

// What keeps a second monitor out of the folder, once this process took it.
enum class MonitorGuard {
  kLockFile,   // the lock file: both builds, kelvane.exe under Wine beside the Linux kelvane
  kThisBuild,  // the lock file can't be used here; a guard of this build's own keeps out a
               // second start of the same build only
  kNone,       // nothing
};

// A program that holds this build's own guard of a folder and is no monitor of this user's:
// on Linux the guard is a name that any program on the machine may take first. What the
// system tells of it.
struct GuardTaker {
  int64_t process_id = 0;  // 0 when it can't be learnt (it does not answer as a monitor does)
  std::string user;        // its user's name (or number); empty when it can't be learnt
};

// What the monitor lock found: who holds the folder already, or, when nobody does, what
// now keeps a second monitor out.
struct MonitorLockResult {
  std::optional<MonitorHolder> holder;  // another monitor runs for the folder
  MonitorGuard guard = MonitorGuard::kLockFile;
  // This build's own guard is held by a program that is no monitor of this user's: it is not
  // told as a monitor, and only `guard` keeps a second monitor out.
  std::optional<GuardTaker> guard_taken;
};

// One monitor per game folder, across both builds: a lock on a byte of a hidden file in the
// folder, which Wine's server also takes on the Unix file, so that a kelvane.exe under Wine
// and a Linux kelvane see each other's. The system gives it up when its holder ends, however
// it ends, so no stale lock outlives a crash. The file is opened without following links, and
// only a file that Kelvane made (or one that holds nothing but a holder's text, and so is a
// lock file) is ever locked or written: a link, a folder, a device or a file of the player's
// in its place is left alone. Beside it each build keeps a guard of its own, keyed by the
// folder's identity and written nowhere, which the system also gives up at the end, so that a
// second start of the same build is kept out where the lock file can't be used.
class MonitorLock {
 public:
  virtual ~MonitorLock() = default;
  // Takes the current directory's lock for the rest of this process's life and writes down
  // who holds it. Tells who holds it when another monitor does; else what keeps a second
  // monitor out now. A program that holds this build's guard but is no monitor of this user's
  // keeps nothing out: the lock file decides, and the taker is told beside.
  virtual MonitorLockResult LockFolderForMonitor() = 0;
  // Brings the holder's status window to the front where this build can: a holder of the
  // same build, on the same desktop. True when it did.
  virtual bool ShowMonitor(const MonitorHolder& holder) = 0;
};

// The file that holds a folder's monitor lock, and the byte that is locked: past the text
// that names the holder, so that reading the text never meets the lock.
inline constexpr char kMonitorLockFile[] = ".kelvane.lock";
inline constexpr int64_t kMonitorLockOffset = 4096;
// The most that a holder's text takes, with room to spare.
inline constexpr size_t kMonitorHolderTextMost = 64;
// The text that names the holder: "BUILD PROCESS-ID" on a line of its own, then, for the
// Windows build under Wine, "Wine LINUX-PROCESS-ID" (or "Wine" alone, when the Linux number
// is not known) on a second line, which builds that read the first line only pass over.
inline std::string MonitorHolderText(const MonitorHolder& holder) {
  std::string text = holder.build + " " + std::to_string(holder.process_id) + "\n";
  if (holder.under_wine) {
    text += "Wine";
    if (holder.linux_process_id > 0)
      text.append(" ").append(std::to_string(holder.linux_process_id));
    text += "\n";
  }
  return text;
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
  const std::string_view rest = stop == end ? std::string_view() : std::string_view(stop + 1, end);
  constexpr std::string_view kWine = "Wine";
  if (rest.substr(0, kWine.size()) == kWine) {
    const std::string_view after = rest.substr(kWine.size());
    int64_t linux_process_id = 0;
    if (after.empty() || after[0] == '\n') {
      holder.under_wine = true;
    } else if (after[0] == ' ') {
      const char* from = after.data() + 1;
      const char* to = after.data() + after.size();
      const auto [last, failed] = std::from_chars(from, to, linux_process_id);
      if (failed == std::errc() && linux_process_id > 0 && (last == to || *last == '\n')) {
        holder.under_wine = true;
        holder.linux_process_id = linux_process_id;
      }
    }
  }
  return holder;
}
// True when a lock file's bytes are a holder's text and nothing else, as a build of Kelvane
// writes it, or nothing at all (a lock file not written yet): a file that Kelvane may take.
inline bool IsMonitorLockText(std::string_view text) {
  if (text.empty()) return true;
  const std::optional<MonitorHolder> holder = ParseMonitorHolder(text);
  if (!holder) return false;
  for (const char letter : holder->build) {
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  }
  return MonitorHolderText(*holder) == text;
}

}  // namespace kelvane
