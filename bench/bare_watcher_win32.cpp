// bare_watcher.exe: the least a Windows watcher can do while never handing a command a save
// that is still being written, as a peer of kelvane.exe in the trigger benchmark. It waits
// on a change notification for the folder; on each wake, for each save whose size or time
// changed, it waits until no writer holds the save, looking every 10 ms as kelvane.exe does,
// and then starts the command with the save's name, never waiting for it. No settings, no
// turn, no status window: what it adds to Wine starting a program is what being woken by a
// change notification and seeing the writer's close cost.
//
// Usage: bare_watcher.exe FOLDER COMMAND. It tells "Watches established." on standard error
// once the notification is set, as the Linux bare watcher does.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// How often a save is looked at while a writer holds it.
constexpr DWORD kHeldPauseMilliseconds = 10;

struct SaveState {
  uint64_t bytes = 0;
  uint64_t written = 0;  // the last-write time, FILETIME ticks
  bool operator==(const SaveState&) const = default;
};

uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// The autosaves in the folder, each with its size and last-write time.
std::map<std::string, SaveState> ListSaves(const std::string& folder) {
  std::map<std::string, SaveState> saves;
  WIN32_FIND_DATAA found;
  const HANDLE listing = FindFirstFileA((folder + "\\*_auto.sav").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return saves;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    saves[found.cFileName] = {
        Join(found.nFileSizeHigh, found.nFileSizeLow),
        Join(found.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwLowDateTime)};
  } while (FindNextFileA(listing, &found));
  FindClose(listing);
  return saves;
}

// True while a writer holds the file: an open for reading that shares reading but not
// writing fails with a sharing violation for as long as any handle may write to the file.
// A handle that got through is closed at once, so that the writer's next open is not refused.
bool WriterHolds(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

void StartCommand(const std::string& command, const std::string& folder, const std::string& name) {
  const std::string line = "\"" + command + "\" " + name;
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                     &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bare_watcher.exe FOLDER COMMAND\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string command = argv[2];
  const HANDLE change = FindFirstChangeNotificationA(
      folder.c_str(), FALSE,
      FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_FILE_NAME);
  if (change == INVALID_HANDLE_VALUE) return 1;
  std::map<std::string, SaveState> known = ListSaves(folder);
  std::fputs("Watches established.\n", stderr);
  std::fflush(stderr);
  for (;;) {
    if (WaitForSingleObject(change, INFINITE) != WAIT_OBJECT_0) return 1;
    // Armed again before the folder is listed, so that a change after the listing wakes it.
    if (!FindNextChangeNotification(change)) return 1;
    std::vector<std::string> pending;
    for (const auto& [name, state] : ListSaves(folder)) {
      const auto seen = known.find(name);
      if (seen == known.end() || !(seen->second == state)) pending.push_back(name);
    }
    while (!pending.empty()) {
      std::vector<std::string> held;
      for (const std::string& name : pending) {
        const std::string path = folder + "\\" + name;
        if (WriterHolds(path)) {
          held.push_back(name);
          continue;
        }
        // The state after the last close is the one that later wakes compare with.
        WIN32_FILE_ATTRIBUTE_DATA closed;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &closed)) continue;
        known[name] = {
            Join(closed.nFileSizeHigh, closed.nFileSizeLow),
            Join(closed.ftLastWriteTime.dwHighDateTime, closed.ftLastWriteTime.dwLowDateTime)};
        StartCommand(command, folder, name);
      }
      pending.swap(held);
      if (!pending.empty()) Sleep(kHeldPauseMilliseconds);
    }
  }
}
