// File names, split as Windows splits them, so that both builds find the same settings file.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

// A file name (no folder) without its extension. The extension is everything from the last
// dot on, a leading dot included, as Windows' own splitting (_splitpath, PathFindExtension)
// has it: "kelvane.exe" gives "kelvane", "my.tool.exe" "my.tool", "kelvane" itself, and
// ".kelvane" the empty name.
inline std::string WithoutExtension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  return std::string(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
}

}  // namespace kelvane
