// The monitor's events and the verbose report.
#include "monitor/monitor_events.h"

#include <chrono>
#include <cstdio>

#include "host/runtime/command_line.h"
#include "monitor/kelvane.h"
#include "monitor/saved_game.h"

namespace kelvane {
namespace {

bool PlainWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-+.,/:=@%").find(c) != std::string_view::npos;
}

// A word as a POSIX shell would read it back: plain, or in single quotes.
std::string ShownWord(const std::string& word) {
  bool plain = !word.empty();
  for (const char c : word) plain = plain && PlainWordCharacter(c);
  if (plain) return word;
  std::string shown = "'";
  for (const char c : word) shown += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return shown + "'";
}

}  // namespace

MonitorEvents& NoMonitorEvents() {
  static MonitorEvents none;
  return none;
}

std::string UtcText(DateTime time) {
  const std::string text = UtcMillisecondsText(time.Seconds() * 1000);
  return text.substr(0, text.size() - 8) + " UTC";  // without ".000 UTC"
}

std::string UtcMillisecondsText(int64_t milliseconds) {
  using namespace std::chrono;
  const sys_time<std::chrono::milliseconds> at{std::chrono::milliseconds(milliseconds)};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss clock{at - day};
  char text[64];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d UTC", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string StartedText(const StartedCommand& started) {
  std::string text = "pid " + std::to_string(started.process_id) + ": ";
  if (started.words.empty()) return text + "command line: " + started.command_line;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + string.
  text.append("program ").append(ShownWord(started.program)).append(", words:");
  for (const std::string& word : started.words) text.append(" ").append(ShownWord(word));
  // A batch file's line, which cmd reads from its input.
  if (!started.command_line.empty()) text.append("; cmd reads: ").append(started.command_line);
  return text;
}

std::string WhyNotStarted(Processes& processes, const std::string& command,
                          const RunTimeError& error) {
  const ProgramSearch search = processes.FindProgram(command);
  if (!search.splits) return "the command can't be split into words: a quote is left open";
  if (search.name.empty()) return "the command names no program";
  if (!search.found) return ProgramNotFound(command, search);
  return "the program \"" + search.name + "\" could not start: " + ErrorPhrase(error);
}

std::string ProgramNotFound(const std::string& command, const ProgramSearch& search,
                            const std::string& then) {
  const std::string program = "the program \"" + search.name + "\"";
  switch (search.fault) {
    case ProgramFault::kNone:
      break;
    case ProgramFault::kNoRunBit:
      // What an archive made on Windows does to a script: worth the command that mends it.
      return program + " is there but has no run bit" + then + " (chmod +x " + search.fault_file +
             " gives it one)";
    case ProgramFault::kNotAProgram:
      return program + " is there but is not a program" + then +
             " (neither a program nor a script that the system runs)";
    case ProgramFault::kOtherSystem:
      return program + " is a script or program for another system, which Windows can't run" + then;
    case ProgramFault::kNoWine:
      return program + " is a Windows program, and no Wine was found to run it" + then +
             " (install Wine, or name it in KELVANE_WINE)";
  }
  const std::string written(FirstWordAsWritten(command));
  // Windows keeps a program's backslashes, and a quoted word keeps what it means best without
  // its quotes; an unquoted word whose backslashes the shell's rules took is shown as written.
  // The reason is told only where it explains: where the Windows reading names a file or a
  // folder that is there; else the file is simply missing, named as written.
  const bool escaped = search.name != written && written.find('\\') != std::string::npos &&
                       written.find_first_of("'\"") == std::string::npos;
  std::string text =
      "the program \"" + (escaped ? written : search.name) + "\" can't be found" + then;
  if (escaped && search.windows_reading_there) {
    text +=
        " (on Linux a backslash in a program that is not a Windows program escapes the next "
        "character: \"" +
        search.name + "\" was looked for)";
  }
  return text;
}

void VerboseReport::Line(const std::string& text) {
  not_whole_told_ = false;
  gone_told_ = false;
  failure_told_.clear();
  search_failed_ = false;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + string.
  std::string line(1, '[');
  line.append(UtcMillisecondsText(clock_.NowMilliseconds())).append("] kelvane: ");
  console_.WriteError(line.append(text).append("\n"));
}

void VerboseReport::WatchBegun(const std::string& folder, const std::string& settings_file,
                               const Dictionary& turn_commands) {
  const int32_t turns = turn_commands.Count();
  Line("watching the game folder " + folder + ", with " + std::to_string(turns) +
       (turns == 1 ? " turn" : " turns") + " from " + settings_file);
}

void VerboseReport::SearchBegun() {
  // A search tried again after it failed is the same search, already told.
  if (search_failed_) return;
  Line(std::string("searching for an autosave (") + AutosavePatternsText() +
       ") written from now on");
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
  const std::string why =
      answer == Writers::kUntrusted
          ? "the system says that a writer holds even a file that no one writes in this folder "
            "(as a network folder may), so its answer is not used"
          : "the system can't tell who writes it here (a file system without the check, or a "
            "save of another user)";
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
