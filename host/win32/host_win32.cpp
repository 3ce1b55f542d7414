// The Win32 host: program facts, files, processes, the event pump and the end, from kernel32
// and user32. The windows themselves are made in window_win32.cpp.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/private_profile/native_profile.h"
#include "host/runtime/ascii.h"
#include "host/runtime/command_line.h"
#include "host/runtime/file_name.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/windows_command.h"
#include "host/win32/window_win32.h"

namespace kelvane {
namespace {

// The file that SearchPathA finds for a name where CreateProcess looks, the extension added
// to a name without one; nothing when none is there or it is a folder.
std::optional<std::string> SearchedFile(const std::string& name, const char* extension) {
  std::vector<char> buffer(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = SearchPathA(nullptr, name.c_str(), extension, buffer.size(), buffer.data(), nullptr);
    if (length < buffer.size()) break;
    buffer.resize(length + 1);
  }
  if (length == 0) return std::nullopt;
  std::string found(buffer.data(), length);
  const DWORD attributes = GetFileAttributesA(found.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return found;
}

// A file's first bytes, as many as it has up to the count; empty when it can't be read.
std::string FirstBytesOf(const std::string& path, DWORD count) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes(count, '\0');
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), count, &read, nullptr)) read = 0;
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

// What CreateProcess starts: a program (it begins with the DOS header's "MZ", whatever its
// extension) or a batch file, which it hands to the command interpreter.
bool StartsAsProgram(const std::string& path) {
  return IsBatchFileName(path) || FirstBytesOf(path, 2) == "MZ";
}

// A script or program for Linux: a "#!" line, an ELF program, or a shell script's extension.
bool LooksLikeLinuxFile(const std::string& path) {
  const std::string start = FirstBytesOf(path, 4);
  const size_t dot = path.find_last_of(".\\/");
  const bool shell_extension =
      dot != std::string::npos && path[dot] == '.' && EqualsIgnoringCase(path.substr(dot), ".sh");
  return start.starts_with("#!") ||
         start ==
             "\x7F"
             "ELF" ||
         shell_extension;
}

// The one translation of Windows error codes into the run time's error numbers.
int32_t ErrorNumberFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_MOD_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kPermissionDenied;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyFiles;
    case ERROR_NOT_READY:
      return kDeviceUnavailable;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kBadFileNameOrNumber;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kOutOfMemory;
    case ERROR_HANDLE_EOF:
      return kInputPastEndOfFile;
    default:
      return kPathFileAccessError;
  }
}

// The system's own words for an error code ("Access is denied"), without the full stop and
// the line break that end them.
std::string SystemReason(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && std::string_view(" .\r\n").find(reason.back()) != std::string::npos) {
    reason.pop_back();
  }
  return reason.empty() ? "Windows error " + std::to_string(code) : reason;
}

// Raises the error that a Windows error code tells of, with the system's reason and the call
// (and its file) that failed; the number is chosen as given where a call's meaning differs.
[[noreturn]] void RaiseError(DWORD code, const std::string& call,
                             std::optional<int32_t> number = std::nullopt) {
  throw RunTimeError(number.value_or(ErrorNumberFor(code)),
                     SystemCause{static_cast<int64_t>(code), SystemReason(code), call});
}

[[noreturn]] void RaiseLastError(const std::string& call) { RaiseError(GetLastError(), call); }

// FILETIME counts 100-nanosecond ticks from 1601-01-01 UTC; the host's scale is whole
// seconds from 1970-01-01 UTC, rounded down so that a time never reads as later than it is.
DateTime FromFileTime(const FILETIME& time) {
  constexpr int64_t kTicksPerSecond = 10'000'000;
  constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;
  const uint64_t raw = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  const int64_t ticks = static_cast<int64_t>(raw) - kUnixEpochTicks;
  int64_t seconds = ticks / kTicksPerSecond;
  if (ticks % kTicksPerSecond < 0) --seconds;
  return DateTime::FromSeconds(seconds);
}

// The full name of the running executable, however long.
std::string ModulePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), buffer.size());
    if (length == 0) RaiseLastError("GetModuleFileName");
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return std::string();
  std::string folder(size, '\0');
  const DWORD length = GetCurrentDirectoryA(size, folder.data());
  folder.resize(length < size ? length : 0);
  return folder;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Folders, hidden and system files are left out of a listing; read-only, archived and the
// other plain files stay in.
bool IsNormalFile(DWORD attributes) {
  return (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

class Win32Listing final : public DirectoryListing {
 public:
  // The names that Windows matches to the wildcard. The caller still matches each name:
  // Windows' own matching also looks at the 8.3 short names, which the game's names must not
  // be confused with, and gives at least every name that the caller's matching would.
  explicit Win32Listing(const std::string& wildcard) {
    find_ = FindFirstFileExA(wildcard.c_str(), FindExInfoBasic, &entry_, FindExSearchNameMatch,
                             nullptr, 0);
    pending_ = find_ != INVALID_HANDLE_VALUE;
  }
  ~Win32Listing() override {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  }
  Win32Listing(const Win32Listing&) = delete;
  Win32Listing& operator=(const Win32Listing&) = delete;

  std::optional<std::string> Next() override {
    for (;;) {
      if (!pending_) {
        if (find_ == INVALID_HANDLE_VALUE || !FindNextFileA(find_, &entry_)) return std::nullopt;
      }
      pending_ = false;
      if (IsNormalFile(entry_.dwFileAttributes)) return std::string(entry_.cFileName);
    }
  }

 private:
  HANDLE find_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA entry_ = {};
  bool pending_ = false;  // entry_ holds a name that Next has not looked at yet
};

class Win32BinaryFile final : public BinaryFile {
 public:
  Win32BinaryFile(HANDLE file, std::string name) : file_(file), name_(std::move(name)) {}
  ~Win32BinaryFile() override { CloseHandle(file_); }
  Win32BinaryFile(const Win32BinaryFile&) = delete;
  Win32BinaryFile& operator=(const Win32BinaryFile&) = delete;

  int16_t ReadInt16(int64_t position) override {
    if (position < 1) throw RunTimeError(kInvalidProcedureCall);
    const uint64_t offset = static_cast<uint64_t>(position - 1);
    // The offset travels with the read, so no file pointer is moved or relied on.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    unsigned char bytes[2] = {};
    DWORD count = 0;
    if (!ReadFile(file_, bytes, sizeof bytes, &count, &at)) RaiseLastError("ReadFile " + name_);
    if (count < sizeof bytes) throw RunTimeError(kInputPastEndOfFile);
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
  }

 private:
  HANDLE file_;
  std::string name_;  // for the reports of failed reads
};

// The monitor lock file and this build's own guard of a folder.

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string LockFileText(HANDLE file) {
  char text[kMonitorHolderTextMost + 1] = {};
  DWORD length = 0;
  OVERLAPPED start = {};
  if (!ReadFile(file, text, sizeof text, &length, &start)) length = 0;
  return std::string(text, length);
}

bool LockFileByte(HANDLE file, DWORD flags) {
  OVERLAPPED place = {};
  place.Offset = static_cast<DWORD>(kMonitorLockOffset);
  return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != 0;
}

// A file's identity: its volume and its number there (under Wine, the Unix inode).
struct FileIdentity {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                      information.nFileIndexLow};
}

// The identity of what a name names now, itself and not what a reparse point leads to.
std::optional<FileIdentity> IdentityOfName(const char* name) {
  const HANDLE file =
      CreateFileA(name, 0, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = IdentityOf(file);
  CloseHandle(file);
  return identity;
}

// Opens the lock file that is already there, when it is one: a file on a disk, no folder and
// no reparse point, with one name, holding a holder's text or nothing. Under Wine a Unix link
// to a file looks like the file itself, so that only what the file holds tells a lock file
// from a file of the player's; nothing is ever written into it (TakeLockFile). Gives an
// invalid handle when there is none to take; *again asks to start over when it went meanwhile.
HANDLE OpenLockFileThere(DWORD access, bool* again) {
  constexpr DWORD kNotAFile =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  const DWORD attributes = GetFileAttributesA(kMonitorLockFile);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *again = GetLastError() == ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  if ((attributes & kNotAFile) != 0) return INVALID_HANDLE_VALUE;
  const HANDLE file = CreateFileA(kMonitorLockFile, access, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *again = GetLastError() == ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & kNotAFile) == 0 && information.nNumberOfLinks == 1 &&
      information.nFileSizeHigh == 0 && information.nFileSizeLow <= kMonitorHolderTextMost &&
      IsMonitorLockText(LockFileText(file))) {
    return file;
  }
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

// Who holds the lock file, asked without writing anything: nothing when nobody does, or when
// there is no lock file.
std::optional<MonitorHolder> ReadLockFileHolder() {
  bool again = false;
  const HANDLE file = OpenLockFileThere(GENERIC_READ, &again);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<MonitorHolder> holder;
  // A shared lock is refused while another holds the byte, and given up at once otherwise.
  if (LockFileByte(file, 0)) {
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(kMonitorLockOffset);
    UnlockFileEx(file, 0, 1, 0, &place);
  } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
    holder = ParseMonitorHolder(LockFileText(file)).value_or(MonitorHolder{});
  }
  CloseHandle(file);
  return holder;
}

// The monitor lock file, as far as this process got with it: its handle, locked and
// written, or who holds it; neither when it can't be used here.
struct LockFileAnswer {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::optional<MonitorHolder> holder;
};

// A lock file of this process's own, made anew, written and locked, put in the place of an
// old one that this process holds (and which a link may have led to: the old one is never
// written). The new one is made under a name of its own and renamed onto the lock file's.
// Windows renames nothing onto an open file, so the old one is let go just before: a monitor
// of the other build that starts in that moment may take the old one, which is then no
// longer the folder's (one of this build is kept out by its guard already). Gives an invalid
// handle when it can't be done; the old one is let go in any case.
HANDLE ReplaceLockFile(HANDLE old, const std::string& text) {
  const std::string draft =
      std::string(kMonitorLockFile) + "." + std::to_string(GetCurrentProcessId());
  const HANDLE file =
      CreateFileA(draft.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    CloseHandle(old);
    return INVALID_HANDLE_VALUE;
  }
  DWORD written = 0;
  OVERLAPPED start = {};
  const bool ready =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &start) &&
      LockFileByte(file, LOCKFILE_EXCLUSIVE_LOCK);
  CloseHandle(old);
  if (ready && MoveFileExA(draft.c_str(), kMonitorLockFile, MOVEFILE_REPLACE_EXISTING)) {
    return file;
  }
  CloseHandle(file);
  DeleteFileA(draft.c_str());
  return INVALID_HANDLE_VALUE;
}

// Takes the current directory's lock file: made anew, or an old lock file taken over; locked,
// then written with the holder's text, and only ever into a file that was just made.
LockFileAnswer TakeLockFile(const MonitorHolder& self) {
  for (int tries = 0; tries < 3; ++tries) {
    bool made = true;
    HANDLE file =
        CreateFileA(kMonitorLockFile, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // A folder that can't be written, or a refusal: no lock file here. Wine refuses a name
      // that a link holds as taken, even a link that leads nowhere.
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return {};
      made = false;
      bool again = false;
      file = OpenLockFileThere(GENERIC_READ | GENERIC_WRITE, &again);
      if (file == INVALID_HANDLE_VALUE) {
        if (again) continue;
        // Another user's lock file, which this one may only read, still tells its holder.
        return {INVALID_HANDLE_VALUE, ReadLockFileHolder()};
      }
    }
    // Under Wine the server takes the same lock on the Unix file, where a Linux kelvane
    // meets it; the system gives it up when the process ends.
    if (!LockFileByte(file, LOCKFILE_EXCLUSIVE_LOCK)) {
      std::optional<MonitorHolder> holder;
      if (GetLastError() == ERROR_LOCK_VIOLATION) {
        holder = ParseMonitorHolder(LockFileText(file)).value_or(MonitorHolder{});
      }
      CloseHandle(file);
      return {INVALID_HANDLE_VALUE, holder};
    }
    // A lock file that another start replaced meanwhile is let go, and the folder's is tried
    // anew.
    const std::optional<FileIdentity> held = IdentityOf(file);
    if (!held || held != IdentityOfName(kMonitorLockFile)) {
      CloseHandle(file);
      continue;
    }
    const std::string text = MonitorHolderText(self);
    if (!made) {
      // Tried anew when it fails: someone may hold the old one now.
      const HANDLE replaced = ReplaceLockFile(file, text);
      if (replaced == INVALID_HANDLE_VALUE) continue;
      return {replaced, std::nullopt};
    }
    // Who holds it, for a second start to tell; should this fail, the lock holds all the same.
    DWORD written = 0;
    OVERLAPPED start = {};
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &start);
    return {file, std::nullopt};
  }
  return {};
}

// This build's own guard of a folder, beside the lock file: a named mutex, named from the
// folder's volume and its number there, written nowhere, which the system gives up when its
// holder ends. Its handle; held when another process of this build holds it.
struct FolderGuardAnswer {
  HANDLE mutex = nullptr;
  bool held = false;
};

FolderGuardAnswer TakeFolderGuard() {
  const HANDLE folder =
      CreateFileA(".", 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return {};
  const std::optional<FileIdentity> identity = IdentityOf(folder);
  CloseHandle(folder);
  if (!identity) return {};
  char name[64];
  // Global: the same folder watched from another user's session counts too.
  snprintf(name, sizeof name, "Global\\Kelvane monitor %08lx-%08lx%08lx",
           static_cast<unsigned long>(identity->volume), static_cast<unsigned long>(identity->high),
           static_cast<unsigned long>(identity->low));
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return {nullptr, GetLastError() == ERROR_ACCESS_DENIED};
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return {nullptr, true};
  }
  return {mutex, false};
}

// Under Wine, the number that Linux gives this process (what ps shows), or 0 where it can't be
// learned. Wine's server opens the files that a program opens, so /proc/self read through a
// file is the server; but a name's attributes are looked up in the program's own process, so
// /proc/self/task/N is there for its own threads only, and the one among them that /proc lists
// is the process itself.
int64_t LinuxProcessIdUnderWine() {
  using DosFileName = WCHAR* (*)(const char*);
  const auto dos_file_name = reinterpret_cast<DosFileName>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (dos_file_name == nullptr) return 0;
  WCHAR* converted = dos_file_name("/proc");
  if (converted == nullptr) return 0;
  const std::wstring processes(converted);
  HeapFree(GetProcessHeap(), 0, converted);
  WIN32_FIND_DATAW entry = {};
  const HANDLE listing = FindFirstFileW((processes + L"\\*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return 0;
  std::wstring found;
  int count = 0;
  do {
    const std::wstring name = entry.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    if (GetFileAttributesW((processes + L"\\self\\task\\" + name).c_str()) !=
        INVALID_FILE_ATTRIBUTES) {
      found = name;
      ++count;
    }
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  if (count != 1 || found.size() > 18) return 0;
  // Should Wine ever look names up in its server, the one found would be the server: never
  // named as the program.
  const HANDLE status = CreateFileW((processes + L"\\" + found + L"\\stat").c_str(), GENERIC_READ,
                                    kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (status == INVALID_HANDLE_VALUE) return 0;
  char text[64] = {};
  DWORD length = 0;
  const bool read = ReadFile(status, text, sizeof text - 1, &length, nullptr) != 0;
  CloseHandle(status);
  if (!read || std::string_view(text, length).find("(wineserver") != std::string_view::npos) {
    return 0;
  }
  return std::stoll(std::string(found.begin(), found.end()));
}

// This process as a holder of the lock writes itself down.
MonitorHolder ThisMonitor() {
  MonitorHolder self{"Windows", static_cast<int64_t>(GetCurrentProcessId())};
  // Wine's ntdll alone has this export: no need to build for Wine to learn that it runs there.
  self.under_wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  if (self.under_wine) self.linux_process_id = LinuxProcessIdUnderWine();
  return self;
}

class Win32Host final : public HostWithNativeProfiles {
 public:
  Win32Host() = default;
  ~Win32Host() override {
    if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
    if (monitor_lock_ != INVALID_HANDLE_VALUE) CloseHandle(monitor_lock_);
    if (folder_guard_ != nullptr) CloseHandle(folder_guard_);
  }
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  std::string ProgramFolder() override {
    const std::string path = ModulePath();
    size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1])) --end;
    if (end == 0) return std::string();
    // A drive's root keeps its separator ("C:\"); any other folder loses it.
    const bool drive_root = end == 3 && path[1] == ':';
    return path.substr(0, drive_root ? end : end - 1);
  }

  std::string ProgramBaseName() override {
    const std::string path = ModulePath();
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    return WithoutExtension(std::string_view(path).substr(start));
  }

  char PathSeparator() override { return '\\'; }

  void SetCurrentPlace(const std::string& folder) override {
    // A full path names its drive too, so one call makes both current. A folder that is not
    // there is a path not found, whichever code the system gives for it.
    if (!SetCurrentDirectoryA(folder.c_str())) {
      const DWORD code = GetLastError();
      RaiseError(
          code, "SetCurrentDirectory " + folder,
          code == ERROR_FILE_NOT_FOUND ? std::optional<int32_t>(kPathNotFound) : std::nullopt);
    }
  }

  std::unique_ptr<DirectoryListing> ListCurrentDirectory() override {
    return std::make_unique<Win32Listing>("*");
  }

  // Windows matches names in the file system's own walk: in a folder of 20,000 files under
  // Wine, the autosaves' wildcard lists in 18 ms where every name takes 150 ms.
  std::unique_ptr<DirectoryListing> ListCurrentDirectoryNarrowedTo(
      const std::string& wildcard) override {
    return std::make_unique<Win32Listing>(wildcard);
  }

  size_t CharacterBytes(std::string_view text) override {
    if (text.empty()) return 0;
    return text.size() >= 2 && IsDBCSLeadByte(static_cast<BYTE>(text[0])) ? 2 : 1;
  }

  std::string LowerCaseName(const std::string& name) override {
    // The system's own lowering, in the ANSI code page that names come in.
    std::string lower = name;
    if (!lower.empty()) CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
    return lower;
  }

  DateTime FileModified(const std::string& name) override {
    return FromFileTime(FileAttributes(name).ftLastWriteTime);
  }

  FileState FileStateOf(const std::string& name) override {
    // The attributes are read without opening the file, so no sharing mode can ever stand in
    // the way of the game's own open.
    const WIN32_FILE_ATTRIBUTE_DATA data = FileAttributes(name);
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    return FileState{static_cast<int64_t>(size), static_cast<int64_t>(ticks)};
  }

  // A change notification tells that something changed, never that a writer closed a file.
  WriteEnd LastWriteEnd(const std::string&) override { return WriteEnd::kNotSeen; }

  MonitorLockResult LockFolderForMonitor() override {
    // The folder's own guard first: should another monitor of this build hold the folder,
    // this one ends without having written itself into the lock file, and tells whoever the
    // lock file names.
    const FolderGuardAnswer guard = TakeFolderGuard();
    if (guard.held)
      return {ReadLockFileHolder().value_or(MonitorHolder{}), MonitorGuard::kThisBuild};
    const LockFileAnswer file = TakeLockFile(ThisMonitor());
    if (file.holder) {
      if (guard.mutex != nullptr) CloseHandle(guard.mutex);
      return {file.holder, MonitorGuard::kLockFile};
    }
    // Both kept open, and so held, for the rest of the process's life.
    folder_guard_ = guard.mutex;
    monitor_lock_ = file.file;
    if (monitor_lock_ != INVALID_HANDLE_VALUE) return {std::nullopt, MonitorGuard::kLockFile};
    return {std::nullopt,
            folder_guard_ != nullptr ? MonitorGuard::kThisBuild : MonitorGuard::kNone};
  }

  bool ShowMonitor(const MonitorHolder& holder) override {
    if (holder.build != "Windows") return false;
    struct Search {
      DWORD process_id;
      HWND found;
    } search{static_cast<DWORD>(holder.process_id), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* search = reinterpret_cast<Search*>(data);
          DWORD process_id = 0;
          GetWindowThreadProcessId(window, &process_id);
          char title[16] = {};
          GetWindowTextA(window, title, sizeof title);
          if (process_id != search->process_id || !IsWindowVisible(window) ||
              std::string_view(title).substr(0, sizeof kProgramTitle - 1) != kProgramTitle) {
            return TRUE;
          }
          search->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return false;
    if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
    return SetForegroundWindow(search.found) != 0;
  }

  Writers WritersOf(const std::string& name) override {
    // An open that shares reading but not writing fails with a sharing violation while any
    // handle with write access is open, whatever that handle shares (the C runtime's "wb"
    // shares both), and Wine's server keeps the same rule. Deletion is shared, so that the
    // game may rename or delete the save meanwhile; the handle is closed at once, since a
    // writer's open fails while it is held.
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return Writers::kNone;
    }
    switch (GetLastError()) {
      case ERROR_SHARING_VIOLATION:
        // "Held" means something only where a file that no one writes is not said to be held.
        return SharingCheckTellsTheTruthHere() ? Writers::kSome : Writers::kUntrusted;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        RaiseError(GetLastError(), "CreateFile " + name, kFileNotFound);
      default:
        return Writers::kUnknown;  // no read access, or a file system that refuses the open
    }
  }

  DateTime Now() override {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
  }

  int64_t NowMilliseconds() override {
    constexpr int64_t kTicksPerMillisecond = 10'000;
    constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    const uint64_t raw = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (static_cast<int64_t>(raw) - kUnixEpochTicks) / kTicksPerMillisecond;
  }

  int64_t SteadyMilliseconds() override { return static_cast<int64_t>(GetTickCount64()); }

  std::unique_ptr<BinaryFile> OpenBinary(const std::string& name) override {
    // Every kind of sharing is granted, so that the game may go on writing, replacing or
    // deleting its save while we read it.
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseLastError("CreateFile " + name);
    return std::make_unique<Win32BinaryFile>(file, name);
  }

  StartedCommand StartCommand(const std::string& command_template,
                              const std::optional<std::string>& save_name) override {
    // The name goes into the line, which CreateProcess splits: a Windows file name cannot
    // hold the double quote that would change the words.
    const std::string command_line =
        save_name ? PutSaveNameIn(command_template, *save_name) : command_template;
    if (command_line.find_first_not_of(" \t") == std::string::npos) {
      throw RunTimeError(kFileNotFound);
    }
    // CreateProcessA may write into the command line, so it gets a copy of its own.
    std::vector<char> command(command_line.begin(), command_line.end());
    command.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      RaiseLastError("CreateProcess " + SplitProgramPart(command_line).program);
    }
    // The process is never waited for; its handles would only keep it alive in the system.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    StartedCommand started;
    started.process_id = process.dwProcessId;
    started.program = SplitProgramPart(command_line).program;
    started.command_line = command_line;
    return started;
  }

  ProgramSearch FindProgram(const std::string& command_template) override {
    ProgramSearch search;
    // The system splits any line, but a quote left open takes the rest of the line into one
    // word, which no author means.
    search.splits = std::count(command_template.begin(), command_template.end(), '"') % 2 == 0;
    search.name = SplitProgramPart(command_template).program;
    if (search.name.empty()) return search;
    // SearchPathA without a path looks where CreateProcess looks, and adds ".exe" only to a
    // name without an extension, as CreateProcess does.
    std::optional<std::string> found = SearchedFile(search.name, ".exe");
    if (found && StartsAsProgram(*found)) {
      search.found = found;
      return search;
    }
    // A file there that CreateProcess would refuse: one of another extension found as named,
    // or the name without an extension as it stands.
    if (!found) found = SearchedFile(search.name, nullptr);
    if (!found) return search;
    search.fault =
        LooksLikeLinuxFile(*found) ? ProgramFault::kOtherSystem : ProgramFault::kNotAProgram;
    search.fault_file = *found;
    return search;
  }

  void WriteOutput(const std::string& text) override { WriteTo(STD_OUTPUT_HANDLE, text); }
  void WriteError(const std::string& text) override { WriteTo(STD_ERROR_HANDLE, text); }

  void FinishReport(const std::string& title, bool failed) override {
    if (report_place_ != ReportPlace::kMessageBox || kept_report_.empty()) return;
    // The box ends with its text: the last line's break would only add an empty line.
    if (kept_report_.back() == '\n') kept_report_.pop_back();
    MessageBoxA(nullptr, kept_report_.c_str(), title.c_str(),
                MB_OK | (failed ? MB_ICONEXCLAMATION : MB_ICONINFORMATION));
    kept_report_.clear();
  }

  void PumpEvents() override {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  bool PumpEventsAndWait(int64_t milliseconds) override {
    PumpEvents();
    const std::string folder = CurrentDirectory();
    if (!watching_ || folder != watched_folder_) {
      WatchFolder(folder);
      return true;  // changes made before the watch began were not seen: look again at once
    }
    const DWORD count = change_ != INVALID_HANDLE_VALUE ? 1 : 0;
    // MWMO_INPUTAVAILABLE wakes for messages that are already queued, not only for new ones.
    // INFINITE is the one interval that is not a time.
    const DWORD interval = static_cast<DWORD>(std::clamp<int64_t>(milliseconds, 0, INFINITE - 1));
    const DWORD woken =
        MsgWaitForMultipleObjectsEx(count, &change_, interval, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // Without a watch, a change can't be ruled out.
    const bool changed = count == 0 || woken == WAIT_OBJECT_0;
    if (count == 1 && woken == WAIT_OBJECT_0 && !FindNextChangeNotification(change_)) {
      watching_ = false;  // the watch broke; the next call makes a new one
    }
    PumpEvents();
    return changed;
  }

  // A change notification tells that something changed, never that a writer closed a file.
  // Before the first wait the watch is not made yet; it is then assumed to work.
  FolderSight CurrentDirectorySight() override {
    return FolderSight{!watching_ || change_ != INVALID_HANDLE_VALUE, false};
  }

  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override {
    const UINT icon = style == MessageStyle::kCritical ? MB_ICONHAND : MB_ICONEXCLAMATION;
    if (MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK | icon) == 0) {
      // No box could be shown (no desktop, as under Wine without a display): the message
      // still reaches whoever started the program.
      std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), text.c_str());
      std::fflush(stderr);
    }
  }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override {
    return CreateWin32Window(design, std::move(on_close));
  }

 private:
  static constexpr size_t kLongestKeptReport = 16384;

  // A file's attributes, read without opening it. A name that is not there raises "File not
  // found" (53); one that can't be looked at, or that names a folder, raises the error that
  // the system gives for it, so that it is never taken for a file that is gone.
  static WIN32_FILE_ATTRIBUTE_DATA FileAttributes(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) {
      // A name in a folder that is not there is not there either.
      const DWORD code = GetLastError();
      RaiseError(
          code, "GetFileAttributesEx " + name,
          code == ERROR_PATH_NOT_FOUND ? std::optional<int32_t>(kFileNotFound) : std::nullopt);
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // What the system answers a program that opens a folder as a file.
      RaiseError(ERROR_ACCESS_DENIED, "GetFileAttributesEx " + name + " (a folder)");
    }
    return data;
  }

  // Whether the sharing check tells the truth in the current folder: an open that shares
  // reading but not writing, of a file that this process has just made and that no one holds
  // open for writing, must succeed. A file system that refuses it with a sharing violation
  // refuses every such check, and would hold each save's write as under way for good. Asked
  // once per folder; a folder where no file can be made is not trusted.
  bool SharingCheckTellsTheTruthHere() {
    const std::string folder = CurrentDirectory();
    if (sharing_probe_folder_ == folder) return sharing_check_truthful_;
    const std::string name = ".kelvane-sharing-probe-" + std::to_string(GetCurrentProcessId());
    // Made for reading only, and gone when its last handle is closed, even after a crash.
    const HANDLE made = CreateFileA(
        name.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
        nullptr);
    bool truthful = false;
    if (made != INVALID_HANDLE_VALUE) {
      const HANDLE check =
          CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      truthful = check != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION;
      if (check != INVALID_HANDLE_VALUE) CloseHandle(check);
      CloseHandle(made);
    }
    sharing_probe_folder_ = folder;
    sharing_check_truthful_ = truthful;
    return truthful;
  }

  // Starts watching a folder for the changes that a save makes: written, resized, made,
  // renamed, deleted, or given new times or attributes (Wine reports "touch" only so).
  void WatchFolder(const std::string& folder) {
    if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
    change_ = FindFirstChangeNotificationA(folder.c_str(), FALSE,
                                           FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                                               FILE_NOTIFY_CHANGE_FILE_NAME |
                                               FILE_NOTIFY_CHANGE_ATTRIBUTES);
    // Without a handle (a folder that can't be watched) the wait falls back to the interval.
    watched_folder_ = folder;
    watching_ = true;
  }

  // Where a report goes, decided at its first text: the standard handles (a redirection, a
  // pipe, or what Wine hands over), else the console of the program that started this one,
  // else a message box at the report's end (started from Explorer: a GUI program has no
  // console of its own).
  enum class ReportPlace { kUndecided, kHandles, kMessageBox };

  static bool Writable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
  }

  void ChooseReportPlace() {
    if (report_place_ != ReportPlace::kUndecided) return;
    output_ = GetStdHandle(STD_OUTPUT_HANDLE);
    error_ = GetStdHandle(STD_ERROR_HANDLE);
    if (!Writable(output_) && !Writable(error_) && AttachConsole(ATTACH_PARENT_PROCESS)) {
      output_ = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
      error_ = output_;
    }
    // A stream that has nowhere to go follows the other one.
    if (!Writable(output_)) output_ = error_;
    if (!Writable(error_)) error_ = output_;
    report_place_ = Writable(output_) ? ReportPlace::kHandles : ReportPlace::kMessageBox;
  }

  void WriteTo(DWORD stream, const std::string& text) {
    ChooseReportPlace();
    if (report_place_ == ReportPlace::kMessageBox) {
      // A box shows a screenful at most, and a monitor that tells its events never ends in
      // one: what passes that is dropped rather than kept for the whole game.
      if (kept_report_.size() < kLongestKeptReport) kept_report_ += text;
      return;
    }
    HANDLE handle = stream == STD_OUTPUT_HANDLE ? output_ : error_;
    for (size_t done = 0; done < text.size();) {
      DWORD written = 0;
      if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                     nullptr) ||
          written == 0) {
        return;
      }
      done += written;
    }
  }

  HANDLE change_ = INVALID_HANDLE_VALUE;
  HANDLE monitor_lock_ = INVALID_HANDLE_VALUE;
  HANDLE folder_guard_ = nullptr;
  std::string watched_folder_;
  bool watching_ = false;
  // The folder whose sharing check was tried, and whether it tells the truth there.
  std::string sharing_probe_folder_;
  bool sharing_check_truthful_ = false;
  ReportPlace report_place_ = ReportPlace::kUndecided;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE error_ = INVALID_HANDLE_VALUE;
  std::string kept_report_;

 protected:
  void EndProcess(int status) override { ExitProcess(static_cast<UINT>(status)); }
};

}  // namespace

std::unique_ptr<Host> MakeNativeHost() { return std::make_unique<Win32Host>(); }

}  // namespace kelvane
