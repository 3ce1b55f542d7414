// The settings check: what the program will make of a settings file, told line by line as a
// compiler tells its findings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/processes.h"
#include "host/profile_services.h"

namespace kelvane {

// One finding: an error stops start-up or keeps a command from starting; a warning is a
// likely mistake that the program passes over silently.
struct SettingsFinding {
  int32_t line = 0;  // counted from 1; 0 for the file as a whole
  bool error = false;
  std::string text;
};

struct SettingsCheck {
  bool readable = false;                  // false: the file is missing or can't be read
  std::vector<SettingsFinding> findings;  // by line; the file's own first
  int32_t entries = 0;                    // the entries of [Turns] in the file's text
  int32_t turns = 0;                      // the turns that start-up would put into its table
  int32_t Errors() const;
  int32_t Warnings() const;
};

// Checks a settings file. The entries are read as start-up reads them (cInifile over the
// profile functions, the user's number format); the file's text, read once through the
// profile services, tells the lines, and the processes' program search tells which
// programs can be found from the current directory.
//
// Errors: a key that is not a number (13) or lies outside -32768 to 32767 (6); a second key
// with the same turn (457), naming the first key's line; a command that can't be split into
// words; a command whose program can't be found (with a hint to quote the name of a file that
// the words up to a later blank name); no section [Turns], or one without entries.
// Warnings: keys left out because the list of key names passes 8,190 characters (at the
// first one left out); a value cut at 254 characters; "$AUTOSAVE" spelt in another case, or
// as "%AUTOSAVE%", "$(AUTOSAVE)" or "${AUTOSAVE}"; a value whose outer quotes are stripped;
// a key that reads as another number than the one written; an empty value; a second
// [Turns] section; a section whose name is close to "Turns" when [Turns] is missing; a
// byte-order mark or UTF-16 text; a line without '=' in [Turns]; a turn right after a turn
// whose command starts, whose save the new search finds and only notes.
SettingsCheck CheckSettings(ProfileServices& profiles, Processes& processes,
                            const std::string& file);

// The check's report, one line per finding ("NAME:LINE: error: TEXT", or "NAME: error: TEXT"
// for the file as a whole), then a summary of what it counted ("NAME: 4 entries in [Turns]
// give 3 turns; 1 error, 2 warnings"). A file that can't be read gives the one line "NAME:
// error: can't be read".
std::string SettingsReport(const std::string& shown_name, const SettingsCheck& check);

}  // namespace kelvane
