// A contender's game folder: starting it, writing saves, and reading what it does.
#include "bench/game_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/bench_save.h"

extern char** environ;

namespace kelvane {
namespace {

// Reads away what an inotify descriptor has queued.
void DrainEvents(int fd) {
  alignas(inotify_event) char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

// The quoted text of a line such as `_NET_WM_NAME(UTF8_STRING) = "Kelvane - ab_auto.sav"`,
// or the line itself when it quotes nothing.
std::string CaptionOf(const std::string& line) {
  const size_t open = line.find("= \"");
  if (open == std::string::npos || line.back() != '"') return line;
  return line.substr(open + 3, line.size() - open - 4);
}

bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace

int64_t RealTimeNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t CoarseSeconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now.tv_sec;
}

GameRun::GameRun()
    : game_folder_("bench-game"),
      logs_folder_("bench-logs"),
      folder_(game_folder_.Path()),
      logs_(logs_folder_.Path()) {
  reads_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stamps_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // A read of a save is an IN_ACCESS and then an IN_CLOSE_NOWRITE; the driver itself never
  // opens one so. An open that reads nothing, as when a monitor asks whether a writer holds
  // the save, ends with IN_CLOSE_NOWRITE alone and is no read.
  if (reads_watch_ < 0 || stamps_watch_ < 0 ||
      inotify_add_watch(reads_watch_, folder_.c_str(), IN_ACCESS | IN_CLOSE_NOWRITE) < 0 ||
      inotify_add_watch(stamps_watch_, logs_.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
    throw std::runtime_error("can't watch the game folder");
  }
  // The stamp file is there from the start, so that its changes are watched.
  const int fd = open(StampFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("can't make " + StampFile());
  close(fd);
}

GameRun::~GameRun() {
  Stop();
  for (auto& [fd, pending] : caption_pipes_) close(fd);
  if (writer_input_ >= 0) close(writer_input_);
  if (writer_output_ >= 0) close(writer_output_);
  if (reads_watch_ >= 0) close(reads_watch_);
  if (stamps_watch_ >= 0) close(stamps_watch_);
}

void GameRun::CopyIn(const std::string& from, const std::string& name) const {
  std::filesystem::copy_file(from, folder_ + "/" + name,
                             std::filesystem::copy_options::overwrite_existing);
}

void GameRun::WriteFile(const std::string& name, const std::string& bytes,
                        std::optional<int64_t> modified_seconds) const {
  const std::string path = folder_ + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("can't write " + path);
  }
  if (modified_seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*modified_seconds), 0}};
    if (futimens(fd, times) != 0) throw std::runtime_error("can't set the time of " + path);
  }
  close(fd);
}

pid_t GameRun::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int output_fd, int error_fd, int input_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (error_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<std::string> words = argv;
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  std::vector<std::string> texts = env;
  std::vector<char*> environment;
  for (std::string& text : texts) environment.push_back(text.data());
  environment.push_back(nullptr);

  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, arguments[0], &actions, &attributes, arguments.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("can't start " + argv[0] + ": " + strerror(error));
  return pid;
}

std::vector<std::string> GameRun::EnvironmentWith(const std::vector<std::string>& set,
                                                  const std::vector<std::string>& unset) const {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(set.begin(), set.end(), [&](const std::string& s) {
      return s.substr(0, s.find('=')) == name;
    });
    if (!replaced && std::find(unset.begin(), unset.end(), name) == unset.end()) {
      env.push_back(text);
    }
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

pid_t GameRun::Start(const std::vector<std::string>& argv, const std::vector<std::string>& set,
                     const std::vector<std::string>& unset) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t pid = Spawn(argv, EnvironmentWith(set, unset), -1, pipe_fds[1]);
  close(pipe_fds[1]);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  caption_pipes_.emplace_back(pipe_fds[0], std::string());
  started_.push_back(pid);
  return pid;
}

void GameRun::FollowCaptions(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  helpers_.push_back(Spawn(argv, env, pipe_fds[1], -1));
  close(pipe_fds[1]);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  caption_pipes_.emplace_back(pipe_fds[0], std::string());
}

bool GameRun::WaitFor(const std::function<bool()>& done, int timeout_ms, bool stamps_only) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    std::vector<pollfd> waits;
    waits.push_back(pollfd{stamps_watch_, POLLIN, 0});
    if (!stamps_only) {
      waits.push_back(pollfd{reads_watch_, POLLIN, 0});
      for (const auto& [fd, pending] : caption_pipes_) waits.push_back(pollfd{fd, POLLIN, 0});
    }
    // Even when the time is up, what has arrived is read once more.
    const int ready =
        poll(waits.data(), waits.size(), static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (waits[0].revents & POLLIN) {
      DrainEvents(stamps_watch_);
      ReadStamps();
    }
    if (!stamps_only) {
      if (waits[1].revents & POLLIN) ReadReads();
      // A pipe whose writer has ended is read to its end and then let go.
      for (size_t i = waits.size() - 1; i >= 2; --i) {
        auto& [fd, pending] = caption_pipes_[i - 2];
        if (waits[i].revents & POLLIN) ReadCaptions(fd, pending);
        if ((waits[i].revents & (POLLHUP | POLLERR)) && !(waits[i].revents & POLLIN)) {
          close(fd);
          caption_pipes_.erase(caption_pipes_.begin() + static_cast<ptrdiff_t>(i - 2));
        }
      }
    }
    if (left.count() <= 0) return done();
  }
}

void GameRun::Drain() {
  WaitFor([] { return false; }, 0);
}

void GameRun::ReadCaptions(int fd, std::string& pending) {
  char buffer[4096];
  ssize_t length;
  while ((length = read(fd, buffer, sizeof buffer)) > 0) {
    pending.append(buffer, static_cast<size_t>(length));
  }
  for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) captions_.push_back(CaptionOf(line));
  }
}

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

void GameRun::ReadStamps() {
  const int fd = open(StampFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[4096];
  ssize_t length;
  while ((length = pread(fd, buffer, sizeof buffer, stamp_offset_)) > 0) {
    stamp_pending_.append(buffer, static_cast<size_t>(length));
    stamp_offset_ += length;
  }
  close(fd);
  for (size_t end; (end = stamp_pending_.find('\n')) != std::string::npos;) {
    std::istringstream line(stamp_pending_.substr(0, end));
    stamp_pending_.erase(0, end + 1);
    Stamp stamp;
    line >> stamp.start_ns >> stamp.named_bytes;
    for (std::string word; line >> word;) stamp.arguments.push_back(word);
    stamps_.push_back(stamp);
  }
}

int GameRun::CountCaptions(const std::string& caption, size_t from) const {
  if (from >= captions_.size()) return 0;
  return static_cast<int>(
      std::count(captions_.begin() + static_cast<ptrdiff_t>(from), captions_.end(), caption));
}

int GameRun::ReadsOf(const std::string& name) const {
  const auto it = reads_.find(name);
  return it == reads_.end() ? 0 : it->second;
}

void GameRun::StartSaveWriter(const std::vector<std::string>& argv,
                              const std::vector<std::string>& set) {
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t pid = Spawn(argv, EnvironmentWith(set, {}), output[1], -1, input[0]);
  close(input[0]);
  close(output[1]);
  writer_input_ = input[1];
  writer_output_ = output[0];
  started_.push_back(pid);
  // Wine may make its prefix's services first.
  const std::string greeting = ReadWriterLine(120000);
  if (greeting != "ready") throw std::runtime_error("the save writer said: " + greeting);
}

std::string GameRun::ReadWriterLine(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (size_t newline; (newline = writer_pending_.find('\n')) == std::string::npos;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd wait{writer_output_, POLLIN, 0};
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) == 0) {
      throw std::runtime_error("the save writer did not answer");
    }
    char buffer[256];
    const ssize_t length = read(writer_output_, buffer, sizeof buffer);
    if (length == 0) throw std::runtime_error("the save writer ended");
    if (length > 0) writer_pending_.append(buffer, static_cast<size_t>(length));
  }
  const size_t newline = writer_pending_.find('\n');
  std::string line = writer_pending_.substr(0, newline);
  writer_pending_.erase(0, newline + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int64_t GameRun::WriteSave(const std::string& name, int16_t turn, int64_t modified_seconds) {
  if (writer_input_ >= 0) {
    const std::string request = "write " + name + " " + std::to_string(turn) + " " +
                                std::to_string(modified_seconds) + "\n";
    if (write(writer_input_, request.data(), request.size()) !=
        static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("can't ask the save writer");
    }
    const std::string answer = ReadWriterLine(10000);
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) {
      throw std::runtime_error("the save writer said: " + answer);
    }
    return std::stoll(answer);
  }
  const std::string path = folder_ + "/" + name;
  const std::string bytes = BenchSave(turn);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("can't write " + path);
  for (size_t offset = 0; offset < bytes.size(); offset += kWritePieceBytes) {
    const size_t piece = std::min(kWritePieceBytes, bytes.size() - offset);
    if (write(fd, bytes.data() + offset, piece) != static_cast<ssize_t>(piece)) {
      throw std::runtime_error("can't write " + path);
    }
    if (offset == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterFirstPieceMs));
    }
  }
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified_seconds), 0}};
  if (futimens(fd, times) != 0) throw std::runtime_error("can't set the time of " + path);
  close(fd);
  return RealTimeNs();
}

void GameRun::Stop() {
  std::vector<pid_t> all = started_;
  all.insert(all.end(), helpers_.begin(), helpers_.end());
  for (pid_t pid : all) kill(-pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (pid_t pid : all) {
    while (Alive(pid) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Alive(pid)) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  started_.clear();
  helpers_.clear();
}

}  // namespace kelvane
