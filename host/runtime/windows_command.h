// Windows command lines, read the way Windows reads them: the program part as CreateProcess
// takes it, the arguments as the Microsoft C runtime splits them, and a program's path split
// into a drive and folder parts. Pure text functions, so that a POSIX host can run a Windows
// scenario's commands as Windows would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// A command line cut in two: the program part and the text of the arguments after it.
struct WindowsCommandLine {
  std::string program;
  std::string arguments;
};

// The program part as CreateProcess takes it: leading blanks (space, tab) are skipped; a
// first token that begins with '"' runs to the next '"' (or to the end when none follows)
// and the quotes are not part of it; otherwise it runs up to the first blank. The arguments
// are what follows the program part (and its closing quote), as they stand.
WindowsCommandLine SplitProgramPart(std::string_view command_line);

// The longer names that CreateProcess tries, in order, for the program of a line whose
// program part is not in double quotes, when the program part names nothing: the line up to
// each later blank, then the whole line (leading blanks skipped). So an unquoted
// C:\Program Files\Tools\x.exe is found, as a guess that a program C:\Program would win.
// Nothing for a line that begins with a quote.
std::vector<std::string> ProgramGuessesPastBlanks(std::string_view command_line);

// The arguments split into words by the Microsoft C runtime's rules: blanks (space, tab)
// separate words outside quotes; '"' begins and ends a quoted stretch, in which blanks are
// kept; inside a quoted stretch '""' is one literal '"'. A backslash is literal, except
// before a '"': 2n backslashes before '"' give n backslashes and the quote groups, 2n+1 give
// n backslashes and a literal '"'. An empty quoted stretch is an empty word; a quote left
// open runs to the end.
std::vector<std::string> SplitWindowsArguments(std::string_view arguments);

// A program's path as Windows reads it: '\' and '/' both separate folders, empty parts (a
// doubled separator) count for nothing, "." and ".." stay as parts.
struct WindowsPath {
  std::optional<char> drive;  // the drive letter of "C:\..." or "C:...", lower case
  bool rooted = false;        // begins with a separator (after the drive, if any)
  std::vector<std::string> parts;
};

// The path split as above. A path without parts (empty, "\" or "C:") has none.
WindowsPath ParseWindowsPath(std::string_view path);

// The extensions that Windows tries, in order, for a program named without one: ".com",
// ".exe", ".bat", ".cmd". A name that has an extension (a dot anywhere, a leading one
// included, as file_name.h splits names) is tried as it is: the one empty extension.
std::vector<std::string> ExtensionsToTry(std::string_view file_name);

// Whether a file name ends in ".bat" or ".cmd", in any letter case: a batch file, which
// Windows runs through its command interpreter.
bool IsBatchFileName(std::string_view file_name);

// What a file is by its first bytes, as Windows tells its programs: one that begins with the
// DOS header's "MZ" is a Windows program when the 32-bit little-endian word at byte 0x3C of
// that header (e_lfanew) points at the bytes "PE\0\0"; else it is a 16-bit program, for DOS
// or for Windows 3 (whose header says "NE"), which 64-bit Windows can't run.
enum class ProgramHeader { kNone, kWindows, kSixteenBit };
// The bytes come from read(offset, count): the file's bytes from offset on, fewer than count
// (or none) where the file ends first or can't be read.
ProgramHeader ProgramHeaderOf(const std::function<std::string(uint32_t, size_t)>& read);

}  // namespace kelvane
