// The turn monitor: start-up with the turn table, the autosave search, and the watch loop
// that starts each turn's command.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/runtime/dictionary.h"
#include "host/runtime/run_time_error.h"
#include "monitor/exit_status.h"
#include "monitor/monitor_events.h"
#include "status_window/frm_kelvane.h"

namespace kelvane {

// The title of the settings warning.
inline constexpr char kSettingsWarningTitle[] = "Kelvane Settings Not Found";

// A run-time error of start-up at a line of the settings file: the error's number and text,
// and where the entry that raised it stands.
class SettingsError : public RunTimeError {
 public:
  SettingsError(const RunTimeError& error, std::string file, int32_t line)
      : RunTimeError(error), file_(std::move(file)), line_(line) {}
  const std::string& File() const { return file_; }
  int32_t Line() const { return line_; }

 private:
  std::string file_;
  int32_t line_;
};

// The patterns that the game's autosave names match, in their widest form: two characters of
// the leader's name, then a game's own autosaves, a hot-seat game's, and a network game's
// (which every player's machine writes for itself). The captions are sized for these.
inline constexpr std::array<std::string_view, 3> kAutosavePatterns = {"??_auto.sav", "??_auto.hot",
                                                                      "??_auto.net"};
// Every autosave name that the search looks for: the same, and each with one character, as a
// leader with a one-letter name gets ("B_Auto.SAV").
inline constexpr std::array<std::string_view, 6> kAutosaveNamePatterns = {
    "??_auto.sav", "?_auto.sav", "??_auto.hot", "?_auto.hot", "??_auto.net", "?_auto.net"};
// The same patterns as the program's messages name them: "??_auto.sav, ??_auto.hot or
// ??_auto.net, or one character before _auto".
inline std::string AutosavePatternsText() {
  std::string text;
  for (size_t i = 0; i < kAutosavePatterns.size(); ++i) {
    if (i > 0) text += i + 1 == kAutosavePatterns.size() ? " or " : ", ";
    text += kAutosavePatterns[i];
  }
  return text + ", or one character before _auto";
}

// The status window's captions, as the monitor sets them: while it searches, once it has
// found a save (whose name it shows in lower case, as the host lowers it), and while it
// starts a command.
std::string SearchingCaption();
std::string SaveCaption(const std::string& lowered_name);
std::string ExecutingCaption();
// What the window shows where things do not go as the settings mean, in place of the caption
// that would follow: a turn whose command could not start ("Kelvane - Turn 6 not started",
// until the search after it finds a save), and the write that a search found, only noted,
// whose turn has a command that therefore does not run ("Kelvane - Turn 34 skipped", until
// the save's next write is handed on).
std::string NotStartedCaption(int16_t turn);
std::string SkippedCaption(int16_t turn);
// Each of them in its widest form, for the status window's design: a found save's caption
// for each autosave pattern, whose '?' stands for any character of a file name.
std::vector<std::string> WidestStatusCaptions();

// A write of a save that was just handed on to its turn's command: the search after the
// command looks for a write after this one.
struct HandedWrite {
  std::string save_name;
  FileState state;
};

// The services that the monitor uses, each through its own interface: all of them.
using MonitorServices = HostServices;

class modKelvane {
 public:
  explicit modKelvane(MonitorServices services)
      : services_(services), form_(services.desktop, WidestStatusCaptions()) {}

  // Start-up: makes the program's folder current, takes its monitor lock (when another
  // monitor holds it: tells the user so, brings that one's window to the front and ends the
  // program), builds the turn table from the section
  // [Turns] of the settings file (turn_entries.h), shows the settings warning and ends the program
  // when the table is empty, else shows the status window and runs the watch loop. Never returns;
  // errors pass to the caller before the status window is shown.
  [[noreturn]] void Main();

  // Makes the status window, naming the folder that it watches, and shows it, as start-up does
  // before the watch loop: the search and the loop set its caption. Errors of the desktop pass to
  // the caller.
  void ShowStatusWindow();

  // Makes the turn table and fills it from the settings file, keys in file order. Raises
  // "Type mismatch" (13) or "Overflow" (6) for a key that is not a 16-bit number and error
  // 457 for a second key with the same number: as a SettingsError that names the key's line
  // where the file's text can be read.
  void LoadTurnTable();
  const Dictionary& TurnCommands() const { return *turn_commands_; }

  // The settings file's full name: the program's folder, a separator, the executable's
  // name without extension and ".ini".
  std::string SettingsFileName();
  // The verbose report's log file beside the program, named after it: the program's folder, a
  // separator, the executable's name without extension, "-log", `kind` and ".txt"
  // ("kelvane-log.txt", "kelvane-log-previous.txt").
  std::string LogFileName(const std::string& kind);
  // The six lines of the settings warning.
  std::string SettingsWarningText();
  // What a second start in the folder tells the user.
  std::string AlreadyWatchedText(const MonitorHolder& holder);
  // The start-up warning where the lock file can't be used: what still keeps a second
  // monitor out (and what took this build's own guard, when a program that is no monitor of
  // this user's did), and what the player can do.
  std::string UnguardedText(MonitorGuard guard,
                            const std::optional<GuardTaker>& guard_taken = std::nullopt);

  // Waits for an autosave in the current directory written after the search began (new, or
  // with another size or time than it had then) and returns its name as listed; sets the
  // searching caption, then the found caption. After a command, handed names the write that
  // started it, which the search never finds again: only a later write of that save counts.
  // A listed file that is gone by the time it is looked at is passed over. Raises the host's
  // error when a listed file can't be looked at for another reason.
  std::string FindNewAutosave(const std::optional<HandedWrite>& handed = std::nullopt);

  // The watch loop: polls the autosave that the search found and hands each new write of it
  // to HandleAutosave; searches again after a command was started. A search that fails
  // with nothing to watch is tried again after each wait. Passes over every error and
  // tells it to the listener. Never returns: the program ends when the user closes the
  // status window.
  [[noreturn]] void WatchAutosaves();

  // A whole save of the given turn: when the turn table names a command for it, starts the
  // command with the save's name put in. True when the turn has a command: it was started,
  // or the listener was told why it could not start.
  bool HandleAutosave(const std::string& save_name, int16_t turn);

  // The write that the search found is noted: when its turn has a command, which the write
  // does not start, the window says so.
  void FoundWriteNoted(const std::string& save_name);

  // Starts the turn table's command for a turn that it holds, with the save's name put in,
  // and tells the listener what was started, or that it could not start. Sets no caption.
  // Raises "File not found" (53) when the command can't be started.
  StartedCommand StartTurnCommand(int16_t turn, const std::string& save_name);

  // Where the monitor tells what it does: nowhere unless a caller hands it a listener, which
  // must outlive the monitor.
  void Events(MonitorEvents& events) { events_ = &events; }

 private:
  MonitorServices services_;
  std::unique_ptr<Dictionary> turn_commands_ = std::make_unique<Dictionary>();
  frmKelvane form_;
  MonitorEvents* events_ = &NoMonitorEvents();
  // What the next search shows in place of the searching caption: a command that could not
  // start stays in sight until a save is found.
  std::optional<std::string> searching_caption_;
  bool skipped_shown_ = false;  // the window says that the found write's turn is skipped
};

// Runs the program on a host: start-up and the watch loop, telling its events to the
// listener. An error at start-up ends the program with a report that names it (and below,
// for a SettingsError, the file, the line and the settings check to run) and the status
// kStartUpError.
[[noreturn]] void RunKelvane(MonitorServices services, MonitorEvents& events = NoMonitorEvents());

}  // namespace kelvane
