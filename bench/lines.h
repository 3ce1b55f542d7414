// Lines out of text that arrives in pieces (a pipe, a file that grows).
#pragma once

#include <optional>
#include <string>

namespace kelvane {

// Takes the first whole line out of `pending`, without its end ("\n" or "\r\n"); nothing
// while the line has not ended.
inline std::optional<std::string> TakeLine(std::string& pending) {
  const size_t end = pending.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = pending.substr(0, end);
  pending.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace kelvane
