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
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/private_profile/native_profile.h"
#include "host/runtime/command_line.h"
#include "host/runtime/file_name.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/windows_command.h"
#include "host/win32/window_win32.h"

namespace kelvane {
namespace {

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

[[noreturn]] void RaiseLastError() { throw RunTimeError(ErrorNumberFor(GetLastError())); }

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
    if (length == 0) RaiseLastError();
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
  explicit Win32BinaryFile(HANDLE file) : file_(file) {}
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
    if (!ReadFile(file_, bytes, sizeof bytes, &count, &at)) RaiseLastError();
    if (count < sizeof bytes) throw RunTimeError(kInputPastEndOfFile);
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
  }

 private:
  HANDLE file_;
};

class Win32Host final : public ProgramFacts,
                        public Files,
                        public FolderWatch,
                        public WritersCheck,
                        public MonitorLock,
                        public Clock,
                        public Processes,
                        public Console,
                        public Desktop,
                        public NativeProfiles<ProfileServices> {
 public:
  Win32Host() = default;
  ~Win32Host() override {
    if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
    if (monitor_lock_ != INVALID_HANDLE_VALUE) CloseHandle(monitor_lock_);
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
      throw RunTimeError(code == ERROR_FILE_NOT_FOUND ? kPathNotFound : ErrorNumberFor(code));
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
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw RunTimeError(kFileNotFound);
    }
    return FromFileTime(data.ftLastWriteTime);
  }

  FileState FileStateOf(const std::string& name) override {
    // The attributes are read without opening the file, so no sharing mode can ever stand in
    // the way of the game's own open.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw RunTimeError(kFileNotFound);
    }
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    return FileState{static_cast<int64_t>(size), static_cast<int64_t>(ticks)};
  }

  // A change notification tells that something changed, never that a writer closed a file.
  WriteEnd LastWriteEnd(const std::string&) override { return WriteEnd::kNotSeen; }

  std::optional<MonitorHolder> LockFolderForMonitor() override {
    const HANDLE file = CreateFileA(kMonitorLockFile, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    // Under Wine the server takes the same lock on the Unix file, where a Linux kelvane
    // meets it; the system gives it up when the process ends.
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(kMonitorLockOffset);
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
      std::optional<MonitorHolder> holder;
      if (GetLastError() == ERROR_LOCK_VIOLATION) {
        char text[64] = {};
        DWORD length = 0;
        OVERLAPPED start = {};
        if (!ReadFile(file, text, sizeof text - 1, &length, &start)) length = 0;
        holder = ParseMonitorHolder(std::string_view(text, length)).value_or(MonitorHolder{});
      }
      CloseHandle(file);
      return holder;
    }
    // Who holds it, for a second start to tell; should this fail, the lock holds all the same.
    const std::string text =
        MonitorHolderText({"Windows", static_cast<int64_t>(GetCurrentProcessId())});
    DWORD written = 0;
    OVERLAPPED start = {};
    if (SetEndOfFile(file)) {
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &start);
    }
    monitor_lock_ = file;  // kept open, and so locked, for the rest of the process's life
    return std::nullopt;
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
        return Writers::kSome;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        throw RunTimeError(kFileNotFound);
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
    if (file == INVALID_HANDLE_VALUE) RaiseLastError();
    return std::make_unique<Win32BinaryFile>(file);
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
      throw RunTimeError(kFileNotFound);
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
    std::vector<char> buffer(MAX_PATH);
    DWORD length = 0;
    for (;;) {
      length =
          SearchPathA(nullptr, search.name.c_str(), ".exe", buffer.size(), buffer.data(), nullptr);
      if (length < buffer.size()) break;
      buffer.resize(length + 1);
    }
    if (length == 0) return search;
    const std::string found(buffer.data(), length);
    const DWORD attributes = GetFileAttributesA(found.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      search.found = found;
    }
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

  void PumpEventsAndWait(WaitLimit limit) override {
    PumpEvents();
    const std::string folder = CurrentDirectory();
    if (!watching_ || folder != watched_folder_) {
      WatchFolder(folder);
      QueryPerformanceCounter(&last_wait_end_);  // the caller's next look is measured
      return;  // changes made before the watch began were not seen: look again at once
    }
    const DWORD count = change_ != INVALID_HANDLE_VALUE ? 1 : 0;
    // MWMO_INPUTAVAILABLE wakes for messages that are already queued, not only for new ones.
    const DWORD interval = WaitMilliseconds(limit, count == 1);
    const DWORD woken =
        MsgWaitForMultipleObjectsEx(count, &change_, interval, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count == 1 && woken == WAIT_OBJECT_0 && !FindNextChangeNotification(change_)) {
      watching_ = false;  // the watch broke; the next call makes a new one
    }
    PumpEvents();
    QueryPerformanceCounter(&last_wait_end_);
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
  // While the folder is watched: a pass that finds what the watch missed, rarely enough
  // that an idle search in a crowded folder costs next to nothing: every 15 s, as on POSIX,
  // or, where a pass costs more (a folder of 20,000 files under Wine: some 35 ms), at least
  // 2,000 times as long as the last pass took, so that an idle search never costs more than
  // a twentieth of a percent of a core; at most every two minutes, since a change notification
  // sees every change made on this machine and the pass is only for the rare miss.
  static constexpr int64_t kWaitPerPassCost = 2000;

  static DWORD SafetyPassMilliseconds(int64_t last_pass_milliseconds) {
    return static_cast<DWORD>(std::clamp<int64_t>(last_pass_milliseconds * kWaitPerPassCost,
                                                  kSafetyPassMilliseconds,
                                                  kLongestSafetyPassMilliseconds));
  }

  // No event tells a writer's close, so a write's end is looked for briskly.
  DWORD WaitMilliseconds(WaitLimit limit, bool watched) const {
    switch (limit) {
      case WaitLimit::kSafetyPass:
        return watched ? SafetyPassMilliseconds(MillisecondsSinceLastWait())
                       : static_cast<DWORD>(kFallbackMilliseconds);
      case WaitLimit::kWriteEnd:
        return static_cast<DWORD>(kWriteEndMilliseconds);
      case WaitLimit::kWriteEndSoon:
        return static_cast<DWORD>(kWriteEndSoonMilliseconds);
      case WaitLimit::kFallback:
        break;
    }
    return static_cast<DWORD>(kFallbackMilliseconds);
  }

  // The work done since the last wait ended: before a safety wait, the pass that came first.
  int64_t MillisecondsSinceLastWait() const {
    if (last_wait_end_.QuadPart == 0) return 0;
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (now.QuadPart - last_wait_end_.QuadPart) * 1000 / frequency.QuadPart;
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
  std::string watched_folder_;
  bool watching_ = false;
  LARGE_INTEGER last_wait_end_ = {};  // when the last wait ended; zero before the first
  ReportPlace report_place_ = ReportPlace::kUndecided;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE error_ = INVALID_HANDLE_VALUE;
  std::string kept_report_;

 protected:
  void EndProcess(int status) override { ExitProcess(static_cast<UINT>(status)); }
};

}  // namespace

std::unique_ptr<Host> MakeNativeHost() {
  auto all = std::make_shared<Win32Host>();
  const HostServices services{*all, *all, *all, *all, *all, *all, *all, *all, *all, *all};
  return std::make_unique<Host>(services, std::move(all));
}

}  // namespace kelvane
