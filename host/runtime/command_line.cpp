// Command-line splitting. There is no shell in between, so that a save name or an argument
// reaches the program as written, with no expansion and no quoting traps.
#include "host/runtime/command_line.h"

namespace kelvane {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The characters that a backslash escapes inside double quotes; before any other character
// the backslash stays, as sh keeps it.
bool EscapableInDoubleQuotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a word has begun, even if it is still empty ("" or '')
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsBlank(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        word += '\\';
        in_word = true;
        ++i;
      } else if (text[i + 1] == '\n') {
        i += 2;  // a line continuation joins the lines and makes no word of its own
      } else {
        word += text[i + 1];
        in_word = true;
        i += 2;
      }
    } else if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(text.substr(i + 1, close - i - 1));
      in_word = true;
      i = close + 1;
    } else if (c == '"') {
      in_word = true;
      ++i;
      while (true) {
        if (i >= text.size()) return std::nullopt;
        const char d = text[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < text.size() && EscapableInDoubleQuotes(text[i + 1])) {
          if (text[i + 1] != '\n') word += text[i + 1];
          i += 2;
        } else {
          word += d;
          ++i;
        }
      }
    } else {
      word += c;
      in_word = true;
      ++i;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::string PutSaveNameIn(std::string_view command_template, std::string_view save_name) {
  constexpr std::string_view kPlaceholder = "$AUTOSAVE";
  std::string command;
  size_t from = 0;
  for (size_t at; (at = command_template.find(kPlaceholder, from)) != std::string_view::npos;
       from = at + kPlaceholder.size()) {
    command.append(command_template, from, at - from);
    command += save_name;
  }
  command.append(command_template, from, std::string_view::npos);
  return command;
}

}  // namespace kelvane
