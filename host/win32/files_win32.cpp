// Files on Windows: the current directory, its listing, file times and bytes, from kernel32.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/runtime/run_time_error.h"
#include "host/win32/file_time_win32.h"
#include "host/win32/services_win32.h"
#include "host/win32/system_error_win32.h"

namespace kelvane {
namespace {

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

// Folders, hidden and system files are left out of a listing; read-only, archived and the
// other plain files stay in.
bool IsNormalFile(DWORD attributes) {
  return (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

// Wide text from the ANSI code page's.
std::wstring Widened(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  std::wstring wide(MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// Wide text in the ANSI code page, each character that it lacks as '?': never one that merely
// looks alike (a best fit would name another file).
std::string Narrowed(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  // A UTF-8 code page takes no flags, and lacks no character.
  const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = static_cast<int>(wide.size());
  std::string narrow(
      WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_ACP, flags, wide.data(), size, narrow.data(),
                      static_cast<int>(narrow.size()), nullptr, nullptr);
  return narrow;
}

// A name as the ANSI functions take it, when it comes back whole from the ANSI code page;
// else the name as well as it can be shown, each character that does not come back as '?',
// and those characters' numbers.
struct NarrowedName {
  std::string name;
  std::optional<UnlistedName> unlisted;
};

NarrowedName NarrowedFileName(std::wstring_view wide) {
  std::string narrow = Narrowed(wide);
  if (Widened(narrow) == wide) return {std::move(narrow), std::nullopt};
  UnlistedName unlisted;
  for (size_t at = 0; at < wide.size();) {
    // A character beyond the first 65,536 takes two UTF-16 units.
    const bool pair =
        at + 1 < wide.size() && IS_HIGH_SURROGATE(wide[at]) && IS_LOW_SURROGATE(wide[at + 1]);
    const std::wstring_view character = wide.substr(at, pair ? 2 : 1);
    at += character.size();
    const std::string bytes = Narrowed(character);
    if (Widened(bytes) == character) {
      unlisted.shown += bytes;
      continue;
    }
    unlisted.shown += '?';
    const uint32_t number =
        pair ? 0x10000 + ((character[0] - 0xD800u) << 10) + (character[1] - 0xDC00u) : character[0];
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(number));
    if (!unlisted.characters.empty()) unlisted.characters += ", ";
    unlisted.characters += text;
  }
  return {std::string(), std::move(unlisted)};
}

class Win32Listing final : public DirectoryListing {
 public:
  // The names that Windows matches to the wildcard. The caller still matches each name:
  // Windows' own matching also looks at the 8.3 short names, which the game's names must not
  // be confused with, and gives at least every name that the caller's matching would. The
  // names are read wide, so that a name that the ANSI code page can't hold is passed over
  // and told, where the ANSI walk would give it with '?' in its place: a name that no call
  // reaches, whose every look fails.
  Win32Listing(const std::string& wildcard, UnlistedNameListener* unlisted) : unlisted_(unlisted) {
    find_ = FindFirstFileExW(Widened(wildcard).c_str(), FindExInfoBasic, &entry_,
                             FindExSearchNameMatch, nullptr, 0);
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
        if (find_ == INVALID_HANDLE_VALUE || !FindNextFileW(find_, &entry_)) return std::nullopt;
      }
      pending_ = false;
      if (!IsNormalFile(entry_.dwFileAttributes)) continue;
      NarrowedName narrowed = NarrowedFileName(entry_.cFileName);
      if (!narrowed.unlisted) return std::move(narrowed.name);
      if (unlisted_ != nullptr) unlisted_->Unlisted(*narrowed.unlisted);
    }
  }

 private:
  HANDLE find_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW entry_ = {};
  bool pending_ = false;  // entry_ holds a name that Next has not looked at yet
  UnlistedNameListener* unlisted_;
};

class Win32Files final : public Files {
 public:
  void SetCurrentPlace(const std::string& folder) override {
    // A full path names its drive too, so one call makes both current. A folder that is not
    // there is a path not found, whichever code the system gives for it. The folder watch
    // follows at the next wait.
    if (!SetCurrentDirectoryA(folder.c_str())) {
      const DWORD code = GetLastError();
      RaiseError(
          code, "SetCurrentDirectory " + folder,
          code == ERROR_FILE_NOT_FOUND ? std::optional<int32_t>(kPathNotFound) : std::nullopt);
    }
    place_ = folder;
  }

  bool CurrentPlaceIsThere() override {
    // Windows keeps a process's current folder from being deleted; under Wine a Linux program
    // may delete it or move it away. Either way the current folder and the folder at its name
    // must be one: the same volume and file index.
    FolderIdentity here;
    FolderIdentity named;
    const Presence current = Identify(".", here);
    if (current == Presence::kGone) return false;
    if (place_.empty()) return true;
    const Presence at_name = Identify(place_, named);
    if (at_name == Presence::kGone) return false;
    return current == Presence::kUnknown || at_name == Presence::kUnknown || here == named;
  }

  std::unique_ptr<DirectoryListing> ListCurrentDirectory() override {
    return std::make_unique<Win32Listing>("*", unlisted_);
  }

  // Windows matches names in the file system's own walk: in a folder of 20,000 files under
  // Wine, the autosaves' wildcard lists in 18 ms where every name takes 150 ms.
  std::unique_ptr<DirectoryListing> ListCurrentDirectoryNarrowedTo(
      const std::string& wildcard) override {
    return std::make_unique<Win32Listing>(wildcard, unlisted_);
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

  void TellUnlistedNamesTo(UnlistedNameListener* listener) override { unlisted_ = listener; }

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

  std::unique_ptr<BinaryFile> OpenBinary(const std::string& name) override {
    // Every kind of sharing is granted, so that the game may go on writing, replacing or
    // deleting its save while we read it.
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseLastError("CreateFile " + name);
    return std::make_unique<Win32BinaryFile>(file, name);
  }

 private:
  struct FolderIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
  };

  // Whether a folder is there, and where the system tells, its volume and file index: where
  // it can't (the folder can't be opened for another reason), nothing tells it apart from
  // any other folder.
  enum class Presence { kGone, kUnknown, kKnown };
  static Presence Identify(const std::string& folder, FolderIdentity& identity) {
    HANDLE handle = CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Presence::kGone
                                                                          : Presence::kUnknown;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return Presence::kUnknown;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Presence::kGone;
    identity = FolderIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                              information.nFileIndexLow};
    return Presence::kKnown;
  }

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

  std::string place_;                         // the folder made current, by the name it was given
  UnlistedNameListener* unlisted_ = nullptr;  // where the listings tell the names passed over
};

}  // namespace

std::unique_ptr<Files> MakeWin32Files() { return std::make_unique<Win32Files>(); }

}  // namespace kelvane
