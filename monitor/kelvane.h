// The turn monitor, modKelvane: start-up with the turn table, the autosave search, and the
// watch loop that starts each turn's command, the status window showing what it does. Its
// parts have headers of their own: the turn table (turn_table.h), the search
// (autosave_search.h), the loop (watch_loop.h), the captions (status_captions.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/host.h"
#include "host/runtime/dictionary.h"
#include "monitor/autosave_search.h"
#include "monitor/monitor_events.h"
#include "status_window/frm_kelvane.h"

namespace kelvane {

// The monitor hands each of its parts the services that the part uses; it is handed them all.
class modKelvane {
 public:
  explicit modKelvane(HostServices services);

  // Start-up: makes the program's folder current, takes its monitor lock (when another
  // monitor holds it: tells the user so, brings that one's window to the front and ends the
  // program), builds the turn table from the section [Turns] of the settings file
  // (LoadTurnTable), shows the settings warning and ends the program when the table is empty,
  // else shows the status window and runs the watch loop. Never returns; errors pass to the
  // caller before the status window is shown.
  [[noreturn]] void Main();

  // Makes the status window, naming the folder that it watches, and shows it, as start-up does
  // before the watch loop: the search and the loop set its caption. Errors of the desktop pass to
  // the caller.
  void ShowStatusWindow();

  // Makes the turn table and fills it from the settings file beside the program, keys in file
  // order. Raises a SettingsError (turn_table.h) for a key at fault.
  void LoadTurnTable();
  const Dictionary& TurnCommands() const { return *turn_commands_; }

  // The search (WaitForNewAutosave), with its captions: the searching caption when it begins,
  // the found caption when it has found a save, whose name it returns as listed. After a
  // command, handed names the write that started it: only a later write of that save counts.
  std::string FindNewAutosave(const std::optional<HandedWrite>& handed = std::nullopt);

  // The watch loop (RunWatchLoop) over this monitor's search and turn commands.
  [[noreturn]] void WatchAutosaves();

  // A whole save of the given turn: when the turn table names a command for it, starts the
  // command with the save's name put in. True when the turn has a command: it was started,
  // or the listener was told why it could not start.
  bool HandleAutosave(const std::string& save_name, int16_t turn);

  // The write that the search found is noted: when its turn has a command, which the write
  // does not start, the window says so.
  void FoundWriteNoted(const std::string& save_name);

  // Starts the turn table's command for a turn that it holds (turn_table.h's
  // StartTurnCommand), telling the listener. Sets no caption.
  StartedCommand StartTurnCommand(int16_t turn, const std::string& save_name);

  // Where the monitor tells what it does: nowhere unless a caller hands it a listener, which
  // must outlive the monitor.
  void Events(MonitorEvents& events) { events_ = &events; }

 private:
  HostServices services_;
  std::unique_ptr<Dictionary> turn_commands_ = std::make_unique<Dictionary>();
  frmKelvane form_;
  MonitorEvents* events_ = &NoMonitorEvents();
  // What the next search shows in place of the searching caption: a command that could not
  // start stays in sight until a save is found.
  std::optional<std::string> searching_caption_;
  bool skipped_shown_ = false;  // the window says that the found write's turn is skipped
};

}  // namespace kelvane
