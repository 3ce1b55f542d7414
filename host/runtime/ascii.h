// ASCII letter case: the only case folding the tool does. Names of autosaves, sections and
// keys compare with ASCII letters folded; every other byte stands for itself.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

// An ASCII capital as its small letter; every other byte as it is.
constexpr char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with its ASCII letters lower-cased.
inline std::string LowerAscii(std::string text) {
  for (char& c : text) c = FoldAscii(c);
  return text;
}

// Whether two names are equal with ASCII letter case ignored, as Windows compares file,
// section and key names.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace kelvane
