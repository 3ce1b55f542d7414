// Processes: starting commands, and looking for the program that a command would start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

// What a started command was, for reports: the process, and how it was started.
struct StartedCommand {
  int64_t process_id = 0;
  // The program as it was started (POSIX: the file that was run; Windows: the command line's
  // program part).
  std::string program;
  // POSIX: the argument words, the program's own word first. Windows: empty.
  std::vector<std::string> words;
  // Windows: the command line handed to the system. POSIX: for a batch file, the line that
  // Wine's cmd reads from its input; else empty.
  std::string command_line;
};

// Why a file that stands where a command's program is looked for can't be started.
enum class ProgramFault {
  kNone,         // nothing is in the way: the program is found, or no file is there at all
  kNoRunBit,     // POSIX: a program or script without its run bit (an archive made on Windows)
  kNotAProgram,  // a file that is neither a program nor a script that the system runs
  kOtherSystem,  // Windows: a script or program for another system (Linux), which it can't run
  kNoWine,       // POSIX: a Windows program or batch file, and no Wine to run it
  kFolder,       // a folder stands where the program is named
  // POSIX: no file has the name as written, but one has it in another letter case (the
  // fault's file, as the folders spell it), which the POSIX rules do not find
  kOtherLetterCase,
  kDosProgram,  // a 16-bit program, for DOS (or Windows 3): it begins with "MZ" as a Windows
                // program does, but has no header of one, and 64-bit Windows runs none
};

// Where a command template's program was looked for, and what was found.
struct ProgramSearch {
  // False when the template can't be split into words (a quote left open), so that
  // StartCommand could not start it as it is meant.
  bool splits = true;
  // The program as the command names it; empty when the command names none.
  std::string name;
  // The file that StartCommand would start; nothing when no such program can be found.
  std::optional<std::string> found;
  // When nothing is found: the file or folder in the program's place that can't start, or
  // the file of another letter case, and why.
  ProgramFault fault = ProgramFault::kNone;
  std::string fault_file;
  // POSIX: whether the command's program part, read as a Windows path ('\' separating
  // folders), names a file or a folder that is there, so that the shell's reading of its
  // backslashes as escapes is what kept it from being found.
  bool windows_reading_there = false;
  // Windows: the program part names nothing, and the name was found only as CreateProcess
  // guesses where an unquoted name with blanks ends (name holds the words up to a later blank).
  bool found_past_blank = false;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts a command template as a separate process in the current directory; never waits.
  // Raises "File not found" (53) when the command is empty or its program can't be started.
  // A save's name, when given, is put in for every "$AUTOSAVE" (upper case, exactly). On POSIX the
  // template is split into words first and the name put into each word byte for byte, so that a
  // name can never add, remove or merge words; on Windows the name goes into the line, which the
  // system splits (a Windows file name cannot hold the quote that would change that). A batch
  // file's line, or cmd.exe's, is read by cmd, on both: the name goes in so that cmd reads it as
  // text (PutSaveNameInForCmd), or the start is refused with "Bad file name or number" (52),
  // the reason as its cause.
  virtual StartedCommand StartCommand(const std::string& command_template,
                                      const std::optional<std::string>& save_name) = 0;
  // Looks for a command template's program by the rules that StartCommand follows, from the
  // current directory, without starting anything. POSIX: the template splits as a shell
  // splits words, and a program named without '/' is the current folder's file, else the
  // first on PATH. Windows: a double quote left open does not split; the program is looked
  // for as CreateProcess looks (".exe" added when the name has no extension; the program's
  // own folder, the current folder, the system folders, then PATH; an unquoted name with
  // blanks guessed as it guesses). A file found that can't start (no run bit, no program,
  // another platform's script, a DOS program), a folder in the program's place, and on POSIX
  // a file of the name in another letter case are told as the fault.
  virtual ProgramSearch FindProgram(const std::string& command_template) = 0;
};

}  // namespace kelvane
