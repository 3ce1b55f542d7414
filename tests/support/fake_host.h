// A scripted fake host: a small world of files, a clock that moves only when told, started
// processes and one window, changed by scripted events at chosen event pumps. Tests assert
// on the world's outcome, not on calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/utf8.h"
#include "monitor/monitor_events.h"
#include "tests/support/save_bytes.h"

namespace kelvane {

// Thrown by End(): the program's end, which no error handler of the program catches.
struct ProgramEnded {
  int status;
};

// Thrown when the script has run out of pumps: the way a test stops an endless loop.
struct ScriptExhausted {};

class FakeHost;

// Runs the whole program on the fake host: its exit status, or -1 when the script ran out
// with the program still running. Without arguments the monitor; with them, as the command
// line gives them (without the program's name), the monitor or a tool.
int RunProgram(FakeHost& host);
int RunProgram(FakeHost& host, const std::vector<std::string>& arguments);
// The monitor, telling its events to a listener of the test's.
int RunProgram(FakeHost& host, MonitorEvents& events);

// One world behind every service, so that what one service does the others see.
class FakeHost : public ProgramFacts,
                 public Files,
                 public FolderWatch,
                 public WritersCheck,
                 public MonitorLock,
                 public Clock,
                 public Processes,
                 public Console,
                 public Desktop,
                 public ProfileServices {
 public:
  enum class Kind { kFile, kFolder, kHidden };
  struct Entry {
    std::string name;
    Kind kind = Kind::kFile;
    std::string bytes;
    DateTime modified;
    bool unreadable = false;        // opening it fails with "Path/File access error"
    bool held = false;              // the game holds it: opening fails with "Permission denied"
    bool open_for_writing = false;  // its writer has written to it and not closed it yet
    int64_t writes = 0;             // writes so far
    // The fine part of its time: the count of writes in the whole world at its last write, so
    // that two writes in one second differ, whatever file they went to.
    int64_t fine_time = 0;
    // Looking at it (its time, its state, its writers) fails with "Path/File access error" and
    // this cause of the system's, as for access refused or an I/O error.
    std::optional<SystemCause> look_fails = std::nullopt;
  };

  // program_folder is where the settings file is looked for; it need not exist.
  explicit FakeHost(std::string program_folder);

  // --- The world ---
  DateTime now = DateTime::FromSeconds(1'000'000);
  int64_t now_milliseconds = 0;  // the clock's milliseconds past now
  // The steady clock: moves a second at each Tick, and at each waiting pump as much as the
  // wait asked for, as a wait that runs to its limit.
  int64_t steady_milliseconds = 0;
  // Whether the system tells who holds a file open for writing (a lease on Linux, a sharing
  // check on Windows); where it doesn't, whether that is because it says "held" for every
  // file of the folder (a network folder that refuses the check so) rather than because it
  // can't tell (a file system without the check). Whether a change in the folder ends a wait,
  // and whether the host sees writers close files, as a folder watch on Linux does.
  bool tells_writers = true;
  bool writers_untrusted = false;
  bool sees_changes = true;
  bool sees_closes = true;
  std::vector<Entry> entries;        // the current directory, in listing order
  std::vector<std::string> started;  // command lines, in the order they were started
  std::vector<std::vector<std::string>> started_words;  // the words of each, as POSIX splits them
  std::vector<int> started_at_pump;                     // the pump count when each was started
  std::vector<std::string> started_save_bytes;  // the save's bytes as each command found them
  std::vector<std::string> captions;            // every caption set, in order
  std::vector<std::string> missing_programs;    // first words that can't be started
  // First words whose file is there but can't start, and why (they can't be started either).
  std::map<std::string, ProgramFault> program_faults;
  // Program parts whose reading as a Windows path names a file or folder that is there.
  std::vector<std::string> windows_readings_there;
  // Files found only in another letter case: the first word, and the file's name.
  std::map<std::string, std::string> other_letter_cases;
  // Program parts that name nothing, and the longer name, up to a later blank, that Windows'
  // guess finds.
  std::map<std::string, std::string> found_past_blank;
  std::string output;  // what was written to standard output
  std::string errors;  // what was written to standard error
  // Whether standard error reaches anyone (else it goes nowhere, as from a shortcut); the log
  // files, by full name, and the one that standard error goes to once there is one. A log
  // that can't be opened: fail_next["LogErrorTo"] (ScriptedToFail).
  bool error_has_place = true;
  std::map<std::string, std::string> log_files;
  std::string error_log;
  std::string build_name = "the Linux build";
  struct FinishedReport {
    std::string title;
    bool failed;
  };
  std::vector<FinishedReport> finished_reports;
  struct Box {
    std::string text, title;
    MessageStyle style;
  };
  std::vector<Box> boxes;
  std::string current_place;
  // The current folder was deleted (or moved away); and whether a folder stands at the program
  // folder's name, so that it can be made current again.
  bool current_place_gone = false;
  bool program_folder_there = true;
  // The profile files, by the full name that the profile functions are given.
  std::map<std::string, std::string> profile_files;
  NumberFormat number_format;
  std::string base_name = "kelvane";
  // The program's file name after its base name (".exe" for a Windows program), and whether
  // the desktop starts it with a file dropped on it.
  std::string file_extension;
  bool takes_dropped_files = false;
  int pumps = 0;
  int waits = 0;
  std::vector<int64_t> wait_lengths;      // the milliseconds that each wait was given, in order
  int writer_checks = 0;                  // questions after a file's writers
  std::vector<int64_t> writer_checks_at;  // the steady clock at each of them
  int max_pumps = 200;

  // Writes the settings file that start-up reads.
  void WriteSettings(const std::string& text) {
    profile_files[program_folder_ + "/" + base_name + ".ini"] = text;
  }
  // Writes a file of the current directory at the clock's time (made when missing), and
  // closes it.
  void Write(const std::string& name, const std::string& bytes);
  // Writes a piece of a file: its bytes so far, at the clock's time; the writer keeps it open.
  void WritePiece(const std::string& name, const std::string& bytes_so_far);
  void Tick(int64_t seconds = 1) {
    now = DateTime::FromSeconds(now.Seconds() + seconds);
    steady_milliseconds += seconds * 1000;
  }
  void Remove(const std::string& name);
  Entry* Find(const std::string& name);
  // Runs action during the given event pump (counted from 1).
  void At(int pump, std::function<void()> action) { script_.emplace(pump, std::move(action)); }
  // The user closes the window (runs its close handler, as a pump would).
  void CloseWindow();
  std::string LastCaption() const { return captions.empty() ? "" : captions.back(); }

  // Run once, at the next open of a save for reading: what the game does in the moment
  // between a look at the save and the read.
  std::function<void()> before_next_open;
  // Run once, while the next question after a file's writers is asked: what a writer does
  // in that moment, before the answer.
  std::function<void()> during_next_writers_check;
  // The number of questions still to come that are answered "held" for a file that its
  // writer has closed: the moment after a close in which the system still counts the writer.
  int stale_held_answers = 0;
  // Run at each command's start, after it is recorded: what the command does to the world at
  // once (a save editor rewrites the save that it was handed).
  std::function<void(const std::string& save_name)> on_command_start;
  // How far ahead of the clock (or behind it) the file system stamps the files it writes, in
  // seconds: a file server's clock.
  int64_t stamp_skew_seconds = 0;
  int64_t writes_in_the_world = 0;
  // Fault injection: the nth call (from 1) of a service that can fail raises
  // "Device unavailable"; 0 injects nothing. failures counts what was injected.
  // fail_next names services ("FileModified", "FileStateOf", "WritersOf", "OpenBinary",
  // "ReadInt16", "StartCommand", "ListCurrentDirectory") whose next calls fail, by count.
  int fail_call = 0;
  int failable_calls = 0;
  int failures = 0;
  std::map<std::string, int> fail_next;

  // The monitor lock: the holder that another monitor of the folder wrote down, when one
  // runs; what guards the folder once this program took it, and what took this build's own
  // guard when that is no monitor; whether it took it, and whether it asked to show the
  // other's window.
  std::optional<MonitorHolder> other_monitor;
  MonitorGuard monitor_guard = MonitorGuard::kLockFile;
  std::optional<GuardTaker> guard_taken;
  bool monitor_locked = false;
  std::vector<MonitorHolder> monitors_shown;

  // Every service, as the monitor takes them: all of them this world.
  operator HostServices() {  // NOLINT(google-explicit-constructor): it stands for them all
    return {*this, *this, *this, *this, *this, *this, *this, *this, *this, *this};
  }

  // --- The services ---
  std::string ProgramFolder() override { return program_folder_; }
  std::string ProgramBaseName() override { return base_name; }
  std::string ProgramFileName() override { return base_name + file_extension; }
  char PathSeparator() override { return '/'; }
  bool TakesDroppedFiles() override { return takes_dropped_files; }
  std::string BuildName() override { return build_name; }
  void SetCurrentPlace(const std::string& folder) override;
  bool CurrentPlaceIsThere() override { return !current_place_gone; }
  std::unique_ptr<DirectoryListing> ListCurrentDirectory() override;
  // Leaves out the names that can't match, as Windows does, so that a wildcard too narrow
  // for the names that the caller looks for shows here too.
  std::unique_ptr<DirectoryListing> ListCurrentDirectoryNarrowedTo(
      const std::string& wildcard) override;
  // Names as POSIX counts them: UTF-8; lower-cased as Windows lowers the Latin-1 capitals.
  size_t CharacterBytes(std::string_view text) override { return Utf8CharacterBytes(text); }
  std::string LowerCaseName(const std::string& name) override;
  DateTime FileModified(const std::string& name) override;
  FileState FileStateOf(const std::string& name) override;
  WriteEnd LastWriteEnd(const std::string& name) override;
  Writers WritersOf(const std::string& name) override;
  MonitorLockResult LockFolderForMonitor() override {
    if (other_monitor) return {other_monitor, monitor_guard, guard_taken};
    monitor_locked = true;
    return {std::nullopt, monitor_guard, guard_taken};
  }
  bool ShowMonitor(const MonitorHolder& holder) override {
    monitors_shown.push_back(holder);
    return true;
  }
  DateTime Now() override { return now; }
  int64_t NowMilliseconds() override { return now.Seconds() * 1000 + now_milliseconds; }
  int64_t SteadyMilliseconds() override { return steady_milliseconds; }
  std::unique_ptr<BinaryFile> OpenBinary(const std::string& name) override;
  StartedCommand StartCommand(const std::string& command_template,
                              const std::optional<std::string>& save_name) override;
  ProgramSearch FindProgram(const std::string& command_template) override;
  void WriteOutput(const std::string& text) override { output += text; }
  void WriteError(const std::string& text) override {
    (error_log.empty() ? errors : log_files[error_log]) += text;
  }
  void FinishReport(const std::string& title, bool failed) override {
    finished_reports.push_back(FinishedReport{title, failed});
  }
  bool ErrorHasAPlace() override { return error_has_place; }
  void LogErrorTo(const std::string& file, const std::string& previous) override;
  void PumpEvents() override;
  // A wait ends on a change when a scripted action ran since the last wait, or at its limit.
  bool PumpEventsAndWait(int64_t milliseconds) override;
  FolderSight CurrentDirectorySight() override {
    return FolderSight{sees_changes, sees_changes && sees_closes};
  }
  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override;
  // The other Kelvanes' status windows, and this program's own once it is shown.
  std::vector<WindowPlace> StatusWindowPlaces() override;
  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override;
  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                    char* buffer, uint32_t size, const char* file) override;
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                     const char* file) override;
  NumberFormat UserNumberFormat() override { return number_format; }
  std::optional<std::string> ReadProfileFile(const char* file) override;

  // The window's state, kept by the host so that tests can read it after the window is gone.
  struct WindowWorld {
    bool created = false;
    bool shown = false;
    int32_t left = 0, top = 0, width = 0, height = 0, client_height = 0;
    int32_t frame_width = 90, title_height = 330;  // twips: 3 px borders, a 22 px title bar
    int32_t state = kNormal;
    bool topmost = false;
    int32_t topmost_pixels[4] = {0, 0, 0, 0};
    ScreenMetrics screen{28800, 16200, 15, 15};  // 1920 x 1080 pixels
    std::vector<std::string> later_captions;     // as the design names them
    std::string watched_folder;                  // as the design names it
  } window;
  // The status windows of other Kelvanes that the desktop shows, where they stand.
  std::vector<WindowPlace> other_status_windows;

  // Counts a failable call of a service and raises when it is one to fail.
  void MaybeFail(const std::string& service);
  // Whether a call of a service that start-up makes once is scripted to fail (fail_next:
  // "SetCurrentPlace", "LogErrorTo"); not counted among the failable calls.
  bool ScriptedToFail(const std::string& service);

 private:
  void RunScript();
  // The entry that a look at a file of the current directory finds; raises what a POSIX host
  // raises for a name that is not there, a folder, or a look that fails.
  const Entry& LookedAt(const std::string& name, const std::string& call);
  void EndProcess(int status) override;

  std::string program_folder_;
  std::multimap<int, std::function<void()>> script_;
  std::function<void()> on_close_;
  bool changed_ = false;  // a scripted action ran since the last wait
};

}  // namespace kelvane
