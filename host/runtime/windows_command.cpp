// Windows command lines: CreateProcess' program part, the C runtime's argument rules and
// Windows paths, as text.
#include "host/runtime/windows_command.h"

#include "host/runtime/ascii.h"

namespace kelvane {
namespace {

bool IsArgumentSeparator(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

WindowsCommandLine SplitProgramPart(std::string_view command_line) {
  size_t start = 0;
  while (start < command_line.size() && IsArgumentSeparator(command_line[start])) ++start;
  WindowsCommandLine split;
  if (start < command_line.size() && command_line[start] == '"') {
    const size_t close = command_line.find('"', start + 1);
    if (close == std::string_view::npos) {
      split.program = command_line.substr(start + 1);
    } else {
      split.program = command_line.substr(start + 1, close - start - 1);
      split.arguments = command_line.substr(close + 1);
    }
    return split;
  }
  size_t end = start;
  while (end < command_line.size() && !IsArgumentSeparator(command_line[end])) ++end;
  split.program = command_line.substr(start, end - start);
  split.arguments = command_line.substr(end);
  return split;
}

std::vector<std::string> ProgramGuessesPastBlanks(std::string_view command_line) {
  size_t start = 0;
  while (start < command_line.size() && IsArgumentSeparator(command_line[start])) ++start;
  std::vector<std::string> guesses;
  if (start == command_line.size() || command_line[start] == '"') return guesses;
  const std::string_view line = command_line.substr(start);
  bool past_program_part = false;
  for (size_t at = 0; at < line.size(); ++at) {
    // Each blank that follows a word ends a guess; the first ends the program part itself.
    if (!IsArgumentSeparator(line[at]) || IsArgumentSeparator(line[at - 1])) continue;
    if (past_program_part) guesses.emplace_back(line.substr(0, at));
    past_program_part = true;
  }
  if (past_program_part && !IsArgumentSeparator(line.back())) guesses.emplace_back(line);
  return guesses;
}

std::vector<std::string> SplitWindowsArguments(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsArgumentSeparator(text[i])) ++i;
    if (i >= text.size()) return words;
    std::string word;
    bool quoted = false;
    while (i < text.size() && (quoted || !IsArgumentSeparator(text[i]))) {
      size_t backslashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        word.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          word += '"';  // an escaped quote is a character of the word
          ++i;
        } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          word += '"';  // "" inside quotes stands for one quote, and the quotes go on
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word.append(backslashes, '\\');
        if (i < text.size() && (quoted || !IsArgumentSeparator(text[i]))) word += text[i++];
      }
    }
    words.push_back(std::move(word));
  }
}

WindowsPath ParseWindowsPath(std::string_view path) {
  WindowsPath parsed;
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
    parsed.drive = FoldAscii(path[0]);
    path.remove_prefix(2);
  }
  parsed.rooted = !path.empty() && IsSeparator(path[0]);
  size_t i = 0;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > i) parsed.parts.emplace_back(path.substr(i, end - i));
    i = end + 1;
  }
  return parsed;
}

std::vector<std::string> ExtensionsToTry(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos) return {""};
  return {".com", ".exe", ".bat", ".cmd"};
}

bool IsBatchFileName(std::string_view file_name) {
  if (file_name.size() < 4) return false;
  const std::string_view extension = file_name.substr(file_name.size() - 4);
  return EqualsIgnoringCase(extension, ".bat") || EqualsIgnoringCase(extension, ".cmd");
}

ProgramHeader ProgramHeaderOf(const std::function<std::string(uint32_t, size_t)>& read) {
  constexpr uint32_t kNewHeaderPointer = 0x3C;
  const std::string dos_header = read(0, kNewHeaderPointer + 4);
  if (!dos_header.starts_with("MZ")) return ProgramHeader::kNone;
  if (dos_header.size() < kNewHeaderPointer + 4) return ProgramHeader::kSixteenBit;
  uint32_t pointer = 0;
  for (int i = 3; i >= 0; --i) {
    pointer = (pointer << 8) | static_cast<unsigned char>(dos_header[kNewHeaderPointer + i]);
  }
  using namespace std::string_literals;
  return read(pointer, 4) == "PE\0\0"s ? ProgramHeader::kWindows : ProgramHeader::kSixteenBit;
}

}  // namespace kelvane
