// Host services: the interfaces through which the monitor, the status window and the profile
// store reach the operating system and the desktop. Each platform implements them in its own
// folder (host/posix/, host/win32/), chosen by the build.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/runtime/number_conversion.h"
#include "host/runtime/rounding.h"

namespace kelvane {

// A point in time to the whole second, on one scale for file times and the clock:
// seconds since 1970-01-01 UTC. Only compared. The default value is the least one, earlier
// than any time a file or the clock can have.
class DateTime {
 public:
  constexpr DateTime() = default;
  static constexpr DateTime FromSeconds(int64_t seconds) { return DateTime(seconds); }
  constexpr int64_t Seconds() const { return seconds_; }
  friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  constexpr explicit DateTime(int64_t seconds) : seconds_(seconds) {}
  int64_t seconds_ = std::numeric_limits<int64_t>::min();
};

// What a writer changes as it goes: a file's size and its last-modification time to the
// finest step that the platform keeps. Only compared for equality.
struct FileState {
  int64_t size = 0;
  int64_t modified_ticks = 0;
  friend constexpr bool operator==(const FileState&, const FileState&) = default;
};

// What the host has seen of the end of the last write to a file.
enum class WriteEnd {
  kClosed,     // its writer closed it (or a whole file was renamed onto its name), no write since
  kNotClosed,  // the host sees closes here, and saw a write to it with no close after it yet
  kNotSeen,    // the host sees no closes here (no folder watch, Windows), or saw no event for it
};

// Who holds a file open for writing, as the system tells it.
enum class Writers {
  kNone,       // no program holds it open for writing: its last write is over
  kSome,       // a program holds it open for writing: a write is under way, paused or not
  kUnknown,    // the system can't tell for this file (a file system without the check, a file
               // of another user)
  kUntrusted,  // the system answers "held" in this folder even for a file that no one holds
               // open for writing (a network folder that refuses the check so): its answer
               // tells nothing here
};

// A file opened for reading bytes. Closed when dropped, on every path.
class BinaryFile {
 public:
  virtual ~BinaryFile() = default;
  // The signed little-endian 16-bit word at a 1-based byte position. Raises "Input past end
  // of file" (62) when the file does not hold both bytes, or the platform's error when the
  // read fails.
  virtual int16_t ReadInt16(int64_t position) = 0;
};

// One walk over the normal files of a folder, in the folder's own order: no folders, no
// hidden or system files. The walk holds what it needs until it is dropped.
class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;
  // The next name (without folder), or nothing at the end.
  virtual std::optional<std::string> Next() = 0;
};

// The screen that windows stand on: its size in twips and the twips in one pixel.
struct ScreenMetrics {
  int32_t width_twips = 0;
  int32_t height_twips = 0;
  int32_t twips_per_pixel_x = kDefaultTwipsPerPixel;
  int32_t twips_per_pixel_y = kDefaultTwipsPerPixel;
};

// What a window is made with: its caption and its client area in twips.
struct WindowDesign {
  std::string caption;
  int32_t client_left = 0;
  int32_t client_top = 0;
  int32_t client_width = 0;
  int32_t client_height = 0;
  bool maximize_button = false;
  // The captions that the window will be given later, each in its widest form: a '?' stands
  // for any one character that a file name may hold, but an ASCII capital. A host that sizes
  // the window to its title bar makes room for each of them whole.
  std::vector<std::string> later_captions = {};
};

// Window states, as windows report them.
enum WindowStates : int32_t { kNormal = 0, kMinimized = 1, kMaximized = 2 };

// A top-level window of the platform. Geometry is in twips and means the outer window:
// frame and title bar included. The window is hidden until Show().
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual int32_t Left() = 0;
  virtual int32_t Top() = 0;
  virtual int32_t Width() = 0;
  virtual int32_t Height() = 0;
  virtual int32_t ClientHeight() = 0;
  // Places and sizes the window in one step; twips.
  virtual void Move(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  // Places the window in pixels and keeps it above all windows that are not topmost. A
  // failure raises nothing: the window then is simply not topmost.
  virtual void SetTopmost(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  virtual int32_t WindowState() = 0;
  virtual void SetWindowState(int32_t state) = 0;
  virtual void Show() = 0;
  virtual ScreenMetrics Screen() = 0;
};

// The look of a message box.
enum class MessageStyle { kWarning, kCritical };

// The program's title: the status window's caption begins with it, and reports bear it.
inline constexpr char kProgramTitle[] = "Kelvane";

// The services come as small interfaces, each sized to its users; one object per platform
// implements them all (Host, below), and a test's fake implements only what its test uses.

// Program facts. The folder of the running executable, without a trailing separator unless
// it is a root; the executable's name without its extension; the folder separator.
class ProgramFacts {
 public:
  virtual ~ProgramFacts() = default;
  virtual std::string ProgramFolder() = 0;
  virtual std::string ProgramBaseName() = 0;
  virtual char PathSeparator() = 0;
};

// Reading a file's bytes: all that the saved-game reader needs.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Opens a file for reading bytes, without locks and without blocking its writer. Raises
  // "File not found" (53), "Path/File access error" (75), or "Permission denied" (70) when
  // another program holds the file so that it can't be read now.
  virtual std::unique_ptr<BinaryFile> OpenBinary(const std::string& name) = 0;
};

// What starts walks over the current directory (each a DirectoryListing): all that the
// wildcard listing needs.
class DirectoryLister {
 public:
  virtual ~DirectoryLister() = default;
  // The normal files of the current directory. A folder that can't be read lists nothing.
  virtual std::unique_ptr<DirectoryListing> ListCurrentDirectory() = 0;
  // The same, where the host may leave out the names that can't match a wildcard ('*' any
  // run of characters, '?' one, letter case ignored), as a system that matches names itself
  // lists a crowded folder much faster. Callers still match each name themselves.
  virtual std::unique_ptr<DirectoryListing> ListCurrentDirectoryNarrowedTo(
      const std::string& /*wildcard*/) {
    return ListCurrentDirectory();
  }
  // The bytes of the character that begins a listed name's text (0 for the empty text): a
  // name's characters as the system counts them. POSIX names are UTF-8, as Wine writes a
  // Windows game's; Windows' are in the ANSI code page, one or two bytes each.
  virtual size_t CharacterBytes(std::string_view text) { return text.empty() ? 0 : 1; }
  // A listed name in lower case, letters beyond ASCII too, as Windows lowers them.
  virtual std::string LowerCaseName(const std::string& name) = 0;
};

// Files: the current place, its listing, file times and bytes.
class Files : public FileReader, public DirectoryLister {
 public:
  // Makes a folder (and its drive) current, so that bare names resolve there. Raises "Path
  // not found" (76) or the platform's error when it can't.
  virtual void SetCurrentPlace(const std::string& folder) = 0;
  // A file's last-modification time; raises "File not found" (53) when the file can't be
  // reached.
  virtual DateTime FileModified(const std::string& name) = 0;
  // A file's size and fine time; raises "File not found" (53) when the file can't be
  // reached. Never opens the file, so that it can't stand in its writer's way.
  virtual FileState FileStateOf(const std::string& name) = 0;
  // How the last write to a file of the current directory ended, as far as the host has
  // seen it by now: events up to the call are taken into account.
  virtual WriteEnd LastWriteEnd(const std::string& name) = 0;
  // Asks the system whether any program holds a file of the current directory open for
  // writing. For a file whose write is under way, and only then: the check may hold the file
  // for a moment (microseconds, sharing reading and deletion), in which a writer's new open
  // waits (POSIX, a blocking open), or fails (Windows, Wine, a POSIX open without blocking);
  // a writer's delete or rename never fails. The first check in a folder also asks the system
  // about a file that the host makes there for a moment, which no one holds open for writing:
  // where even that is said to be held, the answer is kUntrusted for every file of the folder.
  // Raises "File not found" (53) when the file is gone.
  virtual Writers WritersOf(const std::string& name) = 0;
};

// The clock, on the scale of file times.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  // The time to the millisecond on the scale of Now(), milliseconds since 1970-01-01 UTC, for
  // reports; by default Now()'s whole second.
  virtual int64_t NowMilliseconds() { return Now().Seconds() * 1000; }
  // Milliseconds on a clock that never steps back, for measuring short spans.
  virtual int64_t SteadyMilliseconds() = 0;
};

// What a started command was, for reports: the process, and how it was started.
struct StartedCommand {
  int64_t process_id = 0;
  // The program as it was started (POSIX: the file that was run; Windows: the command line's
  // program part).
  std::string program;
  // POSIX: the argument words, the program's own word first. Windows: empty.
  std::vector<std::string> words;
  // Windows: the command line handed to the system. POSIX: empty.
  std::string command_line;
};

// Why a file that stands where a command's program is looked for can't be started.
enum class ProgramFault {
  kNone,         // nothing is in the way: the program is found, or no file is there at all
  kNoRunBit,     // POSIX: a program or script without its run bit (an archive made on Windows)
  kNotAProgram,  // a file that is neither a program nor a script that the system runs
  kOtherSystem,  // Windows: a script or program for another system (Linux), which it can't run
  kNoWine,       // POSIX: a Windows program or batch file, and no Wine to run it
};

// Where a command template's program was looked for, and what was found.
struct ProgramSearch {
  // False when the template can't be split into words (a quote left open), so that
  // StartCommand could not start it as it is meant.
  bool splits = true;
  // The program as the command names it; empty when the command names none.
  std::string name;
  // The file that StartCommand would start; nothing when no such program can be found.
  std::optional<std::string> found;
  // When nothing is found: the file in the program's place that can't start, and why.
  ProgramFault fault = ProgramFault::kNone;
  std::string fault_file;
  // POSIX: whether the command's program part, read as a Windows path ('\' separating
  // folders), names a file or a folder that is there, so that the shell's reading of its
  // backslashes as escapes is what kept it from being found.
  bool windows_reading_there = false;
};

// Starting commands.
class Processes {
 public:
  virtual ~Processes() = default;
  // Starts a command template as a separate process in the current directory; never waits.
  // Raises "File not found" (53) when the command is empty or its program can't be started.
  // A save's name, when given, is put in for every "$AUTOSAVE" (upper case, exactly). On POSIX the
  // template is split into words first and the name put into each word byte for byte, so that a
  // name can never add, remove or merge words; on Windows the name goes into the line, which the
  // system splits (a Windows file name cannot hold the quote that would change that).
  virtual StartedCommand StartCommand(const std::string& command_template,
                                      const std::optional<std::string>& save_name) = 0;
  // Looks for a command template's program by the rules that StartCommand follows, from the
  // current directory, without starting anything. POSIX: the template splits as a shell
  // splits words, and a program named without '/' is the current folder's file, else the
  // first on PATH. Windows: a double quote left open does not split; the program is looked
  // for as CreateProcess looks (".exe" added when the name has no extension; the program's
  // own folder, the current folder, the system folders, then PATH). A file found that can't
  // start (no run bit, no program, another platform's script) is told as the fault.
  virtual ProgramSearch FindProgram(const std::string& command_template) = 0;
};

// The console: where a run with options writes its report, and where the monitor's event
// lines go. Lines are written whole, each ending in a line feed.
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

// What the monitor lock found: who holds the folder already, or, when nobody does, what
// now keeps a second monitor out.
struct MonitorLockResult {
  std::optional<MonitorHolder> holder;  // another monitor runs for the folder
  MonitorGuard guard = MonitorGuard::kLockFile;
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
  // monitor out now.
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

// Exit statuses of the program.
enum ExitStatus : int {
  kClosedByUser = 0,      // the status window was closed (or SIGINT/SIGTERM without one)
  kStartUpError = 1,      // a run-time error at start-up, reported to the user
  kSettingsNotFound = 2,  // the settings warning was shown
  kAlreadyWatched = 3,    // another monitor already runs for the program's folder
};

// What a wait can see of the current directory, besides its time and window events.
struct FolderSight {
  bool changes = false;  // a change in the folder ends a wait
  bool closes = false;   // and so does a writer's close of a file in it
};

// The desktop: windows, message boxes, the event pump and the program's end.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Handles all pending window events and returns. A close handled here ends the program.
  virtual void PumpEvents() = 0;
  // Handles pending events, then blocks until a window event, a change in the current
  // directory, or the given milliseconds have passed, whichever comes first. Returns at once
  // the first time it is called, since changes are only noticed from then on. True when the
  // folder may have changed since the last wait (a change ended it, or it was the first);
  // false when only its time or a window event ended it. The caller chooses the time: the
  // host only waits.
  virtual bool PumpEventsAndWait(int64_t milliseconds) = 0;
  // What the waits see of the current directory, so that the caller can choose how long to
  // wait: where a change or a writer's close ends a wait, a long time does.
  virtual FolderSight CurrentDirectorySight() = 0;

  // A modal message box with one OK button; returns when dismissed. Without a desktop the
  // title and text go to standard error.
  virtual void MessageBox(const std::string& text, const std::string& title,
                          MessageStyle style) = 0;

  // Makes a hidden top-level window. on_close runs, inside an event pump, when the user
  // closes the window.
  virtual std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                                     std::function<void()> on_close) = 0;

  // Ends the program at once with an exit status; none of its code runs afterwards.
  [[noreturn]] void End(int status) {
    EndProcess(status);
    std::abort();  // EndProcess does not return; this tells the compiler so
  }

 protected:
  // Ends the process with the status; never returns (a fake may throw instead).
  virtual void EndProcess(int status) = 0;
};

// What the profile store takes from the platform: the two profile functions, with
// kernel32's parameters and answers (host/private_profile/private_profile.h states the
// rules), and the separators of the user's number format.
class ProfileServices {
 public:
  virtual ~ProfileServices() = default;
  virtual uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                            char* buffer, uint32_t size, const char* file) = 0;
  virtual int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                             const char* file) = 0;
  // Read afresh at each call, without changing the process-wide locale.
  virtual NumberFormat UserNumberFormat() = 0;
  // The bytes of a profile file, found by name as the two functions find it; nothing when
  // the file is missing or can't be read. For a check of the file's text: the entries
  // themselves are read through the two functions.
  virtual std::optional<std::string> ReadProfileFile(const char* file) = 0;
};

// Every service: what the monitor, which uses them all, is handed.
class Host : public ProgramFacts,
             public Files,
             public MonitorLock,
             public Clock,
             public Processes,
             public Console,
             public Desktop,
             public ProfileServices {};

// The host of the platform this program was built for. Each platform's folder defines it.
std::unique_ptr<Host> MakeNativeHost();

}  // namespace kelvane
