// The save that the benchmark's writers write, on Linux and under Wine alike: as long as a
// real game's autosave, handed to the system in the pieces a C runtime's stream buffer hands
// it in, with a pause after the first piece as when a game writes its header and then
// gathers the rest. A watcher that acts before the close then starts the command while the
// save is still short, and the stamp, which takes the save's size, shows it.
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
// Longer than a watcher under Wine takes from the first write's notification to a started
// command's main() (10 to 15 ms here), so that a command started at the first write finds
// the save cut. It comes before the close, outside the latency measured.
inline constexpr int kPauseAfterFirstPieceMs = 50;

// The save of the given turn, padded with zeros to its whole length.
inline std::string BenchSave(int16_t turn) {
  std::string bytes = SaveWithTurn(turn);
  bytes.resize(kBenchSaveBytes, '\0');
  return bytes;
}

}  // namespace kelvane
