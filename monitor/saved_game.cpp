// The saved-game turn reader.
#include "monitor/saved_game.h"

#include <string_view>

namespace kelvane {
namespace {

constexpr int64_t kVersionPosition = 11;   // offset 10
constexpr int64_t kOldTurnPosition = 29;   // offset 28
constexpr int64_t kNewTurnPosition = 669;  // offset 668
constexpr int16_t kFirstNewLayoutVersion = 49;
constexpr std::string_view kSavedGameMark = "CIVILIZE";  // at offset 0

}  // namespace

int16_t ReadSavedTurn(FileReader& files, const std::string& save_name) {
  return ReadSavedGameHeader(files, save_name).turn;
}

SavedGameHeader ReadSavedGameHeader(FileReader& files, const std::string& save_name) {
  std::unique_ptr<BinaryFile> file = files.OpenBinary(save_name);
  SavedGameHeader header;
  header.version = file->ReadInt16(kVersionPosition);
  const int64_t turn_position =
      header.version < kFirstNewLayoutVersion ? kOldTurnPosition : kNewTurnPosition;
  header.turn = file->ReadInt16(turn_position);
  return header;
}

bool BeginsAsSavedGame(FileReader& files, const std::string& file_name) {
  std::unique_ptr<BinaryFile> file = files.OpenBinary(file_name);
  // The reader reads whole words; the mark is four of them.
  for (size_t offset = 0; offset < kSavedGameMark.size(); offset += 2) {
    const auto word = static_cast<uint16_t>(file->ReadInt16(static_cast<int64_t>(offset) + 1));
    if (static_cast<char>(word & 0xff) != kSavedGameMark[offset] ||
        static_cast<char>(word >> 8) != kSavedGameMark[offset + 1]) {
      return false;
    }
  }
  return true;
}

}  // namespace kelvane
