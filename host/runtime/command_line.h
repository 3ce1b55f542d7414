// Splitting a command line into a program and its arguments, the way a POSIX shell splits words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// The words of a command line. Blanks (space, tab, line feed) separate words; single quotes
// keep every character up to the next single quote; double quotes keep every character up to
// the next unescaped double quote, and a backslash inside them escapes only '$', '`', '"', '\'
// and a line feed; a backslash outside quotes keeps the next character as it is. A backslash
// before a line feed, outside single quotes, removes both. Quotes in the middle of a word join
// with it, and an empty pair of quotes is an empty word. Nothing is expanded or interpreted:
// '$', '`', '*', '?', '~', '#', ';', '|', '&', '<' and '>' are ordinary characters. A backslash
// at the very end stands for itself. Returns nothing when a quote is left open.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view command_line);

// The first word of a command line as it is written, quotes and backslashes kept: from its
// first character to the blank after it, by the rules above. Empty when the line holds no word
// or can't be split.
std::string_view FirstWordAsWritten(std::string_view command_line);

// What a command template writes for the save's name: this, in upper case, exactly.
inline constexpr std::string_view kSaveNamePlaceholder = "$AUTOSAVE";

// Every "$AUTOSAVE" in a text replaced by the save's name, left to right, case-sensitively;
// what is put in is not searched again.
std::string PutSaveNameIn(std::string_view command_template, std::string_view save_name);

}  // namespace kelvane
