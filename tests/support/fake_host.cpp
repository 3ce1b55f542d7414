// The scripted fake host.
#include "tests/support/fake_host.h"

#include <algorithm>
#include <utility>

#include "host/runtime/ascii.h"
#include "host/runtime/command_line.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/windows_command.h"
#include "monitor/program.h"
#include "monitor/startup.h"
#include "profile/text/profile_text.h"

namespace kelvane {
namespace {

// Hands out the names it was given in their order, one per call; once they run out, every later
// call returns nullopt.
class FakeListing : public DirectoryListing {
 public:
  explicit FakeListing(std::vector<std::string> names) : names_(std::move(names)) {}
  std::optional<std::string> Next() override {
    if (next_ == names_.size()) return std::nullopt;
    return names_[next_++];
  }

 private:
  std::vector<std::string> names_;
  size_t next_ = 0;
};

// The platform's matching of a wildcard: '*' any run of characters, '?' one, ASCII letter
// case ignored.
bool MatchesPlatformWildcard(std::string_view wildcard, std::string_view name) {
  // An empty wildcard matches only an empty name.
  if (wildcard.empty()) return name.empty();
  // A '*' tries every split, including skipping the whole rest of the name, so "*" matches "". For
  // example, "a*c" against "abbc": after the 'a', the star skips 0 ("bbc" against "c" fails), then
  // 1, then 2 ("c" against "c" matches).
  if (wildcard.front() == '*') {
    for (size_t skipped = 0; skipped <= name.size(); ++skipped) {
      if (MatchesPlatformWildcard(wildcard.substr(1), name.substr(skipped))) return true;
    }
    return false;
  }
  // Any other wildcard character needs one character of the name, so "a?" fails against "a" here.
  if (name.empty()) return false;
  // Both sides go through FoldAscii before comparing. A '?' accepts any single char, which for a
  // name in UTF-8 is one byte, not one letter.
  if (wildcard.front() != '?' && FoldAscii(wildcard.front()) != FoldAscii(name.front())) {
    return false;
  }
  return MatchesPlatformWildcard(wildcard.substr(1), name.substr(1));
}

// Serves reads from its own copy of the bytes, taken when the host opened the file. Every read
// first passes through the host's MaybeFail, so reads count toward fail_call too.
class FakeFile : public BinaryFile {
 public:
  FakeFile(FakeHost& host, std::string bytes) : host_(host), bytes_(std::move(bytes)) {}
  int16_t ReadInt16(int64_t position) override {
    host_.MaybeFail("ReadInt16");
    // Positions start at 1: position 1 names the first byte.
    const int64_t offset = position - 1;
    // Both bytes must lie inside the file. In a 3-byte file, position 2 reads bytes 2 and 3, and
    // position 3 throws.
    if (offset < 0 || offset + 2 > static_cast<int64_t>(bytes_.size())) {
      throw RunTimeError(kInputPastEndOfFile);
    }
    const auto low = static_cast<uint8_t>(bytes_[offset]);
    const auto high = static_cast<uint8_t>(bytes_[offset + 1]);
    // Little-endian: bytes 0x34, 0x12 give 0x1234. Bytes 0xFF, 0xFF give -1 through the
    // unsigned-to-signed cast.
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }

 private:
  FakeHost& host_;
  std::string bytes_;
};

// Every getter and setter works on host.window by reference, so a test sees each change at once,
// and the geometry set by CreateWindow is what the getters return.
class FakeWindow : public NativeWindow {
 public:
  explicit FakeWindow(FakeHost& host) : host_(host), w_(host.window) {}
  void SetCaption(const std::string& caption) override { host_.captions.push_back(caption); }
  int32_t Left() override { return w_.left; }
  int32_t Top() override { return w_.top; }
  int32_t Width() override { return w_.width; }
  int32_t Height() override { return w_.height; }
  int32_t ClientHeight() override { return w_.client_height; }
  void Move(int32_t left, int32_t top, int32_t width, int32_t height) override {
    w_.left = left;
    w_.top = top;
    w_.width = width;
    w_.height = height;
    // This is the inverse of CreateWindow's sum. Only one frame width lies below the client, and
    // the title lies above it. Height 100 with title 20 and frame 4 gives 76; a height of 10 gives
    // 0, not a negative value.
    w_.client_height = std::max(0, height - w_.title_height - w_.frame_width);
  }
  // Records the rectangle and the topmost flag only; the window's own place stays as it was.
  void SetTopmost(int32_t left, int32_t top, int32_t width, int32_t height) override {
    w_.topmost = true;
    w_.topmost_pixels[0] = left;
    w_.topmost_pixels[1] = top;
    w_.topmost_pixels[2] = width;
    w_.topmost_pixels[3] = height;
  }
  int32_t WindowState() override { return w_.state; }
  void SetWindowState(int32_t state) override { w_.state = state; }
  void Show() override { w_.shown = true; }
  ScreenMetrics Screen() override { return w_.screen; }

 private:
  FakeHost& host_;
  FakeHost::WindowWorld& w_;
};

}  // namespace

// Runs without monitor events, passing NoMonitorEvents().
int RunProgram(FakeHost& host) { return RunProgram(host, NoMonitorEvents()); }

// The run ends through a throw. ScriptExhausted, thrown once the pump limit is reached, gives -1.
// ProgramEnded, thrown by EndProcess, gives its status.
int RunProgram(FakeHost& host, MonitorEvents& events) {
  try {
    RunKelvane(host, events);
  } catch (const ScriptExhausted&) {
    return -1;
  } catch (const ProgramEnded& end) {
    return end.status;
  }
}

// Like the other overloads, but a normal return from RunKelvaneWithArguments passes its value
// through.
int RunProgram(FakeHost& host, const std::vector<std::string>& arguments) {
  try {
    return RunKelvaneWithArguments(host, arguments);
  } catch (const ScriptExhausted&) {
    return -1;
  } catch (const ProgramEnded& end) {
    return end.status;
  }
}

FakeHost::FakeHost(std::string program_folder) : program_folder_(std::move(program_folder)) {}

// A whole write: the bytes are set, counted as one write, and the file is then marked closed.
void FakeHost::Write(const std::string& name, const std::string& bytes) {
  WritePiece(name, bytes);
  Find(name)->open_for_writing = false;
}

// Replaces the whole content, not appending to it. A missing name becomes a new file. The stamp is
// now plus stamp_skew_seconds.
void FakeHost::WritePiece(const std::string& name, const std::string& bytes_so_far) {
  Entry* entry = Find(name);
  if (entry == nullptr) {
    entries.push_back(Entry{name, Kind::kFile, "", DateTime()});
    entry = &entries.back();
  }
  entry->bytes = bytes_so_far;
  entry->modified = DateTime::FromSeconds(now.Seconds() + stamp_skew_seconds);
  entry->open_for_writing = true;
  ++entry->writes;
  // A world-wide counter, so each write gets a distinct, rising fine_time even within one second.
  entry->fine_time = ++writes_in_the_world;
}

// Drops every entry of that name, file or folder.
void FakeHost::Remove(const std::string& name) {
  std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
}

// The first entry whose name matches exactly, compared case-sensitively.
FakeHost::Entry* FakeHost::Find(const std::string& name) {
  for (Entry& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Does nothing until CreateWindow has stored a close handler.
void FakeHost::CloseWindow() {
  if (on_close_) on_close_();
}

// Uses up one scripted failure of the service. Unlike MaybeFail, it leaves failable_calls alone,
// so these calls take no number for fail_call.
bool FakeHost::ScriptedToFail(const std::string& service) {
  const auto next = fail_next.find(service);
  if (next == fail_next.end() || next->second == 0) return false;
  --next->second;
  return true;
}

// Every call is numbered. The call fails either while the service still has a scripted count or
// when its number equals fail_call (0 turns that off). With fail_call 3, the third failable call
// of any service throws kDeviceUnavailable. Both kinds of failure add to failures.
void FakeHost::MaybeFail(const std::string& service) {
  ++failable_calls;
  auto next = fail_next.find(service);
  const bool scripted = next != fail_next.end() && next->second > 0;
  if (scripted) --next->second;
  if (scripted || (fail_call != 0 && failable_calls == fail_call)) {
    ++failures;
    throw RunTimeError(kDeviceUnavailable);
  }
}

// A scripted failure throws without a cause. A missing program folder throws with cause 2 from
// "chdir"; only success moves the place and clears current_place_gone.
void FakeHost::SetCurrentPlace(const std::string& folder) {
  if (ScriptedToFail("SetCurrentPlace")) throw RunTimeError(kPathNotFound);
  if (!program_folder_there) {
    throw RunTimeError(kPathNotFound,
                       SystemCause{2, "No such file or directory", "chdir " + folder});
  }
  current_place = folder;
  current_place_gone = false;
}

// Lists files only, in entry order. This call and the narrowed one share the
// "ListCurrentDirectory" failure name.
std::unique_ptr<DirectoryListing> FakeHost::ListCurrentDirectory() {
  MaybeFail("ListCurrentDirectory");
  std::vector<std::string> names;
  for (const Entry& e : entries) {
    if (e.kind == Kind::kFile) names.push_back(e.name);
  }
  return std::make_unique<FakeListing>(std::move(names));
}

std::unique_ptr<DirectoryListing> FakeHost::ListCurrentDirectoryNarrowedTo(
    const std::string& wildcard) {
  MaybeFail("ListCurrentDirectory");
  std::vector<std::string> names;
  for (const Entry& e : entries) {
    if (e.kind == Kind::kFile && MatchesPlatformWildcard(wildcard, e.name)) {
      names.push_back(e.name);
    }
  }
  return std::make_unique<FakeListing>(std::move(names));
}

// ASCII letters are lowered first, then two-byte UTF-8 Latin capitals. For example, "\xC3\x89"
// becomes "\xC3\xA9". After a change, ++at skips the changed byte so it is never read as a lead
// byte.
std::string FakeHost::LowerCaseName(const std::string& name) {
  std::string lower = LowerAscii(name);
  // U+00C0 to U+00DE but U+00D7 (the multiplication sign), in UTF-8 "\xC3\x80" to
  // "\xC3\x9E": each capital's small letter lies 0x20 above it.
  for (size_t at = 0; at + 1 < lower.size(); ++at) {
    const auto second = static_cast<unsigned char>(lower[at + 1]);
    if (lower[at] == '\xC3' && second >= 0x80 && second <= 0x9E && second != 0x97) {
      lower[at + 1] = static_cast<char>(second + 0x20);
      ++at;
    }
  }
  return lower;
}

// Checks run in this order: missing (kFileNotFound, code 2), folder (code 21), then the entry's
// scripted look_fails, whose call is rewritten to the given prefix plus the name, such as "stat
// a.txt".
const FakeHost::Entry& FakeHost::LookedAt(const std::string& name, const std::string& call) {
  const Entry* entry = Find(name);
  if (entry == nullptr) {
    throw RunTimeError(kFileNotFound, SystemCause{2, "No such file or directory", call + name});
  }
  if (entry->kind == Kind::kFolder) {
    throw RunTimeError(kPathFileAccessError, SystemCause{21, "Is a directory", call + name});
  }
  if (entry->look_fails) {
    SystemCause cause = *entry->look_fails;
    cause.call = call + name;
    throw RunTimeError(kPathFileAccessError, cause);
  }
  return *entry;
}

DateTime FakeHost::FileModified(const std::string& name) {
  MaybeFail("FileModified");
  return LookedAt(name, "stat ").modified;
}

// The stamp is the seconds times a million plus fine_time: modified at 10 s with fine_time 3 gives
// 10000003. So two writes in the same second still differ.
FileState FakeHost::FileStateOf(const std::string& name) {
  MaybeFail("FileStateOf");
  const Entry& entry = LookedAt(name, "stat ");
  return FileState{static_cast<int64_t>(entry.bytes.size()),
                   entry.modified.Seconds() * 1'000'000 + entry.fine_time};
}

// The result is kNotSeen when closes aren't seen, when the name is missing, or when the entry was
// never written through Write or WritePiece.
WriteEnd FakeHost::LastWriteEnd(const std::string& name) {
  // The host reads the events that tell of writes and closes here, as a POSIX host does:
  // they no longer end the next wait.
  changed_ = false;
  const Entry* entry = Find(name);
  if (!sees_closes || entry == nullptr || entry->writes == 0) return WriteEnd::kNotSeen;
  return entry->open_for_writing ? WriteEnd::kNotClosed : WriteEnd::kClosed;
}

// Each check records the steady clock. The first LookedAt makes a missing file or a folder throw
// before the hook can run.
Writers FakeHost::WritersOf(const std::string& name) {
  MaybeFail("WritersOf");
  ++writer_checks;
  writer_checks_at.push_back(steady_milliseconds);
  LookedAt(name, "open ");
  // The hook runs once: exchange empties it before the call.
  if (during_next_writers_check) {
    // The writer acts while the question is asked, and the check reads the folder's events
    // to learn of its close, as the POSIX check does when it asks again after a close: they
    // no longer end the next wait.
    std::exchange(during_next_writers_check, nullptr)();
    changed_ = false;
  }
  // Looks again, because the hook may have written, closed or removed the file.
  const Entry& asked = LookedAt(name, "open ");
  // While the file is closed, each of stale_held_answers still reports kSome once, counting down.
  if (tells_writers && !asked.open_for_writing && stale_held_answers > 0) {
    --stale_held_answers;
    return Writers::kSome;
  }
  if (!tells_writers) return writers_untrusted ? Writers::kUntrusted : Writers::kUnknown;
  return asked.open_for_writing ? Writers::kSome : Writers::kNone;
}

// before_next_open runs once, ahead of the failure check, so a test can change the file at the
// very moment of opening. Later writes don't reach the FakeFile, which copies the bytes.
std::unique_ptr<BinaryFile> FakeHost::OpenBinary(const std::string& name) {
  if (before_next_open) std::exchange(before_next_open, nullptr)();
  MaybeFail("OpenBinary");
  const Entry& entry = LookedAt(name, "open ");
  // Errors come in this order: scripted or numbered failure, lookup, unreadable (13), then held by
  // another process (code 32).
  if (entry.unreadable) {
    throw RunTimeError(kPathFileAccessError, SystemCause{13, "Permission denied", "open " + name});
  }
  if (entry.held) {
    throw RunTimeError(kPermissionDenied,
                       SystemCause{32,
                                   "The process cannot access the file because it is being used "
                                   "by another process",
                                   "CreateFile " + name});
  }
  return std::make_unique<FakeFile>(*this, entry.bytes);
}

// Fails with kFileNotFound when the template won't split, has no words, or names a missing,
// faulted or differently cased program.
StartedCommand FakeHost::StartCommand(const std::string& command_template,
                                      const std::optional<std::string>& save_name) {
  MaybeFail("StartCommand");
  // The words as the POSIX host makes them: the template split first, then the name put in.
  std::optional<std::vector<std::string>> words = SplitCommandLine(command_template);
  if (!words || words->empty() ||
      std::count(missing_programs.begin(), missing_programs.end(), words->front()) ||
      program_faults.count(words->front()) || other_letter_cases.count(words->front())) {
    throw RunTimeError(kFileNotFound);
  }
  if (save_name) {
    // The name goes in after splitting, so spaces in the save name cannot split it into more
    // words.
    for (std::string& word : *words) word = PutSaveNameIn(word, *save_name);
  }
  started.push_back(save_name ? PutSaveNameIn(command_template, *save_name) : command_template);
  started_words.push_back(*words);
  started_at_pump.push_back(pumps);
  const Entry* save = save_name ? Find(*save_name) : nullptr;
  // Keeps the save file's bytes as they were at the start, or empty when there is no save name or
  // no such file.
  started_save_bytes.push_back(save != nullptr ? save->bytes : std::string());
  if (on_command_start && save_name) on_command_start(*save_name);
  StartedCommand command;
  // Process ids count the commands started: the first is 1.
  command.process_id = static_cast<int64_t>(started.size());
  command.program = words->front();
  command.words = std::move(*words);
  return command;
}

// Precedence: a guess past a blank (keyed by the program part) beats a fault, which beats a
// letter-case mismatch; otherwise the program is found unless listed missing. A template that
// won't split leaves splits false and nothing found.
ProgramSearch FakeHost::FindProgram(const std::string& command_template) {
  // The POSIX rules, with every program there but the missing ones.
  ProgramSearch search;
  const std::optional<std::vector<std::string>> words = SplitCommandLine(command_template);
  search.splits = words.has_value();
  if (!words || words->empty()) return search;
  search.name = words->front();
  const std::string program_part = SplitProgramPart(command_template).program;
  search.windows_reading_there =
      std::count(windows_readings_there.begin(), windows_readings_there.end(), program_part) > 0;
  if (const auto guess = found_past_blank.find(program_part); guess != found_past_blank.end()) {
    search.name = guess->second;
    search.found = guess->second;
    search.found_past_blank = true;
  } else if (const auto fault = program_faults.find(search.name); fault != program_faults.end()) {
    search.fault = fault->second;
    search.fault_file = search.name;
  } else if (const auto file = other_letter_cases.find(search.name);
             file != other_letter_cases.end()) {
    search.fault = ProgramFault::kOtherLetterCase;
    search.fault_file = file->second;
  } else if (std::count(missing_programs.begin(), missing_programs.end(), search.name) == 0) {
    search.found = search.name;
  }
  return search;
}

void FakeHost::RunScript() {
  ++pumps;
  // Collects this pump's actions before running any of them, so an action may add to the script
  // without disturbing the loop.
  auto [first, last] = script_.equal_range(pumps);
  std::vector<std::function<void()>> actions;
  for (auto it = first; it != last; ++it) actions.push_back(it->second);
  for (auto& action : actions) action();
  if (!actions.empty()) changed_ = true;
  // The limit is checked after that pump's actions: with max_pumps 5, the fifth pump still acts,
  // then throws.
  if (pumps >= max_pumps) throw ScriptExhausted{};
}

// A scripted failure throws before anything changes. With a previous name and a non-empty current
// log, the lines move under the previous name; the current file is then present and empty.
void FakeHost::LogErrorTo(const std::string& file, const std::string& previous) {
  if (ScriptedToFail("LogErrorTo")) throw RunTimeError(kPathFileAccessError);
  if (auto there = log_files.find(file);
      !previous.empty() && there != log_files.end() && !there->second.empty()) {
    log_files[previous] = std::move(there->second);
    log_files.erase(file);
  }
  log_files[file];  // made where it is missing
  error_log = file;
}

void FakeHost::PumpEvents() { RunScript(); }

// Advances the steady clock by the wait before the script runs. Every return clears changed_, so a
// change ends one wait only.
bool FakeHost::PumpEventsAndWait(int64_t milliseconds) {
  ++waits;
  wait_lengths.push_back(milliseconds);
  steady_milliseconds += milliseconds;
  RunScript();
  // The first wait only begins the watch: the caller looks at everything anew after it.
  return std::exchange(changed_, false) || waits == 1;
}

void FakeHost::MessageBox(const std::string& text, const std::string& title, MessageStyle style) {
  boxes.push_back(Box{text, title, style});
}

// Ends the run by throwing; RunProgram catches it.
void FakeHost::EndProcess(int status) { throw ProgramEnded{status}; }

// The program's own window counts only while it is shown and not minimized.
std::vector<WindowPlace> FakeHost::StatusWindowPlaces() {
  std::vector<WindowPlace> places = other_status_windows;
  // This program's own window counts too, once it is shown, as a desktop sees it.
  if (window.shown && window.state != kMinimized) {
    places.push_back(WindowPlace{window.left, window.top, window.width, window.height});
  }
  return places;
}

// Client left 100 with frame 4 gives left 96. Client width 200 gives width 208. Client height 150
// with title 20 gives height 174: one frame width below, only the title above.
std::unique_ptr<NativeWindow> FakeHost::CreateWindow(const WindowDesign& design,
                                                     std::function<void()> on_close) {
  on_close_ = std::move(on_close);
  window.created = true;
  // A window is made around its client area: frame and title bar added outside it.
  window.left = design.client_left - window.frame_width;
  window.top = design.client_top - window.title_height;
  window.width = design.client_width + 2 * window.frame_width;
  window.height = design.client_height + window.title_height + window.frame_width;
  window.client_height = design.client_height;
  captions.push_back(design.caption);
  window.later_captions = design.later_captions;
  window.watched_folder = design.watched_folder;
  return std::make_unique<FakeWindow>(*this);
}

// A null or unknown file reads as empty text, leaving the answer and any default to
// AnswerProfileRead.
uint32_t FakeHost::GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                            char* buffer, uint32_t size, const char* file) {
  const auto found = file != nullptr ? profile_files.find(file) : profile_files.end();
  const std::string_view bytes =
      found != profile_files.end() ? std::string_view(found->second) : std::string_view();
  return AnswerProfileRead(bytes, section, key, deflt, buffer, size);
}

int32_t FakeHost::WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                             const char* file) {
  // A null section or a null or empty file name changes nothing and returns 0. Otherwise a missing
  // file starts empty and is rewritten by EditProfile.
  if (section == nullptr || file == nullptr || *file == '\0') return 0;
  std::string& bytes = profile_files[file];
  bytes = EditProfile(bytes, section, key, text);
  return 1;
}

// Returns nullopt for a null or unknown file; an existing but empty file gives "".
std::optional<std::string> FakeHost::ReadProfileFile(const char* file) {
  const auto found = file != nullptr ? profile_files.find(file) : profile_files.end();
  if (found == profile_files.end()) return std::nullopt;
  return found->second;
}

}  // namespace kelvane
