// What the reports say of a turn's command: what was started, or why it could not start.
#include "monitor/command_texts.h"

#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/ascii.h"
#include "host/runtime/command_line.h"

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

}  // namespace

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

}  // namespace kelvane
