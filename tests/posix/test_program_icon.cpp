// The program's icon for X11 windows: the pictures of kelvane.ico in _NET_WM_ICON's form, and
// icon files that hold less than they claim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/posix/program_icon.h"

namespace kelvane {
namespace {

constexpr long kTile = 0xFF1F4E8C, kWhite = 0xFFFFFFFF;

// The pixel at x, y (from the top left) of the picture that begins at `start`.
long Pixel(const std::vector<long>& icon, size_t start, long x, long y) {
  return icon.at(start + 2 + static_cast<size_t>(y * icon.at(start) + x));
}

TEST(ProgramIcon, HoldsThePicturesOfKelvaneIcoFromTheTopRow) {
  const std::vector<long> icon = ProgramNetWmIcon();
  ASSERT_EQ(icon.size(), 2u + 16 * 16 + 2 + 32 * 32);
  EXPECT_EQ(icon[0], 16);
  EXPECT_EQ(icon[1], 16);
  const size_t large = 2 + 16 * 16;
  EXPECT_EQ(icon[large], 32);
  EXPECT_EQ(icon[large + 1], 32);
  // As ImageMagick reads kelvane.ico: a blue tile with a white K, clear in its corners; the
  // K's stem ends at row 25, above the tile's bottom, and begins below row 6.
  const struct {
    size_t start;
    long x, y, pixel;
  } pixels[] = {
      {large, 0, 0, 0x00000000}, {large, 3, 3, kTile},    {large, 25, 5, kTile},
      {large, 10, 6, kTile},     {large, 10, 25, kWhite}, {large, 16, 16, kWhite},
      {0, 12, 3, kTile},         {0, 5, 8, kWhite},
  };
  for (const auto& p : pixels) {
    EXPECT_EQ(Pixel(icon, p.start, p.x, p.y), p.pixel)
        << "picture at " << p.start << ", pixel " << p.x << "," << p.y;
  }
}

TEST(ProgramIcon, AnEntryTheFileDoesNotHoldWholeOrInThisFormIsLeftOut) {
  const std::string ico(reinterpret_cast<const char*>(kProgramIconFile), kProgramIconFileSize);
  const size_t small_entry = 6, large_entry = 6 + 16;
  auto changed = [&ico](size_t at, const std::string& bytes) {
    std::string copy = ico;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  const size_t small_bitmap = static_cast<unsigned char>(ico[small_entry + 12]) |
                              static_cast<unsigned char>(ico[small_entry + 13]) << 8;
  const struct {
    const char* what;
    std::string file;
    std::vector<long> sizes;  // width and height of each picture kept
  } cases[] = {
      {"the whole file", ico, {16, 16, 32, 32}},
      {"nothing", "", {}},
      {"a cursor file, not an icon", changed(2, std::string("\x02\x00", 2)), {}},
      {"cut inside the second picture", ico.substr(0, ico.size() - 100), {16, 16}},
      {"cut inside the directory", ico.substr(0, large_entry + 8), {}},
      {"the first picture at 8 bits per pixel",
       changed(small_bitmap + 14, std::string("\x08\x00", 2)),
       {32, 32}},
      {"the first picture said to lie past the end",
       changed(small_entry + 12, std::string("\xFF\xFF\xFF\x7F", 4)),
       {32, 32}},
  };
  for (const auto& c : cases) {
    const std::vector<long> icon = NetWmIconFromIco(c.file);
    std::vector<long> sizes;
    for (size_t at = 0; at + 1 < icon.size();
         at += 2 + static_cast<size_t>(icon[at] * icon[at + 1])) {
      sizes.push_back(icon[at]);
      sizes.push_back(icon[at + 1]);
    }
    EXPECT_EQ(sizes, c.sizes) << c.what;
  }
}

}  // namespace
}  // namespace kelvane
