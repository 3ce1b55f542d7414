// The saved-game turn reader: the game turn stored in a Civilization II saved game.
#pragma once

#include <cstdint>
#include <string>

#include "host/files.h"

namespace kelvane {

// Reads the turn out of a saved game: the version word at offset 10 picks the layout, and
// the turn word stands at offset 28 (versions below 49) or 668 (49 and above). Both are
// signed little-endian 16-bit words; the turn is returned as stored. Raises the host's
// error when the file can't be opened, and "Input past end of file" (62) when it is too
// short to hold the words, as a save still being written is. No file stays open.
int16_t ReadSavedTurn(FileReader& files, const std::string& save_name);

// The two words that the turn reader reads.
struct SavedGameHeader {
  int16_t version = 0;
  int16_t turn = 0;
};

// Reads the version and the turn, as ReadSavedTurn reads the turn; raises what it raises.
SavedGameHeader ReadSavedGameHeader(FileReader& files, const std::string& save_name);

// True when the file begins with the 8 bytes "CIVILIZE", as every saved game of the game
// does; false when one of the mark's four words differs. Raises the host's error when the
// file can't be opened, and "Input past end of file" (62) when it ends before a whole word
// that differs, as a save still being written may. ReadSavedTurn does not look at these
// bytes.
bool BeginsAsSavedGame(FileReader& files, const std::string& file_name);

}  // namespace kelvane
