// The turn monitor: start-up, and the search's and the loop's acts on the window and the
// turn table.
#include "monitor/kelvane.h"

#include <utility>

#include "host/exit_status.h"
#include "host/runtime/run_time_error.h"
#include "monitor/lock_texts.h"
#include "monitor/program_files.h"
#include "monitor/saved_game.h"
#include "monitor/settings_warning.h"
#include "monitor/status_captions.h"
#include "monitor/turn_table.h"
#include "monitor/watch_loop.h"

#ifndef KELVANE_VERSION
#error "the build names the program's version in KELVANE_VERSION"
#endif

namespace kelvane {

modKelvane::modKelvane(HostServices services)
    : services_(services), form_(services.desktop, WidestStatusCaptions()) {}

void modKelvane::Main() {
  ProgramFacts& facts = services_.facts;
  events_->MonitorStarting(MonitorStart{KELVANE_VERSION, facts.BuildName(), facts.ProgramFolder(),
                                        SettingsFileName(facts), LogFileName(facts, ""),
                                        LogFileName(facts, "-previous")});
  services_.files.SetCurrentPlace(facts.ProgramFolder());
  // A second monitor in the folder would start every command twice.
  const MonitorLockResult lock = services_.monitor_lock.LockFolderForMonitor();
  events_->FolderLocked(lock.holder);
  if (lock.holder) {
    services_.desktop.MessageBox(AlreadyWatchedText(facts, *lock.holder), kProgramTitle,
                                 MessageStyle::kWarning);
    services_.monitor_lock.ShowMonitor(*lock.holder);
    services_.desktop.End(kAlreadyWatched);
  }
  if (lock.guard != MonitorGuard::kLockFile) {
    services_.desktop.MessageBox(UnguardedText(facts, lock.guard, lock.guard_taken), kProgramTitle,
                                 MessageStyle::kWarning);
  }
  LoadTurnTable();
  if (turn_commands_->Count() == 0) {
    services_.desktop.MessageBox(SettingsWarningText(facts), kSettingsWarningTitle,
                                 MessageStyle::kWarning);
    services_.desktop.End(kSettingsNotFound);
  }
  events_->WatchBegun(facts.ProgramFolder(), SettingsFileName(facts), *turn_commands_);
  if (lock.guard_taken) events_->GuardTaken(*lock.guard_taken, lock.guard);
  ShowStatusWindow();
  WatchAutosaves();
}

void modKelvane::ShowStatusWindow() {
  form_.WatchedFolder(services_.facts.ProgramFolder());
  form_.Load();
}

void modKelvane::LoadTurnTable() {
  turn_commands_ = std::make_unique<Dictionary>();
  FillTurnTable(services_.profiles, SettingsFileName(services_.facts), *turn_commands_);
}

std::string modKelvane::FindNewAutosave(const std::optional<HandedWrite>& handed) {
  const std::string name =
      WaitForNewAutosave({services_.files, services_.clock, services_.desktop}, handed, [this] {
        events_->SearchBegun();
        form_.Caption(searching_caption_.value_or(SearchingCaption()));
      });
  searching_caption_.reset();
  form_.Caption(SaveCaption(services_.files.LowerCaseName(name)));
  events_->SaveFound(name);
  return name;
}

void modKelvane::WatchAutosaves() {
  RunWatchLoop(*this,
               {services_.facts, services_.files, services_.folder_watch, services_.writers,
                services_.clock, services_.desktop},
               *events_);
}

bool modKelvane::HandleAutosave(const std::string& save_name, int16_t turn) {
  events_->WriteSeen(save_name, turn, *turn_commands_);
  if (!turn_commands_->Exists(turn)) {
    // The turn that the found write skipped is past: the save's name again.
    if (std::exchange(skipped_shown_, false)) {
      form_.Caption(SaveCaption(services_.files.LowerCaseName(save_name)));
    }
    return false;
  }
  skipped_shown_ = false;
  form_.Caption(ExecutingCaption());
  try {
    StartTurnCommand(turn, save_name);
  } catch (const RunTimeError&) {
    // Told to the listener by StartTurnCommand; the loop searches again all the same, and the
    // search shows it, where the caption of a started command would give way to its own.
    searching_caption_ = NotStartedCaption(turn);
  }
  return true;
}

void modKelvane::FoundWriteNoted(const std::string& save_name) {
  events_->FoundWriteNoted(save_name, *turn_commands_);
  try {
    const int16_t turn = ReadSavedTurn(services_.files, save_name);
    if (turn_commands_->Exists(turn)) {
      form_.Caption(SkippedCaption(turn));
      skipped_shown_ = true;
    }
  } catch (const RunTimeError&) {
    // A save that can't be read now shows its name, as any found save does.
  }
}

StartedCommand modKelvane::StartTurnCommand(int16_t turn, const std::string& save_name) {
  return kelvane::StartTurnCommand(services_.processes, *events_, *turn_commands_, turn, save_name);
}

}  // namespace kelvane
