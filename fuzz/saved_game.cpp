// Fuzz target: the turn reader on any save bytes gives the stored turn, or "Input past end
// of file" exactly when the save is too short for the words it needs.
#include "monitor/saved_game.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/files.h"
#include "host/runtime/run_time_error.h"

namespace kelvane::fuzz {
namespace {

// A save held in memory, read as the host's binary file reads: 1-based positions.
class MemoryFile : public BinaryFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  int16_t ReadInt16(int64_t position) override {
    const int64_t length = static_cast<int64_t>(bytes_.size());
    if (position < 1 || position + 1 > length) throw RunTimeError(kInputPastEndOfFile);
    const auto low = static_cast<uint8_t>(bytes_[static_cast<size_t>(position - 1)]);
    const auto high = static_cast<uint8_t>(bytes_[static_cast<size_t>(position)]);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }

 private:
  std::string bytes_;
};

// The reader is handed file access alone: one binary open, of the name it was given.
class MemoryFiles : public FileReader {
 public:
  explicit MemoryFiles(std::string bytes) : bytes_(std::move(bytes)) {}
  std::unique_ptr<BinaryFile> OpenBinary(const std::string& name) override {
    FUZZ_CHECK(name == "ab_auto.sav");
    ++opens_;
    return std::make_unique<MemoryFile>(bytes_);
  }
  int opens() const { return opens_; }

 private:
  std::string bytes_;
  int opens_ = 0;
};

// The signed little-endian word at a 0-based offset, or nothing past the end.
std::optional<int16_t> Word(const uint8_t* data, size_t size, size_t offset) {
  if (offset + 2 > size) return std::nullopt;
  return static_cast<int16_t>(static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8)));
}

}  // namespace
}  // namespace kelvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  using namespace kelvane::fuzz;
  MemoryFiles host(std::string(reinterpret_cast<const char*>(data), size));
  std::optional<int16_t> expected;
  if (const auto version = Word(data, size, 10))
    expected = Word(data, size, *version < 49 ? 28 : 668);
  try {
    const int16_t turn = ReadSavedTurn(host, "ab_auto.sav");
    FUZZ_CHECK(expected && turn == *expected);
  } catch (const RunTimeError& error) {
    FUZZ_CHECK(!expected && error.Number() == kInputPastEndOfFile);
  }
  FUZZ_CHECK(host.opens() == 1);
  return 0;
}
