// The Linux build's own guard of a game folder, a name on the machine, taken first by a program
// of another user: told as what it is, never as a Kelvane of this user's.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "tests/posix/posix_host_fixture.h"

namespace kelvane {
namespace {

constexpr uid_t kNobody = 65534;

// The name that the guard of a folder takes, as anyone on the machine can work it out: from the
// folder's device and inode, in the abstract namespace.
sockaddr_un GuardAddress(const std::string& folder, socklen_t* length) {
  struct stat status = {};
  EXPECT_EQ(stat(folder.c_str(), &status), 0);
  const auto hex = [](uint64_t number) {
    char digits[16];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, number, 16).ptr);
  };
  const std::string name = "kelvane-monitor-" + hex(status.st_dev) + "-" + hex(status.st_ino);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  name.copy(address.sun_path + 1, name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// A program of the user nobody, in a child process, that does what it is given and then
// stays until it is dropped; -1 as its process when it could not start so.
class OtherUsersProgram {
 public:
  explicit OtherUsersProgram(const std::function<bool()>& act) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(stay_) != 0) return;
    process_ = fork();
    if (process_ == 0) {
      close(ready[0]);
      close(stay_[1]);
      const bool became = setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 &&
                          setuid(kNobody) == 0 && geteuid() == kNobody;
      const char done = became && act() ? 'y' : 'n';
      static_cast<void>(write(ready[1], &done, 1));
      char end;
      static_cast<void>(read(stay_[0], &end, 1));  // until the test drops this
      _exit(0);
    }
    close(ready[1]);
    close(stay_[0]);
    char done = 'n';
    if (read(ready[0], &done, 1) != 1 || done != 'y') {
      ADD_FAILURE() << "the other user's program could not do its part";
    }
    close(ready[0]);
  }
  ~OtherUsersProgram() {
    close(stay_[1]);
    if (process_ > 0) waitpid(process_, nullptr, 0);
  }
  OtherUsersProgram(const OtherUsersProgram&) = delete;
  OtherUsersProgram& operator=(const OtherUsersProgram&) = delete;

  pid_t Process() const { return process_; }

 private:
  pid_t process_ = -1;
  int stay_[2] = {-1, -1};
};

TEST_F(PosixHostTest, AGuardTakenByAnotherUsersProgramIsNoKelvaneAndTheLockFileDecides) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's program needs root to become that user";
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  enum class Taker { kListens, kBindsOnly, kKelvane };
  const struct {
    const char* what;
    Taker taker;
    bool lock_file_usable;
    // What this user's start is told: who holds the folder (the taker's process, or none),
    // what keeps a second start out, and who took the guard ("" for nobody).
    bool held;
    MonitorGuard guard;
    std::string taken;
  } cases[] = {
      {"a program that listens on the name", Taker::kListens, true, false, MonitorGuard::kLockFile,
       "process of nobody"},
      {"a program that binds the name and no more", Taker::kBindsOnly, true, false,
       MonitorGuard::kLockFile, "unknown"},
      {"a program that listens, and no lock file", Taker::kListens, false, false,
       MonitorGuard::kNone, "process of nobody"},
      // Another user's Kelvane, which holds the lock file too: still kept out by that.
      {"another user's Kelvane", Taker::kKelvane, true, true, MonitorGuard::kLockFile, "unknown"},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string game = Path("game" + std::to_string(++number));
    fs::create_directory(game);
    ASSERT_EQ(chown(game.c_str(), kNobody, kNobody), 0);
    if (!c.lock_file_usable) fs::create_directory(game + "/.kelvane.lock");
    socklen_t length = 0;
    const sockaddr_un address = GuardAddress(game, &length);
    const auto* place = reinterpret_cast<const sockaddr*>(&address);
    std::unique_ptr<Host> others_kelvane;
    OtherUsersProgram other([&] {
      if (c.taker == Taker::kKelvane) {
        others_kelvane = MakePosixHost(std::make_unique<PipeDesktop>(&events_handled_));
        others_kelvane->files.SetCurrentPlace(game);
        const MonitorLockResult taken = others_kelvane->monitor_lock.LockFolderForMonitor();
        return !taken.holder && taken.guard == MonitorGuard::kLockFile;
      }
      const int name = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      return bind(name, place, length) == 0 &&
             (c.taker == Taker::kBindsOnly || listen(name, 8) == 0);
    });
    ASSERT_GT(other.Process(), 0) << c.what;

    auto mine = MakePosixHost(std::make_unique<PipeDesktop>(&events_handled_));
    mine->files.SetCurrentPlace(game);
    const MonitorLockResult result = mine->monitor_lock.LockFolderForMonitor();
    EXPECT_EQ(result.holder.has_value(), c.held) << c.what;
    if (result.holder) {
      EXPECT_EQ(result.holder->build, "Linux") << c.what;
      EXPECT_EQ(result.holder->process_id, other.Process()) << c.what;
    } else {
      EXPECT_EQ(result.guard, c.guard) << c.what;
      ASSERT_TRUE(result.guard_taken.has_value()) << c.what;
      if (c.taken == "process of nobody") {
        EXPECT_EQ(result.guard_taken->process_id, other.Process()) << c.what;
        EXPECT_EQ(result.guard_taken->user, "nobody") << c.what;
      } else {
        EXPECT_EQ(result.guard_taken->process_id, 0) << c.what;
        EXPECT_EQ(result.guard_taken->user, "") << c.what;
      }
    }
    // With the lock file this start took, a second start of this user's is kept out by it.
    if (!result.holder && c.lock_file_usable) {
      auto second = MakePosixHost(std::make_unique<PipeDesktop>(&events_handled_));
      second->files.SetCurrentPlace(game);
      const MonitorLockResult refused = second->monitor_lock.LockFolderForMonitor();
      ASSERT_TRUE(refused.holder.has_value()) << c.what;
      EXPECT_EQ(refused.holder->process_id, getpid()) << c.what;
    }
  }
}

}  // namespace
}  // namespace kelvane
