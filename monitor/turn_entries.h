// The turn entries of a settings file, read as start-up reads them: the one reading that
// start-up and the settings check share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/profile_services.h"
#include "host/runtime/run_time_error.h"
#include "profile/text/profile_text.h"

namespace kelvane {

// The section of the settings file that holds the turn table.
inline constexpr char kTurnsSection[] = "Turns";

// One entry of [Turns] as start-up reads it.
struct TurnEntry {
  std::string key;    // as the list of key names gives it
  std::string value;  // as cInifile reads it: cut at kLongestValue characters, outer quotes gone
  // The key read by the user's number format: the turn, or the error with which start-up
  // stops at this key, "Type mismatch" (13) or "Overflow" (6).
  std::variant<int16_t, RunTimeError> turn;
  // The entry's line in the file's text; nothing when the text can't be read.
  std::optional<ProfileLine> line;
};

// What start-up reads (entries), and, for the settings check, where it stands in the text.
struct TurnEntries {
  std::vector<TurnEntry> entries;  // in file order, each key of the list of key names

  // Filled by PlaceTurnEntries alone. The file's bytes, as the profile functions find the file;
  // nothing when it is missing or can't be read.
  std::optional<std::string> text;
  std::vector<ProfileLine> lines;     // the text's lines
  std::optional<ProfileLine> header;  // the first [Turns] header of the text, any letter case
  std::vector<ProfileLine> section;   // the lines after that header, up to the next header
  // The section's entry lines that the list of key names does not reach, since it passes
  // kLongestNameList characters.
  std::vector<ProfileLine> left_out;
};

// Reads the entries of [Turns] as start-up does: the list of key names and each value
// through cInifile over the profile functions, each key by the user's number format. Raises
// nothing.
TurnEntries ReadTurnEntries(ProfileServices& profiles, const std::string& file);

// Reads the file's text as the profile functions find it and places the entries read at
// their lines, the n-th key at the section's n-th entry line. Start-up needs none of this:
// only the settings check, which tells each finding at its line.
void PlaceTurnEntries(ProfileServices& profiles, const std::string& file, TurnEntries& read);

}  // namespace kelvane
