// The program's icon for X11 windows, read out of the Windows icon file.
#include "host/posix/program_icon.h"

#include <cstdint>

namespace kelvane {
namespace {

// Little-endian numbers at a position; zero past the end, which the callers check first.
uint32_t Read(std::string_view bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size && at + i < bytes.size(); ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

constexpr size_t kIconHeader = 6, kEntrySize = 16, kBitmapHeader = 40;

}  // namespace

std::vector<long> NetWmIconFromIco(std::string_view ico) {
  std::vector<long> icon;
  if (ico.size() < kIconHeader || Read(ico, 0, 2) != 0 || Read(ico, 2, 2) != 1) return icon;
  const size_t count = Read(ico, 4, 2);
  for (size_t entry = 0; entry < count; ++entry) {
    const size_t at = kIconHeader + entry * kEntrySize;
    if (at + kEntrySize > ico.size()) break;
    // A width or height of 0 in the directory stands for 256.
    const size_t width = Read(ico, at, 1) == 0 ? 256 : Read(ico, at, 1);
    const size_t height = Read(ico, at + 1, 1) == 0 ? 256 : Read(ico, at + 1, 1);
    const size_t size = Read(ico, at + 8, 4);
    const size_t offset = Read(ico, at + 12, 4);
    const size_t row = width * 4;
    // The bitmap: its header (the height counts the mask below the picture too), then the
    // rows of blue, green, red and alpha from the bottom up.
    if (offset > ico.size() || size > ico.size() - offset || size < kBitmapHeader + row * height ||
        Read(ico, offset, 4) != kBitmapHeader || Read(ico, offset + 4, 4) != width ||
        Read(ico, offset + 14, 2) != 32 || Read(ico, offset + 16, 4) != 0) {
      continue;
    }
    icon.push_back(static_cast<long>(width));
    icon.push_back(static_cast<long>(height));
    const size_t pixels = offset + kBitmapHeader;
    for (size_t y = 0; y < height; ++y) {
      for (size_t x = 0; x < width; ++x) {
        const uint32_t bgra = Read(ico, pixels + (height - 1 - y) * row + x * 4, 4);
        // Blue, green, red, alpha in the file's byte order is 0xAARRGGBB as a number.
        icon.push_back(static_cast<long>(bgra));
      }
    }
  }
  return icon;
}

std::vector<long> ProgramNetWmIcon() {
  return NetWmIconFromIco(
      std::string_view(reinterpret_cast<const char*>(kProgramIconFile), kProgramIconFileSize));
}

}  // namespace kelvane
