// What the POSIX host tests share: a temporary folder with a host in it, a desktop whose events
// the test makes, and the reading of kelvane_recorder's records.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/posix/host_posix.h"
#include "host/runtime/run_time_error.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace kelvane {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// A desktop without windows whose event descriptor is a pipe that the test can write to.
class PipeDesktop final : public PosixDesktop {
 public:
  // The read end is non-blocking so that Pump's loop stops once the pipe is empty, and both ends
  // close on exec so that started commands don't inherit them; if pipe2 fails, both descriptors
  // stay -1 and the test is marked failed.
  explicit PipeDesktop(std::atomic<int>* events_handled) : events_handled_(events_handled) {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe2 failed";
  }
  ~PipeDesktop() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int WriteEnd() const { return fds_[1]; }
  int EventDescriptor() override { return fds_[0]; }
  // Each byte written to WriteEnd counts as one handled event; the loop reads until the
  // non-blocking read finds nothing left.
  void Pump() override {
    char byte;
    while (read(fds_[0], &byte, 1) == 1) ++*events_handled_;
  }
  void MessageBox(const std::string&, const std::string&, MessageStyle) override {}
  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign&, std::function<void()>) override {
    return nullptr;
  }

 private:
  int fds_[2] = {-1, -1};
  std::atomic<int>* events_handled_;
};

// One record of kelvane_recorder: each key with its values in order.
using Record = std::map<std::string, std::vector<std::string>>;

// A backslash followed by 'n' becomes a newline, and any other escaped character stands for
// itself, so "a\\b" gives "a\b"; a lone trailing backslash is kept as it is.
inline std::string Unescaped(const std::string& text) {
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

// A "record" line starts a fresh record and "end" stores it, so lines after the last "end" are
// dropped. Any other line splits at its first space into key and value; a line with no space gets
// an empty value.
inline std::vector<Record> ParseRecords(const std::string& text) {
  std::vector<Record> records;
  std::istringstream lines(text);
  std::string line;
  Record record;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "record") {
      record.clear();
    } else if (key == "end") {
      records.push_back(record);
    } else {
      // For "arg [x y]" the value "[x y]" loses its first and last characters and becomes "x y".
      if (key == "arg") value = value.substr(1, value.size() - 2);  // the brackets
      record[key].push_back(Unescaped(value));
    }
  }
  return records;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The count includes the descriptor that the directory iterator itself holds open while listing,
// so it is only meaningful when compared with another count taken the same way.
inline int OpenDescriptorCount() {
  int count = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) {
    ++count;
  }
  return count;
}

template <typename Action>
milliseconds Timed(Action action) {
  const auto start = SteadyClock::now();
  action();
  return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
}

// The error number that an action raises, or 0 when it raises none.
inline int32_t ErrorOf(const std::function<void()>& action) {
  // Only RunTimeError is caught; any other exception goes on to the caller.
  try {
    action();
  } catch (const RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

class PosixHostTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.Path();
    // The raw pointer is taken before ownership moves into the host, which then keeps the desktop
    // alive.
    auto desktop = std::make_unique<PipeDesktop>(&events_handled_);
    desktop_ = desktop.get();
    host_ = MakePosixHost(std::move(desktop));
    host_->files.SetCurrentPlace(folder_);
    record_ = folder_ + "/record.log";
    // Commands started by the host inherit this variable, so the recorder writes into this test's
    // folder.
    setenv("KELVANE_RECORD", record_.c_str(), 1);
  }

  void TearDown() override {
    // The host goes first, while the desktop's counter and the folder still exist; chdir then
    // moves the process out of the folder before it is removed.
    host_.reset();
    static_cast<void>(chdir("/"));
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::vector<std::string> ListAll() {
    std::vector<std::string> names;
    auto listing = host_->files.ListCurrentDirectory();
    while (auto name = listing->Next()) names.push_back(*name);
    return names;
  }

  // Waits for the recorder to have written `count` records.
  std::vector<Record> AwaitRecords(size_t count) {
    std::vector<Record> records;
    // The whole file is reread and parsed on each poll. The wait's result is ignored, and the
    // EXPECT below reports both too few and too many records.
    WaitUntil([&] {
      records = ParseRecords(ReadWholeFile(record_));
      return records.size() >= count;
    });
    EXPECT_EQ(records.size(), count) << "records written by started commands";
    return records;
  }

  // Members are destroyed in reverse order, so host_ and the desktop it owns go before
  // events_handled_ and the temporary folder.
  TempFolder temp_{"host"};
  std::string folder_;
  std::string record_;
  std::atomic<int> events_handled_{0};
  PipeDesktop* desktop_ = nullptr;
  std::unique_ptr<Host> host_;
};

}  // namespace kelvane
