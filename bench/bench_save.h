// The save that the benchmark's writers write, on Linux and under Wine alike: as long as a
// real game's autosave, and handed to the system in the pieces a C runtime's stream buffer
// hands it in, so that a watcher that acts before the close meets a save that is not whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/save_bytes.h"

namespace kelvane {

// A command that finds the save shorter than this found it cut.
inline constexpr size_t kBenchSaveBytes = 141771;
// The stream buffer of the C runtimes that fwrite fills before each write to the system.
inline constexpr size_t kWritePieceBytes = 4096;

// The save of the given turn, padded with zeros to its whole length.
inline std::string BenchSave(int16_t turn) {
  std::string bytes = SaveWithTurn(turn);
  bytes.resize(kBenchSaveBytes, '\0');
  return bytes;
}

}  // namespace kelvane
