// The names of the game's autosaves: the patterns that the search looks for, and how the
// program's messages name them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kelvane {

// The patterns that the game's autosave names match, in their widest form: two characters of
// the leader's name, then a game's own autosaves, a hot-seat game's, and a network game's
// (which every player's machine writes for itself). The captions are sized for these.
inline constexpr std::array<std::string_view, 3> kAutosavePatterns = {"??_auto.sav", "??_auto.hot",
                                                                      "??_auto.net"};
// Every autosave name that the search looks for: the same, and each with one character, as a
// leader with a one-letter name gets ("B_Auto.SAV").
inline constexpr std::array<std::string_view, 6> kAutosaveNamePatterns = {
    "??_auto.sav", "?_auto.sav", "??_auto.hot", "?_auto.hot", "??_auto.net", "?_auto.net"};
// The same patterns as the program's messages name them: "??_auto.sav, ??_auto.hot or
// ??_auto.net, or one character before _auto".
inline std::string AutosavePatternsText() {
  std::string text;
  for (size_t i = 0; i < kAutosavePatterns.size(); ++i) {
    if (i > 0) text += i + 1 == kAutosavePatterns.size() ? " or " : ", ";
    text += kAutosavePatterns[i];
  }
  return text + ", or one character before _auto";
}

}  // namespace kelvane
