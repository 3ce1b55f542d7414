// The verbose report: a line for each of the monitor's events.
#include "monitor/verbose_report.h"

#include <string>

#include "host/exit_status.h"
#include "host/runtime/utc_text.h"
#include "monitor/autosave_names.h"
#include "monitor/command_texts.h"
#include "monitor/lock_texts.h"
#include "monitor/saved_game.h"

namespace kelvane {
namespace {

// Why the program ends, as its last line tells it.
std::string EndText(int status, const std::string& cause) {
  switch (status) {
    case kClosedByUser:
      return cause.empty() ? "its window was closed" : cause + " closed its status line";
    case kStartUpError:
      return cause.empty() ? "an error at start-up" : cause;
    case kSettingsNotFound:
      return "the settings file gives no turns (the settings warning)";
    case kAlreadyWatched:
      return "another Kelvane already runs for this folder";
    default:
      return cause.empty() ? "the program's end" : cause;
  }
}

// A report of several lines as one line of the log.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c != '\n') {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  return line;
}

}  // namespace

std::string UtcText(DateTime time) {
  const std::string text = UtcMillisecondsText(time.Seconds() * 1000);
  return text.substr(0, text.size() - 8) + " UTC";  // without ".000 UTC"
}

std::string UtcMillisecondsText(int64_t milliseconds) {
  std::string text(kUtcMillisecondsTextSize, ' ');
  WriteUtcMilliseconds(milliseconds, text.data());
  return text;
}

void VerboseReport::MonitorStarting(const MonitorStart& start) {
  start_ = start;
  keeping_ = !console_.ErrorHasAPlace();
  console_.EndLineOnSignal("kelvane: ended: the signal ", " ended it");
  Line("Kelvane " + start.version + ", " + start.build + ", starts in the game folder " +
       start.folder + " with the settings file " + start.settings_file);
}

void VerboseReport::FolderLocked(const std::optional<MonitorHolder>& other) {
  if (other) {
    std::string holder = other->build.empty() ? "" : " (the " + other->build + " build";
    if (!holder.empty()) {
      holder += (other->under_wine ? " under Wine, process " : ", process ") +
                std::to_string(other->process_id) + ")";
    }
    Line("another Kelvane already runs for this folder" + holder + ": this one ends");
  }
  if (!keeping_) return;
  if (other) {
    // The lines of a second start go to the end of the log of the one that runs; without that
    // log they go nowhere, as they would have.
    try {
      PlaceLog("");
    } catch (const RunTimeError&) {
    }
    return;
  }
  PlaceLog(start_.previous_log_file);
}

void VerboseReport::StartUpFailed(const std::string& report) {
  Line("start-up failed: " + OneLine(report));
}

void VerboseReport::ProgramEnding(int status, const std::string& cause) {
  Line("ended: " + EndText(status, cause) + ", exit status " + std::to_string(status));
  if (!keeping_) return;
  try {
    PlaceLog("");
  } catch (const RunTimeError&) {
    // The program ends anyway; the lines had nowhere else to go.
  }
}

void VerboseReport::PlaceLog(const std::string& previous) {
  keeping_ = false;
  const std::string kept = std::move(kept_);
  kept_.clear();
  console_.LogErrorTo(start_.log_file, previous);
  console_.WriteError(kept);
}

void VerboseReport::Line(const std::string& text) {
  not_whole_told_ = false;
  gone_told_ = false;
  failure_told_.clear();
  search_failed_ = false;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + string.
  std::string line(1, '[');
  line.append(UtcMillisecondsText(clock_.NowMilliseconds())).append("] kelvane: ");
  line.append(text).append("\n");
  if (keeping_) {
    kept_ += line;
  } else {
    console_.WriteError(line);
  }
}

void VerboseReport::WatchBegun(const std::string& folder, const std::string& settings_file,
                               const Dictionary& turn_commands) {
  const int32_t turns = turn_commands.Count();
  Line("watching the game folder " + folder + ", with " + std::to_string(turns) +
       (turns == 1 ? " turn" : " turns") + " from " + settings_file);
}

void VerboseReport::GuardTaken(const GuardTaker& taker, MonitorGuard guard) {
  Line(
      "Kelvane's second guard of this folder, a name on this machine that any program may "
      "take, is taken by " +
      GuardTakerText(taker) +
      (guard == MonitorGuard::kLockFile
           ? ": the lock file keeps a second Kelvane out all the same"
           : ": see the warning at start for what keeps a second Kelvane out"));
}

void VerboseReport::SearchBegun() {
  // A search tried again after it failed is the same search, already told.
  if (search_failed_) return;
  Line(std::string("searching for an autosave (") + AutosavePatternsText() +
       ") written from now on");
}

void VerboseReport::AutosavePassedOver(const UnlistedName& name) {
  if (!passed_over_told_.insert(name.shown + '\n' + name.characters).second) return;
  Line("passed over " + name.shown + " (" + name.characters +
       " shown as ?): its name holds a character that is not in the system's code page for "
       "file names (the ANSI code page), so Kelvane can't open it by that name; the game, which "
       "names its autosaves in that code page, can't have named it so");
}

void VerboseReport::SaveFound(const std::string& save_name) {
  std::string written;
  try {
    written = ", written " + UtcText(files_.FileModified(save_name));
  } catch (const RunTimeError& error) {
    // Gone again already: the search's own look at it is what counted. Any other failure is
    // told, but the report never changes what the monitor does.
    if (error.Number() != kFileNotFound) written = ", its time unread (" + ErrorPhrase(error) + ")";
  }
  Line("found " + save_name + written + "; watching it");
}

void VerboseReport::FoundWriteNoted(const std::string& save_name, const Dictionary& turn_commands) {
  std::string turn_text = "turn unknown";
  try {
    const int16_t turn = ReadSavedTurn(files_, save_name);
    turn_text = "turn " + std::to_string(turn) + ", command: " +
                (turn_commands.Exists(turn) ? turn_commands.Item(turn) : std::string("none"));
  } catch (const RunTimeError& error) {
    turn_text += " (" + ErrorPhrase(error) + ")";
  }
  Line(save_name + " noted: " + turn_text +
       "; not handed on, as a save that a search finds starts nothing: its next write does");
}

void VerboseReport::WriteSeen(const std::string& save_name, int16_t turn,
                              const Dictionary& turn_commands) {
  Line(save_name + " written: turn " + std::to_string(turn) + ", command: " +
       (turn_commands.Exists(turn) ? turn_commands.Item(turn) : std::string("none")));
}

void VerboseReport::CommandStarted(const StartedCommand& started) {
  Line("started " + StartedText(started));
}

void VerboseReport::CommandNotStarted(const std::string& command, const RunTimeError& error) {
  Line("could not start \"" + command + "\": " + WhyNotStarted(processes_, command, error));
}

void VerboseReport::SaveNotWhole(const std::string& save_name, const RunTimeError& error) {
  if (not_whole_told_) return;
  Line(save_name + " is not whole yet, " + ErrorPhrase(error) + ": read again until it is");
  not_whole_told_ = true;
}

void VerboseReport::SaveGone(const std::string& save_name) {
  if (gone_told_) return;
  Line(save_name +
       " is not there for now, as while the game replaces it: watched until it is "
       "back");
  gone_told_ = true;
}

void VerboseReport::WritersUnknown(const std::string& save_name, Writers answer) {
  if (save_name == writers_unknown_told_) return;
  std::string why;
  switch (answer) {
    case Writers::kUntrusted:
      why =
          "the system says that a writer holds even a file that no one writes in this folder "
          "(as a network folder may), so its answer is not used";
      break;
    case Writers::kUntried:
      why =
          "the system says that a writer holds it, but this folder can't be written, so Kelvane "
          "can't try with a file of its own whether that answer holds (a network folder may say "
          "so of every file), and it is not used";
      break;
    case Writers::kNone:
    case Writers::kSome:
    case Writers::kUnknown:
      why =
          "the system can't tell who writes it here (a file system without the check, or a "
          "save of another user)";
      break;
  }
  Line(save_name + ": " + why +
       "; a write counts as over at the writer's close, or once the save's size and time "
       "hold still");
  writers_unknown_told_ = save_name;
}

void VerboseReport::SaveHeld(const std::string& save_name, int64_t held_milliseconds) {
  Line(save_name + " is held open for writing, its size and time unchanged for " +
       std::to_string(held_milliseconds / 1000) +
       " s: a write is over only when its writer closes the save, however long it pauses (a "
       "slow disk, a virus scanner), so the monitor still waits");
}

void VerboseReport::OtherAutosaveWritten(const std::string& watched, const std::string& other) {
  Line(other + " was written while Kelvane watches " + watched +
       ": an autosave of another name (a new game with another leader, or another player's) "
       "is not followed; to watch it, close Kelvane and start it again");
}

void VerboseReport::FolderGone(const std::string& folder) {
  Line("the game folder " + folder +
       " is gone (deleted, or moved away): nothing can be watched there; watched for a folder "
       "of that name to come back");
}

void VerboseReport::FolderBack(const std::string& folder) {
  Line("the game folder " + folder + " is there again: watched anew, from a new search");
}

void VerboseReport::StepFailed(WatchStep step, const std::string& save_name,
                               const RunTimeError& error) {
  std::string what;
  std::string next = "tried again after a wait";
  switch (step) {
    case WatchStep::kSearch:
      what = "the search";
      break;
    case WatchStep::kPoll:
      what = "the look at " + save_name;
      break;
    case WatchStep::kRead:
      what = "the read of " + save_name;
      next = "a new search follows";
      break;
    case WatchStep::kNote:
      what = "the note of " + save_name + "'s write";
      break;
  }
  const std::string text = what + " failed, " + ErrorPhrase(error) + ": " + next;
  if (text == failure_told_) return;
  Line(text);
  failure_told_ = text;
  search_failed_ = step == WatchStep::kSearch;
}

}  // namespace kelvane
