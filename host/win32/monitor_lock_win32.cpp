// The monitor lock on Windows: LockFileEx on a byte of the lock file, which Wine's server
// also takes on the Unix file.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/program_facts.h"
#include "host/win32/services_win32.h"

namespace kelvane {
namespace {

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

class Win32MonitorLock final : public MonitorLock {
 public:
  Win32MonitorLock() = default;
  ~Win32MonitorLock() override {
    if (monitor_lock_ != INVALID_HANDLE_VALUE) CloseHandle(monitor_lock_);
    if (folder_guard_ != nullptr) CloseHandle(folder_guard_);
  }
  Win32MonitorLock(const Win32MonitorLock&) = delete;
  Win32MonitorLock& operator=(const Win32MonitorLock&) = delete;

  MonitorLockResult LockFolderForMonitor() override {
    // The folder's own guard first: should another monitor of this build hold the folder,
    // this one ends without having written itself into the lock file, and tells whoever the
    // lock file names.
    const FolderGuardAnswer guard = TakeFolderGuard();
    if (guard.held)
      return {ReadLockFileHolder().value_or(MonitorHolder{}), MonitorGuard::kThisBuild,
              std::nullopt};
    const LockFileAnswer file = TakeLockFile(ThisMonitor());
    if (file.holder) {
      if (guard.mutex != nullptr) CloseHandle(guard.mutex);
      return {file.holder, MonitorGuard::kLockFile, std::nullopt};
    }
    // Both kept open, and so held, for the rest of the process's life.
    folder_guard_ = guard.mutex;
    monitor_lock_ = file.file;
    if (monitor_lock_ != INVALID_HANDLE_VALUE) {
      return {std::nullopt, MonitorGuard::kLockFile, std::nullopt};
    }
    return {std::nullopt, folder_guard_ != nullptr ? MonitorGuard::kThisBuild : MonitorGuard::kNone,
            std::nullopt};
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

 private:
  HANDLE monitor_lock_ = INVALID_HANDLE_VALUE;
  HANDLE folder_guard_ = nullptr;
};

}  // namespace

std::unique_ptr<MonitorLock> MakeWin32MonitorLock() { return std::make_unique<Win32MonitorLock>(); }

}  // namespace kelvane
