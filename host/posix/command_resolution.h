// What a command template starts on POSIX: a POSIX program by the shell's word rules, or a
// Windows program or batch file of a Windows scenario, run through Wine as Windows would run
// it. Only POSIX code includes this.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/processes.h"

namespace kelvane {

// A command ready to start: the file to run (a path, found) and the argument words, the
// program's own word first; for a batch file, the line that Wine's cmd reads from its
// standard input.
struct ResolvedCommand {
  std::string program;
  std::vector<std::string> words;
  std::string cmd_line;
};

// The one lookup of a command's program, for starting it and for reports about it.
//
// The program part is taken as CreateProcess takes it (a quoted first token, or everything up
// to the first blank) and looked for in the current folder the way Windows looks: '\' and '/'
// separate folders, letter case is ignored in each part, a name without an extension is tried
// with ".com", ".exe", ".bat", ".cmd" in that order, and a drive path ("C:\...") is looked for
// through the Wine prefix's drive links (WINEPREFIX, else ~/.wine). When the file found is a
// batch file (".bat", ".cmd"), the command is Wine's "cmd /q /k", which reads the line from
// its standard input as the author wrote it (the program part as written, where Windows would
// find it so, else the file's Windows path), the save's name put in for cmd
// (PutSaveNameInForCmd): Wine writes a program's command line from its words, quoting and
// escaping them, so only cmd's input reaches cmd as the line that Windows hands it. When the
// file begins with the bytes "MZ", the command is Wine with the file, unless the file lacks a
// Windows program's header (a DOS program, which can't start); its arguments are the
// rest of the line split by the Microsoft C runtime's rules, the save's name put into each
// word. Wine is the first of: KELVANE_WINE, "wine" on PATH, "wine64" on PATH,
// /usr/lib/wine/wine64.
//
// Anything else is a POSIX command: the template split by the shell's word rules, the save's
// name put into each word, and a program named without a '/' taken from the current folder
// when it is an executable file there, else from PATH.
//
// Raises "File not found" (53) when the command is empty, a POSIX quote is left open, a POSIX
// program is not found, a DOS program is found, or a Windows program or batch file is found
// but no Wine is; "Bad file name or number" (52), with the reason as its cause, when cmd can't
// be handed the save's name safely (a batch file's, or cmd.exe's, whose words Wine writes
// without the quotes that would keep cmd's operators in the name text).
ResolvedCommand ResolveCommand(const std::string& command_template,
                               const std::optional<std::string>& save_name);

// The same lookup, for reports: the program as the command names it, the file that
// ResolveCommand would start (a Windows program's own file, when Wine is there to run it), and
// whether a POSIX command can be split at all.
ProgramSearch SearchCommandProgram(const std::string& command_template);

}  // namespace kelvane
