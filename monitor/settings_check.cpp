// The settings check: its findings on top of start-up's own reading of the turn entries
// (turn_entries.h), so that what is told is what start-up will do.
#include "monitor/settings_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <variant>

#include "host/runtime/ascii.h"
#include "host/runtime/cmd_line.h"
#include "host/runtime/command_line.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/windows_command.h"
#include "monitor/command_texts.h"
#include "monitor/settings_warning.h"
#include "monitor/turn_entries.h"
#include "profile/cinifile.h"
#include "profile/text/profile_text.h"

namespace kelvane {
namespace {

constexpr size_t kShownPart = 20;  // how much of a cut value is quoted

using Kind = ProfileLine::Kind;

std::string TurnsHeader() { return std::string("[") + kTurnsSection + "]"; }

// A count as the reports write it: "8,190".
std::string GroupedNumber(size_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

class Findings {
 public:
  explicit Findings(std::vector<SettingsFinding>& findings) : findings_(findings) {}
  void Error(int32_t line, const std::string& text) { findings_.push_back({line, true, text}); }
  void Warning(int32_t line, const std::string& text) { findings_.push_back({line, false, text}); }

 private:
  std::vector<SettingsFinding>& findings_;
};

// The number of single-character edits that turn one name into the other.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool CloseToTurns(const std::string& name) {
  const std::string lower = LowerAscii(name);
  const std::string turns = LowerAscii(kTurnsSection);
  return lower != turns && EditDistance(lower, turns) <= 2;
}

// Digits with at most a sign before them: a key that reads as the number written.
bool PlainNumber(std::string_view key) {
  if (!key.empty() && (key.front() == '+' || key.front() == '-')) key.remove_prefix(1);
  return !key.empty() &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckEncoding(std::string_view bytes, Findings& findings) {
  if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    findings.Warning(1,
                     "the file begins with a UTF-8 byte-order mark, which the profile "
                     "functions read as part of line 1: a section header there is not seen");
  } else if (IsUtf16Profile(bytes)) {
    findings.Warning(1,
                     "the file is UTF-16 text: Windows reads it, but save it as plain text "
                     "so that every tool reads it alike");
  } else if (bytes.substr(0, kUtf16BeByteOrderMark.size()) == kUtf16BeByteOrderMark) {
    findings.Warning(1,
                     "the file is big-endian UTF-16 text, which the profile functions don't "
                     "read: save it as plain text");
  } else if (std::count(bytes.begin(), bytes.end(), '\0') * 4 > static_cast<long>(bytes.size())) {
    findings.Warning(1,
                     "the file looks like UTF-16 text without a byte-order mark, which the "
                     "profile functions don't read: save it as plain text");
  }
}

// Each way of writing the save's name that is not replaced, once per value.
void CheckPlaceholders(const std::string& value, int32_t line, Findings& findings) {
  const std::string lower = LowerAscii(value);
  for (const char* spelling : {"%autosave%", "$(autosave)", "${autosave}"}) {
    const size_t at = lower.find(spelling);
    if (at == std::string::npos) continue;
    const std::string written = value.substr(at, std::string_view(spelling).size());
    findings.Warning(
        line, "\"" + written + "\" is not replaced by the save's name: only \"$AUTOSAVE\" is");
  }
  const std::string placeholder = LowerAscii(std::string(kSaveNamePlaceholder));
  for (size_t at = lower.find(placeholder); at != std::string::npos;
       at = lower.find(placeholder, at + 1)) {
    const std::string written = value.substr(at, placeholder.size());
    if (written == kSaveNamePlaceholder) continue;
    findings.Warning(line, "\"" + written +
                               "\" is not replaced by the save's name: only "
                               "\"$AUTOSAVE\", in upper case, is");
    break;
  }
}

// A ';' outside quotes, or a '#' that begins a word: a value holds no comment, so what
// follows is handed to the program as words of its own, as a shell would not.
void CheckCommentInValue(const std::string& value, int32_t line, Findings& findings) {
  char quote = 0;
  for (size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    const bool word_begins = at > 0 && (value[at - 1] == ' ' || value[at - 1] == '\t');
    if (c == ';' || (c == '#' && word_begins)) {
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + string.
      std::string text(1, '"');
      text.append(value, at).append(
          "\" is part of the command, not a comment: the program gets its words too (a "
          "comment is a line of its own that begins with ';')");
      findings.Warning(line, text);
      return;
    }
  }
}

// The operators that cmd reads in a batch file's command: Windows hands the line to cmd,
// which runs or redirects what they join as the author may mean, but Kelvane starts, and
// tells of, the batch file alone.
void CheckCmdOperators(const std::string& value, int32_t line, Findings& findings) {
  for (const size_t at : CmdOperatorsOutsideQuotes(value)) {
    const char op = value[at];
    std::string what;
    if (op == '&' || op == '|') {
      what = "what follows (\"" + value.substr(at) + "\") runs as a command of its own" +
             (op == '|' ? ", fed the batch file's output," : ",") +
             " which Kelvane does not report";
    } else {
      what = std::string("it redirects the batch file's ") + (op == '<' ? "input" : "output");
    }
    findings.Warning(line, std::string("'") + op +
                               "' outside quotes is read by cmd, not handed to the batch file: " +
                               what + " (put it in double quotes if it is meant as text)");
  }
}

void CheckValue(const ProfileLine& entry, const std::string& value, Processes& processes,
                Findings& findings) {
  const int32_t line = entry.number;
  const std::string& written = entry.value;
  const std::string_view unquoted = WithoutOuterQuotes(written);
  const bool quoted = unquoted.size() != written.size();
  if (quoted && written.size() > 2) {
    findings.Warning(line, std::string("the value's outer quotes (") + written.front() +
                               ") are stripped when it is read: the command is " + value);
  }
  const size_t unquoted_length = unquoted.size();
  if (unquoted_length > kLongestValue) {
    const std::string whole(unquoted);
    const int32_t column =
        entry.value_column + (quoted ? 1 : 0) + static_cast<int32_t>(kLongestValue);
    findings.Warning(line, "the value is cut at " + std::to_string(kLongestValue) +
                               " characters (column " + std::to_string(column) +
                               "): it ends \"..." +
                               whole.substr(kLongestValue - kShownPart, kShownPart) +
                               "\" and loses \"" + whole.substr(kLongestValue, kShownPart) +
                               (unquoted_length - kLongestValue > kShownPart ? "...\"" : "\""));
  }
  if (value.empty()) {
    findings.Warning(line, "the value is empty: this turn starts nothing");
    return;
  }
  CheckPlaceholders(value, line, findings);
  CheckCommentInValue(value, line, findings);
  const ProgramSearch search = processes.FindProgram(value);
  if (!search.splits) {
    findings.Error(line, "the command can't be split into words: a quote is left open");
  } else if (search.name.empty()) {
    findings.Error(line, "the command names no program");
  } else if (!search.found) {
    findings.Error(line, ProgramNotFound(processes, value, search, ": the command can't start"));
  } else if (search.found_past_blank) {
    // It starts, but by a guess that a program named by the first words would win.
    findings.Warning(line, "the program \"" + search.name +
                               "\" is found only as Windows guesses where an unquoted name "
                               "with blanks ends, and a program \"" +
                               SplitProgramPart(value).program +
                               "\" would start in its place: put the name in double quotes");
  } else if (CmdReaderFor(*search.found) == CmdReader::kBatchFile) {
    CheckCmdOperators(value, line, findings);
  }
}

// The sections: a second [Turns]; or, without one, the error and the sections whose names
// come close to it.
void CheckSections(const TurnEntries& read, Findings& findings) {
  if (!read.header) {
    findings.Error(0, "there is no section " + TurnsHeader() + ": start-up shows \"" +
                          kSettingsWarningTitle + "\" and ends");
    for (const ProfileLine& line : read.lines) {
      if (line.kind == Kind::kHeader && CloseToTurns(line.name)) {
        findings.Warning(line.number, "section [" + line.name + "] is not read: did you mean " +
                                          TurnsHeader() + "?");
      }
    }
    return;
  }
  for (const ProfileLine& line : read.lines) {
    if (line.kind == Kind::kHeader && line.number > read.header->number &&
        EqualsIgnoringCase(line.name, kTurnsSection)) {
      findings.Warning(line.number, "a second " + TurnsHeader() +
                                        " section is ignored: only the first, on line " +
                                        std::to_string(read.header->number) + ", counts");
    }
  }
}

// The lines of [Turns] that start-up passes over, and a section that gives it no entry.
void CheckSectionLines(const TurnEntries& read, Findings& findings) {
  for (const ProfileLine& line : read.section) {
    if (line.kind == Kind::kOther) {
      findings.Warning(line.number, "a line without '=' in " + TurnsHeader() + " is ignored");
    }
  }
  if (!read.left_out.empty()) {
    const size_t after = read.left_out.size() - 1;
    const std::string ignored =
        after == 0 ? std::string("this key is ignored")
                   : "this key and the " + std::to_string(after) + " after it are ignored";
    findings.Warning(read.left_out.front().number, ignored + ": the list of key names passes " +
                                                       GroupedNumber(kLongestNameList) +
                                                       " characters");
  }
  const bool any_entry = std::any_of(read.entries.begin(), read.entries.end(),
                                     [](const TurnEntry& entry) { return entry.line.has_value(); });
  if (!any_entry) {
    findings.Error(read.header->number, TurnsHeader() + " holds no entry: start-up shows \"" +
                                            kSettingsWarningTitle + "\" and ends");
  }
}

// Each entry as start-up tables it: its key, its turn's uniqueness and its command. Counts
// the entries of the file's text and the turns that go into the table; returns those turns,
// each with its line.
std::map<int16_t, int32_t> CheckEntries(const TurnEntries& read, Processes& processes,
                                        Findings& findings, SettingsCheck& check) {
  std::map<int16_t, int32_t> line_of_turn;
  for (const TurnEntry& entry : read.entries) {
    if (!entry.line) break;  // past the entries of the file's text
    ++check.entries;
    const int32_t line = entry.line->number;
    const std::string key = "the key \"" + entry.key + "\"";
    if (const RunTimeError* error = std::get_if<RunTimeError>(&entry.turn)) {
      findings.Error(line, key +
                               (error->Number() == kOverflow ? " lies outside -32768 to 32767"
                                                             : " is not a number") +
                               ": start-up stops with " + ErrorPhrase(*error));
      continue;
    }
    const int16_t turn = std::get<int16_t>(entry.turn);
    if (!PlainNumber(entry.key)) {
      findings.Warning(line, key + " reads as turn " + std::to_string(turn));
    }
    const auto [first, added] = line_of_turn.emplace(turn, line);
    if (!added) {
      findings.Error(line, key + " gives turn " + std::to_string(turn) + ", as the key on line " +
                               std::to_string(first->second) +
                               " does: start-up stops with run-time error " +
                               std::to_string(kKeyAlreadyInCollection));
      continue;
    }
    CheckValue(*entry.line, entry.value, processes, findings);
  }
  return line_of_turn;
}

// Once a turn's command has started (or failed to), the monitor searches anew, and the save
// that the search finds is only noted: when the game autosaves every turn, the next turn's.
// So a turn right after one whose command starts is passed over, and the turn after that
// starts again.
void CheckTurnsPassedOver(const std::map<int16_t, int32_t>& line_of_turn, Findings& findings) {
  std::optional<int16_t> starting;  // the last turn whose command starts
  for (const auto& [turn, line] : line_of_turn) {
    if (starting && *starting == turn - 1) {
      const std::string before = std::to_string(*starting);
      findings.Warning(line, "turn " + std::to_string(turn) + " directly follows turn " + before +
                                 ": once turn " + before +
                                 "'s command has started, the search begins anew, and turn " +
                                 std::to_string(turn) +
                                 "'s save is the one it finds, which is only noted, so this "
                                 "command does not start; join it to turn " +
                                 before + "'s command, or leave a turn between them");
    } else {
      starting = turn;
    }
  }
}

}  // namespace

int32_t SettingsCheck::Errors() const {
  return static_cast<int32_t>(std::count_if(findings.begin(), findings.end(),
                                            [](const SettingsFinding& f) { return f.error; }));
}

int32_t SettingsCheck::Warnings() const { return static_cast<int32_t>(findings.size()) - Errors(); }

SettingsCheck CheckSettings(ProfileServices& profiles, Processes& processes,
                            const std::string& file) {
  SettingsCheck check;
  TurnEntries read = ReadTurnEntries(profiles, file);
  PlaceTurnEntries(profiles, file, read);
  if (!read.text) return check;
  check.readable = true;
  Findings findings(check.findings);
  CheckEncoding(*read.text, findings);
  CheckSections(read, findings);
  if (read.header) {
    CheckSectionLines(read, findings);
    const std::map<int16_t, int32_t> line_of_turn = CheckEntries(read, processes, findings, check);
    check.turns = static_cast<int32_t>(line_of_turn.size());
    CheckTurnsPassedOver(line_of_turn, findings);
  }
  std::stable_sort(
      check.findings.begin(), check.findings.end(),
      [](const SettingsFinding& a, const SettingsFinding& b) { return a.line < b.line; });
  return check;
}

std::string SettingsReport(const std::string& shown_name, const SettingsCheck& check) {
  if (!check.readable) return shown_name + ": error: can't be read (missing, or not readable)\n";
  std::string report;
  for (const SettingsFinding& finding : check.findings) {
    report += shown_name;
    if (finding.line > 0) report.append(":").append(std::to_string(finding.line));
    report += finding.error ? ": error: " : ": warning: ";
    report += finding.text + "\n";
  }
  auto counted = [](int32_t count, const std::string& one, const std::string& more) {
    return std::to_string(count) + " " + (count == 1 ? one : more);
  };
  report += shown_name + ": " + counted(check.entries, "entry", "entries") + " in " +
            TurnsHeader() + (check.entries == 1 ? " gives " : " give ") +
            counted(check.turns, "turn", "turns") + "; " +
            counted(check.Errors(), "error", "errors") + ", " +
            counted(check.Warnings(), "warning", "warnings") + "\n";
  return report;
}

}  // namespace kelvane
