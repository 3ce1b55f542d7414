// Finding what a command starts: Windows programs and batch files through Wine, everything
// else by POSIX rules. The Windows rules come as text from host/runtime/windows_command.h;
// here the file system is asked.
#include "host/posix/command_resolution.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "host/runtime/ascii.h"
#include "host/runtime/cmd_line.h"
#include "host/runtime/command_line.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/windows_command.h"

namespace kelvane {
namespace {

// Where Debian's wine64 package alone puts Wine: outside PATH.
constexpr char kDebianWine[] = "/usr/lib/wine/wine64";

bool IsExecutableFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// How a folder spells each of some names, with letter case ignored: the name itself when it
// is there as written, else the first entry of the folder's listing that matches, else
// nothing. The folder is listed once for all the names.
std::vector<std::optional<std::string>> SpellingsIgnoringCase(
    const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::optional<std::string>> spellings(names.size());
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr) return spellings;
  while (const dirent* entry = readdir(directory)) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (!EqualsIgnoringCase(entry->d_name, names[i])) continue;
      if (names[i] == entry->d_name || !spellings[i]) spellings[i] = entry->d_name;
    }
  }
  closedir(directory);
  return spellings;
}

// The name of an entry of a folder that equals a name with letter case ignored: the name
// itself when it is there as written (the common case, one stat), else as the listing spells
// it.
std::optional<std::string> EntryIgnoringCase(const std::string& folder, const std::string& name) {
  if (Exists(Joined(folder, name))) return name;
  return SpellingsIgnoringCase(folder, {name}).front();
}

// A POSIX path spelt as the folders spell its parts, letter case ignored in each: the
// regular file that it names in another letter case than written; nothing when the path is
// there as written, or no file matches. Windows scenarios are written where case does not
// count, and a POSIX program is not found in another case: the author needs the file's name.
std::optional<std::string> SpeltInAnotherCase(const std::string& path) {
  std::string spelt;
  for (size_t from = 0;;) {
    const size_t slash = path.find('/', from);
    const std::string part = path.substr(from, slash == std::string::npos ? slash : slash - from);
    if (part.empty() || part == "." || part == "..") {
      spelt += part;
    } else if (const std::optional<std::string> entry = EntryIgnoringCase(spelt, part)) {
      spelt += *entry;
    } else {
      return std::nullopt;
    }
    if (slash == std::string::npos) break;
    spelt += '/';
    from = slash + 1;
  }
  if (spelt == path || !IsRegularFile(spelt)) return std::nullopt;
  return spelt;
}

// The entry of a folder that is a regular file and equals the first of the names, with
// letter case ignored, that has one. This is on the way from a save's write to its command's
// start, so the folder is listed once for all the names rather than once per name (a game
// folder holds hundreds of files), and not at all when the first name is there as written.
std::optional<std::string> FirstFileIgnoringCase(const std::string& folder,
                                                 const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  if (IsRegularFile(Joined(folder, names.front()))) return names.front();
  for (const std::optional<std::string>& spelt : SpellingsIgnoringCase(folder, names)) {
    if (spelt && IsRegularFile(Joined(folder, *spelt))) return spelt;
  }
  return std::nullopt;
}

// A file found for a Windows path: its POSIX path, and its Windows path with each part
// spelt as the file system spells it.
struct FoundFile {
  std::string posix_path;
  std::string windows_path;
};

// The folder that a Windows path's parts start from, on the POSIX side and in Windows form.
// A drive goes through the prefix's link for it (dosdevices/c: and so on), as Wine maps it.
struct PathStart {
  std::string posix_folder;
  std::string windows_prefix;
};

std::string WinePrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix != nullptr && *prefix != '\0') return prefix;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.wine";
}

PathStart StartOf(const WindowsPath& path) {
  if (path.drive) {
    const std::string drive = std::string(1, *path.drive) + ":";
    return {WinePrefix() + "/dosdevices/" + drive, drive + "\\"};
  }
  // A path rooted without a drive stands on the current drive, which is Wine's Z: (the
  // POSIX root) for a game folder outside the prefix.
  if (path.rooted) return {"/", "\\"};
  return {"", ""};
}

// The folder that holds a Windows path's last part, found the Windows way; nothing when a
// folder on the way is not there.
std::optional<FoundFile> FindWindowsFolder(const WindowsPath& path) {
  if (path.parts.empty()) return std::nullopt;
  const PathStart start = StartOf(path);
  FoundFile found{start.posix_folder, start.windows_prefix};
  for (size_t i = 0; i + 1 < path.parts.size(); ++i) {
    const std::string& part = path.parts[i];
    std::optional<std::string> entry = part == "." || part == ".."
                                           ? std::optional<std::string>(part)
                                           : EntryIgnoringCase(found.posix_path, part);
    if (!entry) return std::nullopt;
    found.posix_path = Joined(found.posix_path, *entry);
    found.windows_path += *entry + "\\";
  }
  return found;
}

std::optional<FoundFile> FindWindowsFile(std::string_view program) {
  const WindowsPath path = ParseWindowsPath(program);
  const std::optional<FoundFile> found_folder = FindWindowsFolder(path);
  if (!found_folder) return std::nullopt;
  const FoundFile& found = *found_folder;
  const std::string& name = path.parts.back();
  std::vector<std::string> candidates;
  for (const std::string& extension : ExtensionsToTry(name)) candidates.push_back(name + extension);
  const std::optional<std::string> entry = FirstFileIgnoringCase(found.posix_path, candidates);
  if (!entry) return std::nullopt;
  // A bare name in the current folder keeps a '/' so that it is never looked for on PATH.
  const std::string folder = found.posix_path.empty() ? "." : found.posix_path;
  return FoundFile{Joined(folder, *entry), found.windows_path + *entry};
}

// A file's bytes from an offset, as many as it has up to the count; empty when it can't be
// read.
std::string BytesAt(const std::string& path, off_t offset, size_t count) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "";
  std::string bytes(count, '\0');
  const ssize_t got = pread(fd, bytes.data(), count, offset);
  close(fd);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

std::string FirstBytes(const std::string& path, size_t count) { return BytesAt(path, 0, count); }

// Windows programs, and the 16-bit programs before them, begin with the DOS header's
// signature.
bool BeginsWithMz(const std::string& path) { return FirstBytes(path, 2) == "MZ"; }

// A file that begins with "MZ" but has no Windows program's header: a DOS program (or one for
// Windows 3), which 64-bit Windows does not run, and Wine, which runs as it, does not either.
bool IsDosProgram(const std::string& path) {
  return ProgramHeaderOf([&](uint32_t offset, size_t count) {
           return BytesAt(path, offset, count);
         }) == ProgramHeader::kSixteenBit;
}

// Why a POSIX program's file, there but not found as a program, can't start: a program
// (ELF) or a script ("#!") without its run bit, or a file that is neither.
ProgramFault PosixFaultOf(const std::string& path) {
  if (!IsRegularFile(path)) return ProgramFault::kNone;
  const std::string start = FirstBytes(path, 4);
  if (start.starts_with("#!") || start ==
                                     "\x7F"
                                     "ELF") {
    return access(path.c_str(), X_OK) == 0 ? ProgramFault::kNone : ProgramFault::kNoRunBit;
  }
  return ProgramFault::kNotAProgram;
}

// A program name looked for on PATH as execvp looks: each folder in turn, an empty entry
// standing for the current folder.
std::optional<std::string> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
  size_t from = 0;
  while (from <= folders.size()) {
    size_t end = folders.find(':', from);
    if (end == std::string_view::npos) end = folders.size();
    const std::string folder(folders.substr(from, end - from));
    const std::string candidate = Joined(folder.empty() ? "." : folder, name);
    if (IsExecutableFile(candidate)) return candidate;
    from = end + 1;
  }
  return std::nullopt;
}

// The file that a POSIX command's program word stands for. A name holding '/' is a path.
// Commands are written for a platform that looks for a bare program name in the current
// folder before the search path, so a program beside the settings file is found first
// (kept with a "./", so that it is never looked for on PATH); then PATH.
std::optional<std::string> LocateProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (IsExecutableFile(name)) return name;
    return std::nullopt;
  }
  if (IsExecutableFile(name)) return "./" + name;
  return OnPath(name);
}

std::optional<std::string> FindWine() {
  const char* chosen = std::getenv("KELVANE_WINE");
  if (chosen != nullptr && *chosen != '\0') {
    const std::string wine = chosen;
    if (wine.find('/') != std::string::npos) {
      if (IsExecutableFile(wine)) return wine;
    } else if (std::optional<std::string> found = OnPath(wine)) {
      return found;
    }
  }
  for (const char* name : {"wine", "wine64"}) {
    if (std::optional<std::string> found = OnPath(name)) return found;
  }
  if (IsExecutableFile(kDebianWine)) return std::string(kDebianWine);
  return std::nullopt;
}

std::vector<std::string> WindowsArguments(std::string_view arguments,
                                          const std::optional<std::string>& save_name) {
  std::vector<std::string> words = SplitWindowsArguments(arguments);
  if (save_name) {
    for (std::string& word : words) word = PutSaveNameIn(word, *save_name);
  }
  return words;
}

// The Windows program or batch file that a command's program part names, found the Windows
// way; nothing when it names none (the command is then a POSIX one).
std::optional<FoundFile> FindWindowsProgram(const WindowsCommandLine& line) {
  const std::optional<FoundFile> file = FindWindowsFile(line.program);
  if (!file) return std::nullopt;
  if (IsBatchFileName(file->posix_path) || BeginsWithMz(file->posix_path)) return file;
  return std::nullopt;
}

[[noreturn]] void RefuseName(const std::string& why) {
  throw RunTimeError(kBadFileNameOrNumber, SystemCause{0, why, ""});
}

// The batch file as cmd's line names it. As the command writes it, where Windows would find
// it so (its extension written, no '/', which cmd reads as a switch), so that the batch file's
// %0 is what it is on Windows; else the file found, by its Windows path (which cmd reads
// only; quoted where it holds what cmd reads outside quotes).
std::string BatchFileForCmd(std::string_view written, const WindowsCommandLine& line,
                            const FoundFile& file) {
  written.remove_prefix(std::min(written.find_first_not_of(" \t"), written.size()));
  if (IsBatchFileName(line.program) && line.program.find('/') == std::string::npos &&
      written.find(kSaveNamePlaceholder) == std::string_view::npos) {
    return std::string(written);
  }
  if (file.windows_path.find_first_of(" \t&|<>^(),;=") == std::string::npos) {
    return file.windows_path;
  }
  return "\"" + file.windows_path + "\"";
}

// A batch file's command: the line as the author wrote it, for cmd to read from its input.
ResolvedCommand BatchCommand(const std::string& command_template, const WindowsCommandLine& line,
                             const FoundFile& file, const std::optional<std::string>& save_name) {
  CmdCommandLine arguments{line.arguments, ""};
  if (save_name) arguments = PutSaveNameInForCmd(line.arguments, *save_name, CmdReader::kBatchFile);
  if (!arguments.refusal.empty()) RefuseName(arguments.refusal);
  const std::string_view written =
      std::string_view(command_template).substr(0, command_template.size() - line.arguments.size());
  ResolvedCommand command;
  // Echo off, as cmd /c does not show the line it runs; /k, since the line comes on the input.
  command.words = {"cmd", "/q", "/k"};
  command.cmd_line = BatchFileForCmd(written, line, file) + arguments.line;
  return command;
}

// The command through Wine when the program part names a Windows program or batch file.
std::optional<ResolvedCommand> ResolveWindowsCommand(const std::string& command_template,
                                                     const std::optional<std::string>& save_name) {
  const WindowsCommandLine line = SplitProgramPart(command_template);
  const std::optional<FoundFile> file = FindWindowsProgram(line);
  if (!file) return std::nullopt;
  // A DOS program would start Wine only for it to fail: it can't start, as on 64-bit Windows.
  if (!IsBatchFileName(file->posix_path) && IsDosProgram(file->posix_path)) {
    throw RunTimeError(kFileNotFound);
  }
  const std::optional<CmdReader> reader = CmdReaderFor(file->posix_path);
  ResolvedCommand command;
  if (reader == CmdReader::kBatchFile) {
    command = BatchCommand(command_template, line, *file, save_name);
  } else {
    if (reader == CmdReader::kCommandInterpreter && save_name && !PlainToCmd(*save_name) &&
        line.arguments.find(kSaveNamePlaceholder) != std::string::npos) {
      // Wine writes cmd.exe's line from the words, and quotes only those with a blank: a name
      // that cmd reads otherwise than as text can't be kept text.
      RefuseName("the save's name \"" + *save_name +
                 "\" holds what cmd reads as more than text, and through Wine cmd.exe gets it "
                 "without quotes: it can't be handed to cmd safely (name a batch file instead)");
    }
    command.words = {file->posix_path};
    for (std::string& word : WindowsArguments(line.arguments, save_name)) {
      command.words.push_back(std::move(word));
    }
  }
  const std::optional<std::string> wine = FindWine();
  if (!wine) throw RunTimeError(kFileNotFound);
  command.program = *wine;
  command.words.insert(command.words.begin(), *wine);
  return command;
}

ResolvedCommand ResolvePosixCommand(const std::string& command_template,
                                    const std::optional<std::string>& save_name) {
  // The template is split first and the name put into each word after, so that the name's
  // bytes (a blank, a quote, a backslash) are data and never change the words.
  std::optional<std::vector<std::string>> words = SplitCommandLine(command_template);
  if (!words || words->empty()) throw RunTimeError(kFileNotFound);
  if (save_name) {
    for (std::string& word : *words) word = PutSaveNameIn(word, *save_name);
  }
  const std::optional<std::string> program = LocateProgram(words->front());
  if (!program) throw RunTimeError(kFileNotFound);
  ResolvedCommand command;
  command.program = *program;
  command.words = std::move(*words);
  return command;
}

}  // namespace

ResolvedCommand ResolveCommand(const std::string& command_template,
                               const std::optional<std::string>& save_name) {
  if (std::optional<ResolvedCommand> command = ResolveWindowsCommand(command_template, save_name)) {
    return std::move(*command);
  }
  return ResolvePosixCommand(command_template, save_name);
}

ProgramSearch SearchCommandProgram(const std::string& command_template) {
  ProgramSearch search;
  const WindowsCommandLine line = SplitProgramPart(command_template);
  if (const std::optional<FoundFile> file = FindWindowsProgram(line)) {
    search.name = line.program;
    // Without Wine a Windows program can't start: it counts as not found; so does a DOS one.
    if (!IsBatchFileName(file->posix_path) && IsDosProgram(file->posix_path)) {
      search.fault = ProgramFault::kDosProgram;
      search.fault_file = file->posix_path;
    } else if (FindWine()) {
      search.found = file->posix_path;
    } else {
      search.fault = ProgramFault::kNoWine;
      search.fault_file = file->posix_path;
    }
    return search;
  }
  const std::optional<std::vector<std::string>> words = SplitCommandLine(command_template);
  search.splits = words.has_value();
  if (!words || words->empty()) return search;
  search.name = words->front();
  search.found = LocateProgram(search.name);
  if (search.found) return search;
  // A bare name that is not found on PATH would have been the current folder's file.
  const std::string place =
      search.name.find('/') == std::string::npos ? "./" + search.name : search.name;
  search.fault = PosixFaultOf(place);
  if (search.fault != ProgramFault::kNone) {
    search.fault_file = place;
  } else if (IsFolder(place)) {
    search.fault = ProgramFault::kFolder;
    search.fault_file = place;
  } else if (std::optional<std::string> spelt = SpeltInAnotherCase(search.name)) {
    search.fault = ProgramFault::kOtherLetterCase;
    search.fault_file = std::move(*spelt);
  }
  if (line.program.find('\\') != std::string_view::npos) {
    const WindowsPath path = ParseWindowsPath(line.program);
    search.windows_reading_there = path.parts.size() > 1 && FindWindowsFolder(path).has_value();
  }
  return search;
}

}  // namespace kelvane
