// The settings check. The entries come from the program's own reading code, so that what is
// told is what start-up will do; the file's lines only place the findings.
#include "monitor/settings_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "host/private_profile/profile_text.h"
#include "host/runtime/ascii.h"
#include "host/runtime/number_conversion.h"
#include "host/runtime/run_time_error.h"
#include "profile/cinifile.h"

namespace kelvane {
namespace {

constexpr char kTurnsSection[] = "Turns";
constexpr size_t kLongestValue = 254;  // what cInifile reads of a value
constexpr size_t kShownPart = 20;      // how much of a cut value is quoted

using Kind = ProfileLine::Kind;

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
  return lower != "turns" && EditDistance(lower, "turns") <= 2;
}

// Digits with at most a sign before them: a key that reads as the number written.
bool PlainNumber(std::string_view key) {
  if (!key.empty() && (key.front() == '+' || key.front() == '-')) key.remove_prefix(1);
  return !key.empty() &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckEncoding(std::string_view bytes, Findings& findings) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    findings.Warning(1,
                     "the file begins with a UTF-8 byte-order mark, which the profile "
                     "functions read as part of line 1: a section header there is not seen");
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    findings.Warning(1,
                     "the file is UTF-16 text: Windows reads it, but save it as plain text "
                     "so that every tool reads it alike");
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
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
  for (size_t at = lower.find("$autosave"); at != std::string::npos;
       at = lower.find("$autosave", at + 1)) {
    const std::string written = value.substr(at, 9);
    if (written == "$AUTOSAVE") continue;
    findings.Warning(line, "\"" + written +
                               "\" is not replaced by the save's name: only "
                               "\"$AUTOSAVE\", in upper case, is");
    break;
  }
}

void CheckValue(const ProfileLine& entry, const std::string& value, Processes& processes,
                Findings& findings) {
  const int32_t line = entry.number;
  const std::string& written = entry.value;
  const bool quoted = written.size() >= 2 && (written.front() == '"' || written.front() == '\'') &&
                      written.back() == written.front();
  if (quoted && written.size() > 2) {
    findings.Warning(line, std::string("the value's outer quotes (") + written.front() +
                               ") are stripped when it is read: the command is " + value);
  }
  const size_t unquoted_length = written.size() - (quoted ? 2 : 0);
  if (unquoted_length > kLongestValue) {
    const std::string whole = written.substr(quoted ? 1 : 0, unquoted_length);
    const int32_t column =
        entry.value_column + (quoted ? 1 : 0) + static_cast<int32_t>(kLongestValue);
    findings.Warning(line, "the value is cut at 254 characters (column " + std::to_string(column) +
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
  const ProgramSearch search = processes.FindProgram(value);
  if (!search.splits) {
    findings.Error(line, "the command can't be split into words: a quote is left open");
  } else if (search.name.empty()) {
    findings.Error(line, "the command names no program");
  } else if (!search.found) {
    findings.Error(line,
                   "the program \"" + search.name + "\" can't be found: the command can't start");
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
  const std::optional<std::string> bytes = profiles.ReadProfileFile(file.c_str());
  if (!bytes) return check;
  check.readable = true;
  Findings findings(check.findings);
  CheckEncoding(*bytes, findings);

  const std::vector<ProfileLine> lines = ProfileLines(*bytes);
  std::optional<size_t> turns_header;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Kind::kHeader || !EqualsIgnoringCase(lines[i].name, kTurnsSection))
      continue;
    if (!turns_header) {
      turns_header = i;
    } else {
      findings.Warning(lines[i].number,
                       "a second [Turns] section is ignored: only the first, on line " +
                           std::to_string(lines[*turns_header].number) + ", counts");
    }
  }
  if (!turns_header) {
    findings.Error(
        0, "there is no section [Turns]: start-up shows \"Kelvane Settings Not Found\" and ends");
    for (const ProfileLine& line : lines) {
      if (line.kind == Kind::kHeader && CloseToTurns(line.name)) {
        findings.Warning(line.number,
                         "section [" + line.name + "] is not read: did you mean [Turns]?");
      }
    }
  } else {
    std::vector<const ProfileLine*> entries;
    for (size_t i = *turns_header + 1; i < lines.size() && lines[i].kind != Kind::kHeader; ++i) {
      if (lines[i].kind == Kind::kEntry) entries.push_back(&lines[i]);
      if (lines[i].kind == Kind::kOther) {
        findings.Warning(lines[i].number, "a line without '=' in [Turns] is ignored");
      }
    }

    // The entries as start-up reads them: the key list through the same buffer, each value
    // by its key.
    cInifile settings(profiles);
    settings.Path(file);
    settings.Section(kTurnsSection);
    std::vector<std::string> keys;
    int32_t count = 0;
    settings.EnumerateCurrentSection(keys, count);
    const size_t read = std::min(static_cast<size_t>(count), entries.size());
    if (read < entries.size()) {
      const size_t after = entries.size() - read - 1;
      const std::string ignored =
          after == 0 ? std::string("this key is ignored")
                     : "this key and the " + std::to_string(after) + " after it are ignored";
      findings.Warning(entries[read]->number,
                       ignored + ": the list of key names passes 8,190 characters");
    }
    if (read == 0) {
      findings.Error(
          lines[*turns_header].number,
          "[Turns] holds no entry: start-up shows \"Kelvane Settings Not Found\" and ends");
    }
    const NumberFormat format = profiles.UserNumberFormat();
    std::map<int16_t, int32_t> line_of_turn;
    for (size_t i = 0; i < read; ++i) {
      const std::string& key = keys[i];
      const int32_t line = entries[i]->number;
      int16_t turn = 0;
      try {
        turn = TextToInteger16(key, format);
      } catch (const RunTimeError& error) {
        findings.Error(line, error.Number() == kOverflow
                                 ? "the key \"" + key +
                                       "\" lies outside -32768 to 32767: start-up "
                                       "stops with run-time error 6 (Overflow)"
                                 : "the key \"" + key +
                                       "\" is not a number: start-up stops with "
                                       "run-time error 13 (Type mismatch)");
        continue;
      }
      if (!PlainNumber(key)) {
        findings.Warning(line, "the key \"" + key + "\" reads as turn " + std::to_string(turn));
      }
      const auto [first, added] = line_of_turn.emplace(turn, line);
      if (!added) {
        findings.Error(line, "the key \"" + key + "\" gives turn " + std::to_string(turn) +
                                 ", as the key on line " + std::to_string(first->second) +
                                 " does: start-up stops with run-time error 457");
        continue;
      }
      ++check.turns;
      settings.Key(key);
      CheckValue(*entries[i], settings.Value(), processes, findings);
    }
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
  auto counted = [](int32_t count, const std::string& what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
  };
  report += shown_name + ": " + counted(check.turns, "turn") + ", " +
            counted(check.Errors(), "error") + ", " + counted(check.Warnings(), "warning") + "\n";
  return report;
}

}  // namespace kelvane
