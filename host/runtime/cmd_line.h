// Command lines that cmd.exe reads: a batch file's, which Windows hands to cmd, and cmd's own.
// A save's name put into such a line must reach the command as text, never as cmd's syntax.
// Pure text functions, shared by both platforms' hosts and the settings check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

// Who reads a command line through cmd.
enum class CmdReader {
  // A batch file's command line: cmd reads it as it stands (Windows hands it to "cmd /c" in
  // an extra pair of quotes, which cmd takes off again).
  kBatchFile,
  // cmd.exe named as the program: the text after its /c or /k, whose first and last quotes
  // cmd takes off when that text begins with a quote (unless it holds just two quotes around
  // a plain program name, which it keeps).
  kCommandInterpreter,
};

// Who reads the command line of a program found as this file (a path; '\' or '/' separate
// folders): cmd for a batch file (".bat", ".cmd") or for cmd.exe itself; nothing when the
// program reads its own command line.
std::optional<CmdReader> CmdReaderFor(std::string_view program_file);

// A command line with the save's name put in for cmd, or why that can't be done safely.
struct CmdCommandLine {
  std::string line;     // the line, when the name is safe in it
  std::string refusal;  // why not, in a sentence for the author; empty when it is safe
};

// Every "$AUTOSAVE" of a command line that cmd reads replaced by the save's name, so that cmd
// reads the name as text in the word where it stands:
// - where cmd reads the name outside double quotes, it goes in bare as everywhere else,
//   unless it holds a character that cmd reads there and a program's own reading does not
//   ('&', '|', '<', '>', '^', '(', ')', and ',', ';', '=' that split a batch file's
//   arguments): then it goes in double quotes ("&s_auto.sav"), which cmd keeps;
// - inside the author's double quotes, it goes in bare;
// - a name that holds '%' (a variable's mark even inside quotes), '!' (one where delayed
//   expansion is on), '"' or a control character is refused, and so is a name that cmd
//   would still read outside quotes (after a '^' that escapes the quote put before it, or
//   where cmd takes the quotes off the text after /c).
// A line without "$AUTOSAVE" is returned as it is.
CmdCommandLine PutSaveNameInForCmd(std::string_view command_line, std::string_view save_name,
                                   CmdReader reader);

// Whether cmd reads every character of a save's name as text wherever the name stands, quoted
// or not: none of those that PutSaveNameInForCmd quotes or refuses.
bool PlainToCmd(std::string_view save_name);

// Where cmd reads an operator that joins or redirects commands ('&', '|', '<', '>') in a
// command line: outside double quotes and not escaped by '^'. A doubled operator ("&&",
// "||", ">>") counts once, at its first character.
std::vector<size_t> CmdOperatorsOutsideQuotes(std::string_view command_line);

// A line for cmd to read from its standard input, where it decodes the bytes in the OEM code
// page: every run of bytes beyond ASCII (UTF-8 text) stands as a reference to an environment
// variable that holds it ("%KELVANE_CMD_TEXT_1%"), which cmd expands back into the text.
struct CmdInput {
  std::string line;
  std::vector<std::pair<std::string, std::string>> variables;  // name, value
};
CmdInput CmdInputFor(std::string_view line);

}  // namespace kelvane
