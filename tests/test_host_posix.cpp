// The POSIX host against the real system: files, listing, clock, processes and the event wait,
// each in a fresh temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_posix.h"
#include "host/run_time_error.h"
#include "tests/host_contract.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A desktop without windows whose event descriptor is a pipe that the test can write to.
class PipeDesktop final : public PosixDesktop {
 public:
  // Creates the pipe as close-on-exec, so no started command inherits it (the descriptor test
  // expects only "0 1 2"), and as non-blocking, so that Pump can drain it without stalling. The
  // counter belongs to whoever builds the desktop and must outlive it.
  explicit PipeDesktop(std::atomic<int>* events_handled) : events_handled_(events_handled) {
    // The failure is only recorded and construction goes on, so the test that uses this desktop
    // reports it instead of the process aborting.
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe2 failed";
  }
  ~PipeDesktop() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int WriteEnd() const { return fds_[1]; }
  // The host waits on the read end. A byte written to WriteEnd makes it readable, which is how the
  // desktop-event test stands in for a real window event.
  int EventDescriptor() override { return fds_[0]; }
  // Reads one byte at a time until read stops returning 1; on the empty non-blocking pipe that is
  // -1 with EAGAIN. Each written byte therefore counts as one handled event, so writing "e" once
  // gives a count of 1.
  void Pump() override {
    char byte;
    while (read(fds_[0], &byte, 1) == 1) ++*events_handled_;
  }
  // The desktop shows nothing: message boxes are dropped and CreateWindow yields no window.
  void MessageBox(const std::string&, const std::string&, MessageStyle) override {}
  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign&, std::function<void()>) override {
    return nullptr;
  }

 private:
  // Starts at -1 so that the descriptors are marked as not yet open before pipe2 fills them.
  int fds_[2] = {-1, -1};
  std::atomic<int>* events_handled_;
};

// One record of kelvane_recorder: each key with its values in order.
using Record = std::map<std::string, std::vector<std::string>>;

// A backslash is dropped and the character after it is kept literally, except that "\n" becomes a
// newline; a lone backslash at the very end is kept. For example, it\'s gives it's.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits each line at its first space into key and value. "record" starts a fresh record, "end"
// stores it, and any other key appends to that key's vector, so repeated arg lines keep their
// order. A record whose "end" is not yet written is not returned, so a recorder still writing is
// not counted.
std::vector<Record> ParseRecords(const std::string& text) {
  std::vector<Record> records;
  std::istringstream lines(text);
  std::string line;
  Record record;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    // A line without a space is a bare key with an empty value, as "record" and "end" are.
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "record") {
      record.clear();
    } else if (key == "end") {
      records.push_back(record);
    } else {
      // Arguments are written inside brackets so that empty ones and ones with spaces at their
      // edges survive: "[a b]" gives "a b" and "[]" gives "".
      if (key == "arg") value = value.substr(1, value.size() - 2);  // the brackets
      record[key].push_back(Unescaped(value));
    }
  }
  return records;
}

// Reads in binary mode. A path that can't be opened yields an empty string, which
// is_zombie_of_ours reads as a process that is gone.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is flushed and closed at the end of this statement, so the file is complete
// before the caller's next line runs.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The directory iterator holds one descriptor of its own while counting. It does so in both the
// before and the after count, so the comparison in LeavesNoDescriptorOpen is not skewed.
int OpenDescriptorCount() {
  int count = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) {
    ++count;
  }
  return count;
}

// Uses the steady clock, so a change of the wall clock can't distort a timing. The result is
// truncated to whole milliseconds.
template <typename Action>
milliseconds Timed(Action action) {
  const auto start = Clock::now();
  action();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// The error number that an action raises, or 0 when it raises none.
int32_t ErrorOf(const std::function<void()>& action) {
  // Only RunTimeError is caught. Any other exception escapes and fails the test, and 0 means that
  // nothing was raised.
  try {
    action();
  } catch (const RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

// Each test gets its own temporary folder as the current place, a host built over the pipe
// desktop, and KELVANE_RECORD pointing at record.log inside that folder, so the records of started
// recorders land where AwaitRecords reads them.
class PosixHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so after the call the pattern holds the created
    // folder's path.
    std::string pattern = (fs::temp_directory_path() / "kelvane-host-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Canonical form resolves any symlink in the temporary path, so comparisons with
    // fs::current_path and with the recorder's reported cwd match character for character.
    folder_ = fs::canonical(pattern).string();
    auto desktop = std::make_unique<PipeDesktop>(&events_handled_);
    // A raw pointer is kept so that tests can write to the pipe. The host owns the desktop, so
    // this pointer is valid only while host_ lives.
    desktop_ = desktop.get();
    host_ = MakePosixHost(std::move(desktop));
    host_->SetCurrentPlace(folder_);
    record_ = folder_ + "/record.log";
    setenv("KELVANE_RECORD", record_.c_str(), 1);
  }

  // The host is released first. The chdir leaves the folder, because SetCurrentPlace moves the
  // process's real working directory (the check against fs::current_path shows this). Removal
  // errors are ignored.
  void TearDown() override {
    host_.reset();
    static_cast<void>(chdir("/"));
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::vector<std::string> ListAll() {
    std::vector<std::string> names;
    auto listing = host_->ListCurrentDirectory();
    while (auto name = listing->Next()) names.push_back(*name);
    return names;
  }

  // Waits a bounded time for the recorder to have written `count` records.
  std::vector<Record> AwaitRecords(size_t count) {
    // Polls every 5 ms for at most five seconds; a record that is only partly written does not
    // count.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::vector<Record> records;
    while (Clock::now() < deadline) {
      records = ParseRecords(ReadWholeFile(record_));
      // Uses >= so that an extra record also ends the loop, and the EXPECT_EQ below then reports
      // the mismatch.
      if (records.size() >= count) break;
      std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(records.size(), count) << "records written by started commands";
    return records;
  }

  std::string folder_;
  std::string record_;
  std::atomic<int> events_handled_{0};
  PipeDesktop* desktop_ = nullptr;
  std::unique_ptr<Host> host_;
};

TEST_F(PosixHostTest, ProgramFacts) {
  // The recorder is built beside this test, so its folder is the test's own.
  EXPECT_EQ(host_->ProgramFolder(), fs::path(KELVANE_RECORDER).parent_path().string());
  // There is no trailing slash, so a name joins onto the folder with a single PathSeparator.
  EXPECT_NE(host_->ProgramFolder().back(), '/');
  // The base name is that of the running test executable, not of the real program.
  EXPECT_EQ(host_->ProgramBaseName(), "test_host_posix");
  EXPECT_EQ(host_->Title(), "Kelvane");
  EXPECT_EQ(host_->PathSeparator(), '/');
}

// After the place changes, bare names resolve inside the new place. A missing path and a plain
// file both raise kPathNotFound.
TEST_F(PosixHostTest, CurrentPlaceResolvesBareNamesOrRaises) {
  fs::create_directory(Path("sub"));
  WriteFile(Path("sub/inside"), "x");
  WriteFile(Path("file"), "x");
  host_->SetCurrentPlace(Path("sub"));
  EXPECT_EQ(ErrorOf([&] { host_->FileModified("inside"); }), 0);
  EXPECT_EQ(ErrorOf([&] { host_->SetCurrentPlace(Path("missing")); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->SetCurrentPlace(Path("file")); }), kPathNotFound);
  // The place is checked against the process's real working directory.
  EXPECT_EQ(fs::current_path(), Path("sub")) << "a failed change leaves the place as it was";
}

// Only regular files and links to them are listed. Hidden names, folders, links to folders,
// dangling links and FIFOs are all left out.
TEST_F(PosixHostTest, ListsNormalFilesInTheFolderOwnOrder) {
  for (const char* name : {"b.sav", "a.sav", "Zed", "c d.sav"}) WriteFile(Path(name), "x");
  WriteFile(Path(".hidden"), "x");
  fs::create_directory(Path("folder.sav"));
  fs::create_directory(Path(".git"));
  fs::create_symlink(Path("a.sav"), Path("link.sav"));
  fs::create_symlink(Path("folder.sav"), Path("link-to-folder"));
  fs::create_symlink(Path("gone"), Path("dangling"));
  ASSERT_EQ(mkfifo(Path("pipe.sav").c_str(), 0644), 0);

  // The folder's own order is the order in which the system reads its entries.
  std::vector<std::string> expected;
  // The expected order comes from directory_iterator, which returns entries as the filesystem
  // stores them, so the test needs no sorting.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name == "b.sav" || name == "a.sav" || name == "Zed" || name == "c d.sav" ||
        name == "link.sav") {
      expected.push_back(name);
    }
  }
  // Five names: b.sav, a.sav, Zed, "c d.sav" and link.sav. This guards the filter above against
  // missing one of them.
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(ListAll(), expected);
}

// A listing taken before the place changes goes on reading its own folder, and once it is
// exhausted Next keeps returning nullopt.
TEST_F(PosixHostTest, ListingKeepsItsFolderAndAnUnreadableFolderListsNothing) {
  WriteFile(Path("one"), "x");
  fs::create_directory(Path("other"));
  auto listing = host_->ListCurrentDirectory();
  host_->SetCurrentPlace(Path("other"));
  EXPECT_EQ(listing->Next(), "one");
  EXPECT_EQ(listing->Next(), std::nullopt);
  EXPECT_EQ(listing->Next(), std::nullopt);

  // A current directory that has been removed can't be read.
  fs::remove(Path("other"));
  // The outer check asserts that no RunTimeError escapes; the inner one asserts that the removed
  // folder lists no names.
  EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(ListAll().empty()); }), 0);
}

// Times are truncated to whole seconds: 1000000000.999999999 reads as 1000000000. The cases also
// cover the epoch, a day before it, and 4102444800, which needs a 64-bit time.
TEST_F(PosixHostTest, FileTimesAreWholeUtcSecondsOfNormalFiles) {
  WriteFile(Path("save"), "x");
  const struct {
    int64_t seconds;
    long nanoseconds;
  } times[] = {{1000000000, 999999999}, {0, 0}, {-86400, 0}, {4102444800, 500000000}};
  for (const auto& t : times) {
    // Sets the access and modification times alike; with flags 0, utimensat follows symlinks.
    const timespec both[2] = {{static_cast<time_t>(t.seconds), t.nanoseconds},
                              {static_cast<time_t>(t.seconds), t.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("save").c_str(), both, 0), 0);
    EXPECT_EQ(host_->FileModified("save").Seconds(), t.seconds);
  }
  // The link reports its target's time, last set in the loop to 4102444800.
  fs::create_symlink(Path("save"), Path("link"));
  EXPECT_EQ(host_->FileModified("link").Seconds(), 4102444800);

  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  // A missing name, a folder, a FIFO, a path through a file and the empty name all raise the same
  // kFileNotFound.
  for (const char* name : {"missing", "folder", "pipe", "save/x", ""}) {
    EXPECT_EQ(ErrorOf([&] { host_->FileModified(name); }), kFileNotFound) << name;
  }
}

// Now agrees with time() within one second and is never earlier than the time of a file written
// just before it. So a freshly written save never appears to come from the future.
TEST_F(PosixHostTest, ClockIsOnTheScaleOfFileTimes) {
  EXPECT_LE(std::abs(host_->Now().Seconds() - static_cast<int64_t>(time(nullptr))), 1);
  // A file written just now is never later than the clock read right after.
  for (int i = 0; i < 50; ++i) {
    const std::string name = "fresh" + std::to_string(i);
    WriteFile(Path(name), "x");
    const DateTime written = host_->FileModified(name);
    EXPECT_GE(host_->Now(), written);
  }
}

// Positions are one-based: position p reads bytes p-1 and p as a signed little-endian word.
// Position 1 gives 0x012C = 300. Position 28 reads byte 27 (0x00) and byte 28 (0x78), giving
// 0x7800 = 30720.
TEST_F(PosixHostTest, ReadsSignedLittleEndianWordsAtBytePositions) {
  std::string bytes(700, '\0');
  bytes[0] = 0x2C, bytes[1] = 0x01;          // 300 at position 1
  bytes[10] = 0x30, bytes[11] = 0x00;        // 48 at position 11
  bytes[28] = 0x78, bytes[29] = 0x00;        // 120 at position 29
  // 0xFFFF reads as -1 and 0x8000 as -32768, so the sign carries into the 32-bit result.
  bytes[668] = '\xFF', bytes[669] = '\xFF';  // -1 at position 669
  bytes[698] = 0x00, bytes[699] = '\x80';    // -32768 at position 699
  WriteFile(Path("save"), bytes);
  auto file = host_->OpenBinary("save");
  const struct {
    int64_t position;
    int32_t value;
  } words[] = {{1, 300}, {11, 48}, {29, 120}, {669, -1}, {699, -32768}, {28, 0x7800}};
  for (const auto& w : words) EXPECT_EQ(file->ReadInt16(w.position), w.value) << w.position;
  // The word must lie wholly in the file.
  for (int64_t position : {int64_t{700}, int64_t{701}, int64_t{100000}, int64_t{1} << 40}) {
    // Position 700 needs byte 700, one past the last byte of the 700-byte file. Far larger
    // positions raise the same error.
    EXPECT_EQ(ErrorOf([&] { file->ReadInt16(position); }), kInputPastEndOfFile) << position;
  }
  // Each read sees the file as it is now, as the game rewrites it in place.
  std::fstream(Path("save"), std::ios::in | std::ios::out | std::ios::binary).write("\x05\x00", 2);
  // The bytes were rewritten through a separate stream, yet the file already open reads the new
  // value 5, so each read looks at the file on disk.
  EXPECT_EQ(file->ReadInt16(1), 5);
}

// A missing name, a path through a file and the empty name raise kFileNotFound. A folder and a
// FIFO raise kPathFileAccessError, and the FIFO must not block waiting for a writer.
TEST_F(PosixHostTest, OpenFailuresRaiseTheRunTimeErrors) {
  WriteFile(Path("file"), "ab");
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  // Opens and then reads position 1, so an error from either step is caught. "ab" holds exactly
  // that one word.
  auto read_word = [&](const std::string& name) {
    return ErrorOf([&] { host_->OpenBinary(name)->ReadInt16(1); });
  };
  EXPECT_EQ(read_word("file"), 0);
  EXPECT_EQ(read_word("missing"), kFileNotFound);
  EXPECT_EQ(read_word("file/x"), kFileNotFound);
  EXPECT_EQ(read_word(""), kFileNotFound);
  EXPECT_EQ(read_word("folder"), kPathFileAccessError);
  EXPECT_EQ(read_word("pipe"), kPathFileAccessError) << "and without hanging on the pipe";
}

TEST_F(PosixHostTest, UnreadableFileRaisesAccessError) {
  // Root bypasses permission bits, so the chmod 0 below would not make the file unreadable.
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions say";
  WriteFile(Path("locked"), "abcd");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0), 0);
  // The error must come from opening, before any read.
  EXPECT_EQ(ErrorOf([&] { host_->OpenBinary("locked"); }), kPathFileAccessError);
}

// Each operation is repeated 200 times, including failing ones and a listing dropped after one
// Next, so a leak of even one descriptor per round would show up in the count.
TEST_F(PosixHostTest, LeavesNoDescriptorOpen) {
  WriteFile(Path("save"), std::string(30, 'x'));
  WriteFile(Path("other"), "x");
  const int before = OpenDescriptorCount();
  for (int i = 0; i < 200; ++i) {
    auto file = host_->OpenBinary("save");
    // In the 30-byte file, position 29 reads bytes 28 and 29, the last full word; position 30
    // would need byte 30, which is past the end.
    file->ReadInt16(29);
    EXPECT_EQ(ErrorOf([&] { file->ReadInt16(30); }), kInputPastEndOfFile);
    EXPECT_EQ(ErrorOf([&] { host_->OpenBinary("missing"); }), kFileNotFound);
    auto listing = host_->ListCurrentDirectory();
    listing->Next();  // dropped half-way
    ListAll();
    host_->FileModified("save");
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// --- Starting commands ---

std::string Recorder() { return std::string("'") + KELVANE_RECORDER + "'"; }

// The command is split into words with quotes and backslashes but no expansion. So "$(echo hi)"
// gives the two words "$(echo" and "hi)", while ";" and "x*" stay literal even though x1 exists.
// "" gives an empty argument, \$ and \' escape their characters, and Recorder quotes its own path.
TEST_F(PosixHostTest, StartedCommandGetsItsArgumentsLiterally) {
  WriteFile(Path("x1"), "");  // something for a shell to expand "x*" to
  host_->StartProcess(Recorder() +
                      R"( "a b" 'c  d' $(echo hi) ; x* "" \$HOME it\'s "\"q\"" 'ab_auto.sav')");
  auto records = AwaitRecords(1);
  ASSERT_EQ(records.size(), 1u);
  const std::vector<std::string> expected = {"a b", "c  d",  "$(echo", "hi)",   ";",          "x*",
                                             "",    "$HOME", "it's",   "\"q\"", "ab_auto.sav"};
  EXPECT_EQ(records[0]["arg"], expected);
}

// The child runs in the current place. Its parent is this process, it has its own session and
// /dev/null as input, it holds only descriptors 0 to 2, SIGCHLD is left at its default and no
// signal is blocked, although SIGUSR1 was blocked here when it started.
TEST_F(PosixHostTest, StartedCommandRunsDetachedInTheCurrentDirectory) {
  fs::create_directory(Path("place"));
  host_->SetCurrentPlace(Path("place"));
  // Descriptors and a signal mask that a careless start would hand down.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &old_mask);
  // Set only around this one start, so only this recorder sees it; the recorder reports the
  // outcome as its waitchild record.
  setenv("KELVANE_RECORDER_WAITCHILD", "1", 1);
  host_->StartProcess(Recorder());
  unsetenv("KELVANE_RECORDER_WAITCHILD");
  // The mask is restored and the descriptor closed only after the start, so the child was created
  // while both were in force.
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  close(leaked);

  auto records = AwaitRecords(1);
  ASSERT_EQ(records.size(), 1u);
  Record& child = records[0];
  EXPECT_EQ(child["cwd"], std::vector<std::string>{Path("place")});
  EXPECT_EQ(child["ppid"], std::vector<std::string>{std::to_string(getpid())})
      << "started directly, with no shell or second fork in between";
  EXPECT_EQ(child["sid"], child["pid"]) << "in a session of its own";
  EXPECT_EQ(child["stdin"], std::vector<std::string>{"/dev/null"});
  EXPECT_EQ(child["fds"], std::vector<std::string>{"0 1 2"});
  EXPECT_EQ(child["sigchld"], std::vector<std::string>{"default"});
  EXPECT_EQ(child["blocked"], std::vector<std::string>{""});
  EXPECT_EQ(child["waitchild"], std::vector<std::string>{"ok"});
}

// The start must return within 500 ms although the sleeper runs for three seconds. Five quick
// starts follow, and six records are awaited in all.
TEST_F(PosixHostTest, StartNeverWaitsAndLeavesNoZombies) {
  setenv("KELVANE_RECORDER_SLEEP", "3", 1);
  EXPECT_LT(Timed([&] { host_->StartProcess(Recorder() + " sleeper"); }), milliseconds(500));
  unsetenv("KELVANE_RECORDER_SLEEP");
  for (int i = 0; i < 5; ++i) host_->StartProcess(Recorder() + " quick");
  auto records = AwaitRecords(6);

  // The quick ones end at once; none may stay behind as a zombie of ours.
  std::vector<pid_t> quick;
  pid_t sleeper = 0;
  for (auto& r : records) {
    const pid_t pid = std::stoi(r["pid"].at(0));
    if (r["arg"].at(0) == "sleeper") {
      sleeper = pid;
    } else {
      quick.push_back(pid);
    }
  }
  // Reads the fields after the last ')' of the stat line, because the process name may itself hold
  // spaces or parentheses. The state comes first and then the parent pid; a 'Z' whose parent is
  // this process is a zombie that nobody reaped.
  auto is_zombie_of_ours = [](pid_t pid) {
    std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;  // gone: reaped
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return state == 'Z' && parent == getpid();
  };
  // One two-second deadline is shared by all the quick pids, not one per pid.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  for (pid_t pid : quick) {
    while (is_zombie_of_ours(pid) && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_FALSE(is_zombie_of_ours(pid)) << pid;
  }
  // Ends the sleeper so that it does not outlive the test by its three seconds.
  if (sleeper > 0) kill(sleeper, SIGTERM);
}

// In "here", the symlink rec is found in the current place while PATH leads nowhere. In "plain",
// the kelvane_recorder file is not executable, so the one found through PATH starts instead.
TEST_F(PosixHostTest, BareProgramIsLookedForInTheCurrentDirectoryThenThePath) {
  // Saved and restored because setenv changes PATH for the whole test process.
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  const std::string recorder_folder = fs::path(KELVANE_RECORDER).parent_path().string();
  fs::create_directory(Path("here"));
  fs::create_directory(Path("plain"));
  fs::create_symlink(KELVANE_RECORDER, Path("here/rec"));
  WriteFile(Path("plain/kelvane_recorder"), "not a program");  // not executable
  const struct {
    const char* place;
    std::string path;
    const char* command;
  } cases[] = {
      {"here", "/nonexistent", "rec from-current-folder"},
      {"plain", recorder_folder, "kelvane_recorder from-path"},
  };
  for (const auto& c : cases) {
    host_->SetCurrentPlace(Path(c.place));
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(ErrorOf([&] { host_->StartProcess(c.command); }), 0) << c.command;
  }
  setenv("PATH", old_path.c_str(), 1);
  auto records = AwaitRecords(2);
  std::vector<std::string> arguments;
  for (auto& r : records) arguments.push_back(r["arg"].at(0));
  // Sorted because the two recorders may write their records in either order.
  std::sort(arguments.begin(), arguments.end());
  EXPECT_EQ(arguments, (std::vector<std::string>{"from-current-folder", "from-path"}));
}

TEST_F(PosixHostTest, CommandThatCannotStartRaisesFileNotFound) {
  fs::create_directory(Path("folder"));
  WriteFile(Path("text"), "not a program");
  for (const char* command : {"", "  \t ", "'unterminated", "kelvane_no_such_program x",
                              "./missing", "./folder", "./text", "''"}) {
    // Empty and blank commands, an unterminated quote, an unknown program, a missing path, a
    // folder, a non-executable file and an empty quoted name all raise kFileNotFound.
    EXPECT_EQ(ErrorOf([&] { host_->StartProcess(command); }), kFileNotFound) << command;
  }
}

// --- Waiting for events ---

// Runs `change` on another thread 50 ms from now and times one wait.
milliseconds WaitWhile(Host& host, const std::function<void()>& change) {
  // The change runs 50 ms after the thread starts, while this thread is blocked in the wait. A
  // wait ending just after 50 ms shows that the change woke it; one lasting about 200 ms shows it
  // did not. The join is needed because the thread holds `change` by reference.
  std::thread changer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    change();
  });
  const milliseconds waited = Timed([&] { host.PumpEventsAndWait(); });
  changer.join();
  return waited;
}

// One change makes several events (open, each write, close), and a wait ends at the first of
// them; waits until a wait runs to its end with nothing left over.
void Settle(Host& host) {
  // Up to ten waits. A wait that lasts 200 ms or more found nothing pending, so the next change
  // starts from a quiet folder.
  for (int i = 0; i < 10; ++i) {
    if (Timed([&] { host.PumpEventsAndWait(); }) >= milliseconds(200)) return;
  }
  ADD_FAILURE() << "the folder does not settle";
}

// The first wait returns within 30 ms. An idle second wait blocks for 200 to 320 ms, which bounds
// the fallback timeout.
TEST_F(PosixHostTest, FirstWaitReturnsAtOnceLaterOnesBlockUpToTheFallback) {
  EXPECT_LT(Timed([&] { host_->PumpEventsAndWait(); }), milliseconds(30));
  const milliseconds idle = Timed([&] { host_->PumpEventsAndWait(); });
  EXPECT_GE(idle, milliseconds(200)) << "waits rather than spins";
  EXPECT_LE(idle, milliseconds(320));
}

TEST_F(PosixHostTest, ChangesInTheCurrentDirectoryEndTheWait) {
  WriteFile(Path("ab_auto.sav"), "old");
  WriteFile(Path("elsewhere"), "x");
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"rewrite", [&] { WriteFile(Path("ab_auto.sav"), "new"); }},
      {"create", [&] { WriteFile(Path("cd_auto.sav"), "new"); }},
      {"rename over", [&] { fs::rename(Path("elsewhere"), Path("ab_auto.sav")); }},
      {"time set back",
       [&] {
         // Only the time changes, and to an earlier one, yet this must still end the wait.
         const timespec old[2] = {{1000, 0}, {1000, 0}};
         utimensat(AT_FDCWD, Path("ab_auto.sav").c_str(), old, 0);
       }},
      {"remove", [&] { fs::remove(Path("cd_auto.sav")); }},
  };
  host_->PumpEventsAndWait();  // sets the watch up
  for (const auto& c : changes) {
    const milliseconds waited = WaitWhile(*host_, c.change);
    // Waking before 45 ms would mean a stale event, not the change; under 100 ms means the change
    // itself ended the wait, not the fallback.
    EXPECT_GE(waited, milliseconds(45)) << c.what << ": woke before the change";
    EXPECT_LT(waited, milliseconds(100)) << c.what;
    Settle(*host_);
  }
}

// After the place changes, the next wait returns at once. Writes in the old folder then leave the
// wait to run to its fallback, while writes in the new folder end it within 100 ms.
TEST_F(PosixHostTest, WaitFollowsTheCurrentDirectory) {
  fs::create_directory(Path("next"));
  host_->PumpEventsAndWait();
  host_->SetCurrentPlace(Path("next"));
  EXPECT_LT(Timed([&] { host_->PumpEventsAndWait(); }), milliseconds(30))
      << "a new place is looked at again at once";
  EXPECT_GE(WaitWhile(*host_, [&] { WriteFile(Path("old_place"), "x"); }), milliseconds(200));
  EXPECT_LT(WaitWhile(*host_, [&] { WriteFile(Path("next/new_place"), "x"); }), milliseconds(100));
}

TEST_F(PosixHostTest, DesktopEventsEndTheWaitAndAreHandled) {
  host_->PumpEventsAndWait();
  const milliseconds waited =
      WaitWhile(*host_, [&] { EXPECT_EQ(write(desktop_->WriteEnd(), "e", 1), 1); });
  EXPECT_GE(waited, milliseconds(45));
  EXPECT_LT(waited, milliseconds(100));
  // Exactly one byte was written, so Pump must have handled exactly one event.
  EXPECT_EQ(events_handled_, 1);
}

// --- The contract that the fake host shares ---

class NativeWorld final : public HostWorld {
 public:
  // Puts the real host over a fresh temporary folder for the shared contract tests. Unlike the
  // fixture, it neither canonicalizes the path nor sets KELVANE_RECORD.
  NativeWorld() {
    std::string pattern = (fs::temp_directory_path() / "kelvane-contract-XXXXXX").string();
    // The failure is recorded rather than fatal, so the contract tests go on to report their own
    // failures.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    folder_ = pattern;
    host_ = MakePosixHost(std::make_unique<PipeDesktop>(&events_handled_));
    host_->SetCurrentPlace(folder_);
  }
  ~NativeWorld() override {
    host_.reset();
    static_cast<void>(chdir("/"));
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Host& GetHost() override { return *host_; }
  // Both times are set to the given whole seconds with zero nanoseconds.
  void AddFile(const std::string& name, const std::string& bytes, int64_t seconds) override {
    WriteFile(folder_ + "/" + name, bytes);
    const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, (folder_ + "/" + name).c_str(), times, 0), 0);
  }
  void AddFolder(const std::string& name) override { fs::create_directory(folder_ + "/" + name); }
  // On POSIX a leading dot hides a file; the name as actually stored is returned.
  std::string AddHiddenFile(const std::string& name) override {
    WriteFile(folder_ + "/." + name, "x");
    return "." + name;
  }

 private:
  std::string folder_;
  std::atomic<int> events_handled_{0};
  std::unique_ptr<Host> host_;
};

// Passed to the parameterized suite, so each contract test gets a fresh world.
std::unique_ptr<HostWorld> MakeNativeWorld() { return std::make_unique<NativeWorld>(); }

// The name generator labels every instance "Posix" in the test names.
INSTANTIATE_TEST_SUITE_P(Native, HostContract, testing::Values(&MakeNativeWorld),
                         [](const auto&) { return std::string("Posix"); });

}  // namespace
}  // namespace kelvane
