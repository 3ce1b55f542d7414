// The status window's captions, as the monitor sets them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

// While the monitor searches, once it has found a save (whose name it shows in lower case, as
// the host lowers it), and while it starts a command.
std::string SearchingCaption();
std::string SaveCaption(const std::string& lowered_name);
std::string ExecutingCaption();
// What the window shows where things do not go as the settings mean, in place of the caption
// that would follow: a turn whose command could not start ("Kelvane - Turn 6 not started",
// until the search after it finds a save), and the write that a search found, only noted,
// whose turn has a command that therefore does not run ("Kelvane - Turn 34 skipped", until
// the save's next write is handed on).
std::string NotStartedCaption(int16_t turn);
std::string SkippedCaption(int16_t turn);
// Each of them in its widest form, for the status window's design: a found save's caption
// for each autosave pattern, whose '?' stands for any character of a file name.
std::vector<std::string> WidestStatusCaptions();

}  // namespace kelvane
