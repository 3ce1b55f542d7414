// A contender's game folder: what is started there, and the one wait for what it does.
#include "bench/game_run.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "bench/spawn.h"

namespace kelvane {

// folder_ and stamps_ are built from game_folder_ and logs_folder_, which works only because those
// two are declared before them.
GameRun::GameRun()
    : game_folder_("bench-game"),
      logs_folder_("bench-logs"),
      folder_(game_folder_.Path()),
      stamps_(logs_folder_.PathOf("stamps")) {
  // Nonblocking, so that ReadReads' loop ends once the queue is empty.
  reads_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // A read of a save is an IN_ACCESS and then an IN_CLOSE_NOWRITE; the driver itself never
  // opens one so. An open that reads nothing, as when a monitor asks whether a writer holds
  // the save, ends with IN_CLOSE_NOWRITE alone and is no read.
  if (reads_watch_ < 0 ||
      inotify_add_watch(reads_watch_, folder_.c_str(), IN_ACCESS | IN_CLOSE_NOWRITE) < 0) {
    throw std::runtime_error("can't watch the game folder");
  }
}

// The caption helpers are ended along with the programs started.
GameRun::~GameRun() {
  std::vector<pid_t> all = started_;
  all.insert(all.end(), helpers_.begin(), helpers_.end());
  EndGroups(all);
  if (reads_watch_ >= 0) close(reads_watch_);
}

void GameRun::CopyIn(const std::string& from, const std::string& name) const {
  std::filesystem::copy_file(from, folder_ + "/" + name,
                             std::filesystem::copy_options::overwrite_existing);
}

void GameRun::WriteFile(const std::string& name, const std::string& bytes,
                        int64_t modified_seconds) const {
  WriteWholeFile(folder_ + "/" + name, bytes, modified_seconds);
}

pid_t GameRun::Start(const std::vector<std::string>& argv, const std::vector<std::string>& set,
                     const std::vector<std::string>& unset) {
  const Pipe error = MakePipe();
  const pid_t pid = Spawn(argv, EnvironmentWith(set, unset), folder_, {.error = error.write});
  // The driver closes its copy of the write end so that the pipe reports a hangup once the child
  // ends; with it open Captions would never let the pipe go.
  close(error.write);
  captions_.Follow(error.read);
  started_.push_back(pid);
  return pid;
}

void GameRun::FollowCaptions(const std::vector<std::string>& argv) {
  const Pipe output = MakePipe();
  // Its pid goes to helpers_, not started_, so Started() leaves it out while the destructor still
  // ends it.
  helpers_.push_back(Spawn(argv, EnvironmentWith({}), folder_, {.output = output.write}));
  close(output.write);
  captions_.Follow(output.read);
}

void GameRun::StartSaveWriter(const std::vector<std::string>& argv,
                              const std::vector<std::string>& set) {
  const Pipe input = MakePipe();
  const Pipe output = MakePipe();
  started_.push_back(
      Spawn(argv, EnvironmentWith(set), folder_, {.input = input.read, .output = output.write}));
  // The child's ends are closed here: the driver writes requests into `input` and reads replies
  // from `output` through the SaveWriterLink.
  close(input.read);
  close(output.write);
  writer_ = std::make_unique<SaveWriterLink>(input.write, output.read);
  writer_->AwaitReady();
}

// done() is checked before each poll, and poll sleeps at most the time left, clamped at 0. The
// waits' order is fixed: stamps at 0, the reads watch at 1, captions from 2, which Captions::Read
// relies on. An interrupted poll just loops. With a timeout of 0, as Drain passes, one poll reads
// what has arrived and done() decides the result.
bool GameRun::WaitFor(const std::function<bool()>& done, int timeout_ms, bool stamps_only) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    std::vector<pollfd> waits{{stamps_.Watch(), POLLIN, 0}};
    if (!stamps_only) {
      waits.push_back(pollfd{reads_watch_, POLLIN, 0});
      captions_.AddWaits(waits);
    }
    // Even when the time is up, what has arrived is read once more.
    const int ready =
        poll(waits.data(), waits.size(), static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (waits[0].revents & POLLIN) stamps_.Read();
    if (!stamps_only) {
      if (waits[1].revents & POLLIN) ReadReads();
      captions_.Read(waits, 2);
    }
    if (left.count() <= 0) return done();
  }
}

void GameRun::Pause(int milliseconds) {
  // A condition that never holds makes WaitFor run to its timeout.
  WaitFor([] { return false; }, milliseconds);
}

// An IN_ACCESS marks a name, and the next IN_CLOSE_NOWRITE of that name counts one read; a close
// with no access before it erases nothing and counts nothing. So access, access, close gives one
// read. Events with no name concern the folder itself and are skipped.
void GameRun::ReadReads() {
  alignas(inotify_event) char buffer[16384];
  ssize_t length;
  while ((length = read(reads_watch_, buffer, sizeof buffer)) > 0) {
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      if (event->mask & IN_ACCESS) accessed_.insert(event->name);
      if ((event->mask & IN_CLOSE_NOWRITE) && accessed_.erase(event->name) > 0) {
        ++reads_[event->name];
      }
    }
  }
}

int GameRun::ReadsOf(const std::string& name) const {
  const auto it = reads_.find(name);
  return it == reads_.end() ? 0 : it->second;
}

int64_t GameRun::WriteSave(const std::string& name, int16_t turn, int64_t modified_seconds) {
  // Once StartSaveWriter has run, every save goes through the Windows writer; before, the driver
  // writes it itself.
  if (writer_) return writer_->Write(name, turn, modified_seconds);
  return kelvane::WriteSave(folder_ + "/" + name, turn, modified_seconds);
}

}  // namespace kelvane
