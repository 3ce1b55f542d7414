// Reading a window's title bar back from the X screen, as a person would: a screenshot of a
// rectangle (xwd and ImageMagick's convert), read as one line of text by tesseract. The Linux
// end-to-end tests and the Wine driver's share it.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace kelvane {

// A rectangle of the screen, in pixels.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The names of the tools that reading the screen needs and that are missing; empty when all
// are there.
inline std::string MissingScreenReaderTools() {
  std::string missing = Shell(
      "for tool in xwd convert tesseract; do command -v $tool >/dev/null || "
      "printf '%s ' $tool; done");
  if (!missing.empty()) missing.pop_back();
  return missing;
}

// What the screen shows in a rectangle, read as one line of text: a screenshot of the
// rectangle, enlarged four times (tesseract wants letters taller than a title bar's) and
// read four times: as it is, which tesseract's own thresholding reads best where light
// letters stand on a saturated title bar (Wine's own); as grey; as the negative of the
// darkest channel, which turns light letters on a coloured title bar into dark ones on white;
// and through a local threshold, which sharpens the faint letters of an inactive title bar.
// The picture is kept as `keep_as` (a PNG file's path) unless that is empty.
inline std::vector<std::string> ReadScreen(const ScreenRect& rect, const std::string& keep_as) {
  const std::string crop = std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" +
                           std::to_string(std::max(rect.x, 0)) + "+" +
                           std::to_string(std::max(rect.y, 0));
  TempFolder folder;
  const std::string picture = folder.PathOf("bar.png");
  Shell("xwd -root -silent | convert xwd:- -crop " + crop + " +repage " + Quoted(picture));
  if (!keep_as.empty()) Shell("cp " + Quoted(picture) + " " + Quoted(keep_as));
  std::vector<std::string> readings;
  for (const char* filter : {"-resize 400%", "-colorspace Gray -resize 400%",
                             "-fx 'min(r,min(g,b))' -negate -resize 400%",
                             "-colorspace Gray -resize 400% -lat 40x40-5%"}) {
    std::string text = Shell("convert " + Quoted(picture) + " " + filter +
                             " png:- | tesseract stdin stdout --psm 7 2>/dev/null");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
    readings.push_back(text);
  }
  return readings;
}

// The reading that holds the caption whole, letter case and blanks aside; empty when none
// does. Underscores count as blanks: under the small letters of a title bar tesseract often
// sees none.
inline std::string ReadingWithCaption(const std::vector<std::string>& readings,
                                      const std::string& caption) {
  auto plain = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (std::isspace(static_cast<unsigned char>(c)) == 0 && c != '_') {
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    return out;
  };
  for (const std::string& reading : readings) {
    if (plain(reading).find(plain(caption)) != std::string::npos) return reading;
  }
  return "";
}

}  // namespace kelvane
