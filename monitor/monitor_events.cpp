// The monitor's events and the verbose report.
#include "monitor/monitor_events.h"

#include <string>
#include <string_view>
#include <vector>

#include "host/exit_status.h"
#include "host/runtime/ascii.h"
#include "host/runtime/command_line.h"
#include "host/runtime/utc_text.h"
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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of a command, each with where it begins and ends, blanks separating them.
struct WordAt {
  size_t begin;
  size_t end;
};

std::vector<WordAt> WordsOf(const std::string& command) {
  std::vector<WordAt> words;
  for (size_t at = 0; at < command.size();) {
    if (IsBlank(command[at])) {
      ++at;
      continue;
    }
    const size_t begin = at;
    while (at < command.size() && !IsBlank(command[at])) ++at;
    words.push_back({begin, at});
  }
  return words;
}

bool HoldsSeparator(std::string_view text) { return text.find_first_of("\\/") != text.npos; }

// Whether a word ends in the extension of a program or script that a scenario names.
bool EndsAsProgram(std::string_view word) {
  const size_t dot = word.rfind('.');
  if (dot == word.npos || HoldsSeparator(word.substr(dot))) return false;
  const std::string extension = LowerAscii(std::string(word.substr(dot)));
  for (const char* known : {".exe", ".com", ".bat", ".cmd", ".sh", ".py", ".pl"}) {
    if (extension == known) return true;
  }
  return false;
}

// For a program that can't be found where a blank ended its name: the name that the words up
// to a later blank would give, in double quotes, told as a hint; else empty. That name is a
// file that is there; or the program part is a path cut at a blank ("C:\Program" of
// "C:\Program Files\Tools\x.exe"): a path whose last part has no extension, and later words
// that go on with a path (a separator within them) or end in a program's extension. Words
// that hold the save's name or a quote end the search; they name no file of the scenario.
std::string QuotingHint(Processes& processes, const std::string& command) {
  const std::vector<WordAt> words = WordsOf(command);
  auto ends_search = [&](const WordAt& word) {
    const std::string_view text(command.data() + word.begin, word.end - word.begin);
    return text.find_first_of("\"'") != text.npos || text.find("$AUTOSAVE") != text.npos;
  };
  if (words.size() < 2 || ends_search(words[0])) return "";
  for (size_t last = 1; last < words.size() && !ends_search(words[last]); ++last) {
    const std::string joined = command.substr(words[0].begin, words[last].end - words[0].begin);
    if (processes.FindProgram("\"" + joined + "\"").found) {
      return " (\"" + joined + "\" is a file: put its name in double quotes to start it)";
    }
  }
  const std::string_view program(command.data() + words[0].begin, words[0].end - words[0].begin);
  const size_t last_part = program.find_last_of("\\/");
  if (last_part == program.npos || program.find('.', last_part) != program.npos) return "";
  std::string path;
  for (size_t i = 1; i < words.size() && !ends_search(words[i]); ++i) {
    const std::string_view word(command.data() + words[i].begin, words[i].end - words[i].begin);
    if (word.front() == '-' || word.front() == '/' || word.front() == '\\') break;
    const bool ends_as_program = EndsAsProgram(word);
    if (ends_as_program || HoldsSeparator(word)) {
      path = command.substr(words[0].begin, words[i].end - words[0].begin);
    }
    if (ends_as_program) break;
  }
  if (path.empty()) return "";
  return " (a blank ends the program's name: if \"" + path +
         "\" is one path, put it in double quotes)";
}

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

MonitorEvents& NoMonitorEvents() {
  static MonitorEvents none;
  return none;
}

std::string UtcText(DateTime time) {
  const std::string text = UtcMillisecondsText(time.Seconds() * 1000);
  return text.substr(0, text.size() - 8) + " UTC";  // without ".000 UTC"
}

std::string UtcMillisecondsText(int64_t milliseconds) {
  std::string text(kUtcMillisecondsTextSize, ' ');
  WriteUtcMilliseconds(milliseconds, text.data());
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

std::string GuardTakerText(const GuardTaker& taker) {
  if (taker.process_id <= 0) return "a program that does not answer as Kelvane does";
  std::string text = "process " + std::to_string(taker.process_id);
  if (!taker.user.empty()) text += " of user " + taker.user;
  return text + ", which is no Kelvane of yours";
}

std::string WhyNotStarted(Processes& processes, const std::string& command,
                          const RunTimeError& error) {
  const ProgramSearch search = processes.FindProgram(command);
  if (!search.splits) return "the command can't be split into words: a quote is left open";
  if (search.name.empty()) return "the command names no program";
  if (!search.found) return ProgramNotFound(processes, command, search);
  return "the program \"" + search.name + "\" could not start: " + ErrorPhrase(error);
}

std::string ProgramNotFound(Processes& processes, const std::string& command,
                            const ProgramSearch& search, const std::string& then) {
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
    case ProgramFault::kFolder:
      return program + " is a folder, not a program" + then;
    case ProgramFault::kOtherLetterCase:
      // A Windows scenario's habit: there, letter case never counts.
      return program + " can't be found" + then + " (the file is \"" + search.fault_file +
             "\": on Linux the letter case of a program's name counts)";
    case ProgramFault::kDosProgram:
      return program + " is a 16-bit program, for DOS or an old Windows, which 64-bit Windows " +
             "can't run" + then;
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
  return text + QuotingHint(processes, command);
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
