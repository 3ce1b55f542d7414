// The turn entries of a settings file, read as start-up reads them.
#include "monitor/turn_entries.h"

#include "host/runtime/ascii.h"
#include "host/runtime/number_conversion.h"
#include "profile/cinifile.h"

namespace kelvane {
namespace {

using Kind = ProfileLine::Kind;

// The first [Turns] section of the text: its header and the lines under it.
void FindTurnsSection(TurnEntries& read) {
  for (size_t i = 0; i < read.lines.size(); ++i) {
    const ProfileLine& line = read.lines[i];
    if (!read.header) {
      if (line.kind == Kind::kHeader && EqualsIgnoringCase(line.name, kTurnsSection)) {
        read.header = line;
      }
    } else if (line.kind == Kind::kHeader) {
      break;
    } else {
      read.section.push_back(line);
    }
  }
}

}  // namespace

TurnEntries ReadTurnEntries(ProfileServices& profiles, const std::string& file) {
  TurnEntries read;
  cInifile settings(profiles);
  settings.Path(file);
  settings.Section(kTurnsSection);
  std::vector<std::string> keys;
  int32_t count = 0;
  settings.EnumerateCurrentSection(keys, count);
  // The user's number format is read once: asking the locale for it costs more than the
  // conversion itself, and a long table would pay that per key.
  const NumberFormat format = profiles.UserNumberFormat();
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    TurnEntry entry;
    entry.key = keys[i];
    settings.Key(entry.key);
    entry.value = settings.Value();
    try {
      entry.turn = TextToInteger16(entry.key, format);
    } catch (const RunTimeError& error) {
      entry.turn = error;
    }
    read.entries.push_back(std::move(entry));
  }
  return read;
}

void PlaceTurnEntries(ProfileServices& profiles, const std::string& file, TurnEntries& read) {
  read.text = profiles.ReadProfileFile(file.c_str());
  if (read.text) read.lines = ProfileLines(*read.text);
  FindTurnsSection(read);
  std::vector<ProfileLine> entry_lines;
  for (const ProfileLine& line : read.section) {
    if (line.kind == Kind::kEntry) entry_lines.push_back(line);
  }
  for (size_t i = 0; i < read.entries.size() && i < entry_lines.size(); ++i) {
    read.entries[i].line = entry_lines[i];
  }
  if (read.entries.size() < entry_lines.size()) {
    read.left_out.assign(entry_lines.begin() + static_cast<std::ptrdiff_t>(read.entries.size()),
                         entry_lines.end());
  }
}

}  // namespace kelvane
