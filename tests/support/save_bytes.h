// Saved games made for tests and benchmarks: only the two words the turn reader needs.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

// A save that begins with "CIVILIZE", as every saved game does, and whose version word
// (offset 10) and turn word (offset 28 below version 49, else offset 668) hold the given
// values, little-endian; every other byte is 0.
inline std::string SaveBytes(int16_t version, int16_t turn) {
  std::string bytes(1024, '\0');
  bytes.replace(0, 8, "CIVILIZE");
  auto put = [&bytes](size_t offset, int16_t word) {
    const auto value = static_cast<uint16_t>(word);
    bytes[offset] = static_cast<char>(value & 0xff);
    bytes[offset + 1] = static_cast<char>(value >> 8);
  };
  put(10, version);
  put(version < 49 ? 28 : 668, turn);
  return bytes;
}

// A save of the newer layout, as the game writes it.
inline std::string SaveWithTurn(int16_t turn) { return SaveBytes(49, turn); }

}  // namespace kelvane
