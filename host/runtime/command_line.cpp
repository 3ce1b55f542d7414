// Command-line splitting. There is no shell in between, so that a save name or an argument
// reaches the program as written, with no expansion and no quoting traps.
#include "host/runtime/command_line.h"

namespace kelvane {
namespace {

// The blanks between words, as a shell splits them by default.
bool IsShellBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The characters that a backslash escapes inside double quotes; before any other character
// the backslash stays, as sh keeps it.
bool EscapableInDoubleQuotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

// The words of a command line and, when asked for, each word as written.
std::optional<std::vector<std::string>> SplitWords(std::string_view text,
                                                   std::vector<std::string_view>* written) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a word has begun, even if it is still empty ("" or '')
  size_t begin = 0;      // where it begins
  const auto begin_word = [&](size_t at) {
    if (!in_word) begin = at;
    in_word = true;
  };
  const auto end_word = [&](size_t at) {
    if (!in_word) return;
    words.push_back(std::move(word));
    if (written != nullptr) written->push_back(text.substr(begin, at - begin));
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsShellBlank(c)) {
      end_word(i);
      word.clear();
      in_word = false;
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        begin_word(i);
        word += '\\';
        ++i;
      } else if (text[i + 1] == '\n') {
        i += 2;  // a line continuation joins the lines and makes no word of its own
      } else {
        begin_word(i);
        word += text[i + 1];
        i += 2;
      }
    } else if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      begin_word(i);
      word.append(text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      begin_word(i);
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
      begin_word(i);
      word += c;
      ++i;
    }
  }
  end_word(text.size());
  return words;
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view text) {
  return SplitWords(text, nullptr);
}

std::string_view FirstWordAsWritten(std::string_view command_line) {
  std::vector<std::string_view> written;
  if (!SplitWords(command_line, &written) || written.empty()) return {};
  return written.front();
}

std::string PutSaveNameIn(std::string_view command_template, std::string_view save_name) {
  std::string command;
  size_t from = 0;
  for (size_t at;
       (at = command_template.find(kSaveNamePlaceholder, from)) != std::string_view::npos;
       from = at + kSaveNamePlaceholder.size()) {
    command.append(command_template, from, at - from);
    command += save_name;
  }
  command.append(command_template, from, std::string_view::npos);
  return command;
}

}  // namespace kelvane
