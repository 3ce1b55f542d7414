// The saved-game turn reader.
#include "monitor/saved_game.h"

namespace kelvane {
namespace {

constexpr int64_t kVersionPosition = 11;      // offset 10
constexpr int64_t kOldTurnPosition = 29;      // offset 28
constexpr int64_t kNewTurnPosition = 669;     // offset 668
constexpr int16_t kFirstNewLayoutVersion = 49;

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

}  // namespace kelvane
