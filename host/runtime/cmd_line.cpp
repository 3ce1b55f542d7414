// Command lines that cmd.exe reads: where cmd reads quotes, escapes and operators, and a save's
// name put in so that it stays text.
#include "host/runtime/cmd_line.h"

#include <algorithm>
#include <optional>

#include "host/runtime/ascii.h"
#include "host/runtime/command_line.h"
#include "host/runtime/windows_command.h"

namespace kelvane {
namespace {

// What cmd reads outside double quotes and a program's own reading of its command line does
// not: command joiners, redirections, its escape, parentheses, and the separators of a batch
// file's arguments besides blanks.
bool ReadByCmdOutsideQuotes(char c) {
  return std::string_view("&|<>^(),;=").find(c) != std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Why cmd can't be handed a character anywhere, quoted or not; empty when it can.
std::string WhyCmdCantTake(char c) {
  if (c == '%') return "'%', which cmd reads as a variable's mark even inside quotes";
  if (c == '!') {
    return "'!', which cmd reads as a variable's mark where delayed expansion is on, even "
           "inside quotes";
  }
  if (c == '"') return "'\"', which would end the quotes around it";
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
    return "a control character, which can end cmd's line";
  }
  return "";
}

std::string NameRefusal(std::string_view save_name, const std::string& why) {
  return "the save's name \"" + std::string(save_name) + "\" holds " + why +
         ": it can't be handed to cmd safely";
}

// How cmd reads a line: the positions of quotes that it takes off before it reads the rest
// (those of the text after "/c" or "/k" of cmd named as the program), in increasing order.
using Reading = std::vector<size_t>;

// Whether cmd reads each character of a line, with the quotes of a reading taken off, as
// syntax: outside double quotes and not escaped by '^'. Quotes themselves, and carets that
// escape, count as syntax too; what matters is the text between them.
std::vector<bool> ReadAsSyntax(std::string_view line, const Reading& taken_off) {
  std::vector<bool> syntax(line.size(), false);
  bool quoted = false;
  bool escaped = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (std::binary_search(taken_off.begin(), taken_off.end(), i)) continue;
    const char c = line[i];
    if (escaped) {
      escaped = false;  // an escaped character is text, an escaped quote among them
    } else if (c == '"') {
      quoted = !quoted;
      syntax[i] = true;
    } else if (!quoted) {
      syntax[i] = true;
      escaped = c == '^';
    }
  }
  return syntax;
}

// Where cmd named as the program begins the text that it runs: just after its "/c" or "/k"
// (any letter case) in the arguments; nothing when there is none.
std::optional<size_t> CommandTextStart(std::string_view line) {
  const size_t arguments = line.size() - SplitProgramPart(line).arguments.size();
  for (size_t i = arguments; i + 1 < line.size(); ++i) {
    const char letter = FoldAscii(line[i + 1]);
    if (line[i] == '/' && (letter == 'c' || letter == 'k')) return i + 2;
  }
  return std::nullopt;
}

// The readings that cmd may make of a line. A batch file's line is read as it stands. cmd
// named as the program reads the text after /c or /k; when that begins with a quote, it
// takes off that quote and the line's last one. Only without /s, where the text holds just
// two quotes with a blank and none of &<>()@^| between them, does it keep them, if they
// surround a program's name, which only the file system tells: then both readings count.
std::vector<Reading> ReadingsOf(std::string_view line, CmdReader reader) {
  const std::optional<size_t> text =
      reader == CmdReader::kCommandInterpreter ? CommandTextStart(line) : std::nullopt;
  if (!text) return {{}};
  size_t first = *text;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first >= line.size() || line[first] != '"') return {{}};
  const size_t last = line.rfind('"');
  if (last == first) return {{first}};
  const Reading stripped = {first, last};
  const std::string_view switches = line.substr(0, *text);
  bool s_switch = false;
  for (size_t i = 0; i + 1 < switches.size(); ++i) {
    s_switch = s_switch || (switches[i] == '/' && FoldAscii(switches[i + 1]) == 's');
  }
  const std::string_view after = line.substr(first);
  const std::string_view between = line.substr(first + 1, last - first - 1);
  const bool may_keep = !s_switch && std::count(after.begin(), after.end(), '"') == 2 &&
                        between.find_first_of("&<>()@^|") == std::string_view::npos &&
                        between.find_first_of(" \t") != std::string_view::npos;
  if (may_keep) return {{}, stripped};
  return {stripped};
}

// Where the save's name stands in a built line: [begin, end) of each copy.
using Spans = std::vector<std::pair<size_t, size_t>>;

struct Built {
  std::string line;
  Spans names;
};

// The line with the name put in at each "$AUTOSAVE", in double quotes where the reading of
// the template has cmd read that place outside quotes and the name holds what cmd reads
// there.
Built PutIn(std::string_view line, std::string_view save_name, const Reading& reading) {
  const std::vector<bool> syntax = ReadAsSyntax(line, reading);
  const bool needs_quotes = std::any_of(save_name.begin(), save_name.end(), ReadByCmdOutsideQuotes);
  Built built;
  size_t from = 0;
  for (size_t at; (at = line.find(kSaveNamePlaceholder, from)) != std::string_view::npos;
       from = at + kSaveNamePlaceholder.size()) {
    built.line.append(line, from, at - from);
    // A '$' outside quotes is read as syntax; inside them, or escaped, as text.
    const bool quote = needs_quotes && syntax[at];
    if (quote) built.line += '"';
    built.names.emplace_back(built.line.size(), built.line.size() + save_name.size());
    built.line += save_name;
    if (quote) built.line += '"';
  }
  built.line.append(line, from, std::string_view::npos);
  return built;
}

// Whether every reading of the built line leaves each of cmd's characters in the name as
// text; when not, whether the reading that fails takes quotes off.
struct Verdict {
  bool safe = true;
  bool quotes_taken_off = false;
};

Verdict Check(const Built& built, CmdReader reader) {
  for (const Reading& reading : ReadingsOf(built.line, reader)) {
    const std::vector<bool> syntax = ReadAsSyntax(built.line, reading);
    for (const auto& [begin, end] : built.names) {
      for (size_t i = begin; i < end; ++i) {
        if (syntax[i] && ReadByCmdOutsideQuotes(built.line[i])) return {false, !reading.empty()};
      }
    }
  }
  return {};
}

}  // namespace

std::optional<CmdReader> CmdReaderFor(std::string_view program_file) {
  if (IsBatchFileName(program_file)) return CmdReader::kBatchFile;
  const size_t folder_end = program_file.find_last_of("\\/");
  const std::string_view name =
      folder_end == std::string_view::npos ? program_file : program_file.substr(folder_end + 1);
  if (EqualsIgnoringCase(name, "cmd.exe")) return CmdReader::kCommandInterpreter;
  return std::nullopt;
}

CmdCommandLine PutSaveNameInForCmd(std::string_view command_line, std::string_view save_name,
                                   CmdReader reader) {
  if (command_line.find(kSaveNamePlaceholder) == std::string_view::npos) {
    return {std::string(command_line), ""};
  }
  for (const char c : save_name) {
    const std::string why = WhyCmdCantTake(c);
    if (!why.empty()) return {"", NameRefusal(save_name, why)};
  }
  // The name is quoted where the template as it stands has cmd read it outside quotes; or,
  // where cmd takes quotes off the text after /c, where that reading does.
  std::vector<Reading> template_readings = {{}};
  for (const Reading& reading : ReadingsOf(command_line, reader)) {
    if (!reading.empty()) template_readings.push_back(reading);
  }
  Verdict first;
  for (size_t i = 0; i < template_readings.size(); ++i) {
    const Built built = PutIn(command_line, save_name, template_readings[i]);
    const Verdict verdict = Check(built, reader);
    if (verdict.safe) return {built.line, ""};
    if (i == 0) first = verdict;
  }
  const std::string where = first.quotes_taken_off
                                ? "cmd takes the first and the last quote off the text after /c"
                                : "a '^' right before $AUTOSAVE leaves the name outside quotes";
  return {"", "cmd would read the save's name \"" + std::string(save_name) +
                  "\" outside quotes in this command (" + where +
                  "): it can't be handed to cmd safely"};
}

bool PlainToCmd(std::string_view save_name) {
  return std::none_of(save_name.begin(), save_name.end(), [](char c) {
    return ReadByCmdOutsideQuotes(c) || !WhyCmdCantTake(c).empty();
  });
}

std::vector<size_t> CmdOperatorsOutsideQuotes(std::string_view command_line) {
  std::vector<size_t> operators;
  const std::vector<bool> syntax = ReadAsSyntax(command_line, {});
  for (size_t i = 0; i < command_line.size(); ++i) {
    const char c = command_line[i];
    if (!syntax[i] || std::string_view("&|<>").find(c) == std::string_view::npos) continue;
    operators.push_back(i);
    if (i + 1 < command_line.size() && command_line[i + 1] == c) ++i;
  }
  return operators;
}

CmdInput CmdInputFor(std::string_view line) {
  CmdInput input;
  size_t i = 0;
  while (i < line.size()) {
    if (static_cast<unsigned char>(line[i]) < 0x80) {
      input.line += line[i++];
      continue;
    }
    const size_t begin = i;
    while (i < line.size() && static_cast<unsigned char>(line[i]) >= 0x80) ++i;
    const std::string name = "KELVANE_CMD_TEXT_" + std::to_string(input.variables.size() + 1);
    input.variables.emplace_back(name, std::string(line.substr(begin, i - begin)));
    input.line += "%" + name + "%";
  }
  return input;
}

}  // namespace kelvane
