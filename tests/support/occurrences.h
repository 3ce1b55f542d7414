// How often a text stands in another: a line in a report, a record in a log.
#pragma once

#include <cstddef>
#include <string>

namespace kelvane {

inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace kelvane
