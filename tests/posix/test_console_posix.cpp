// The POSIX console's log in standard error's place: begun anew with the one before kept, added
// to by a second writer, never opened through a link; and when standard error goes nowhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/posix/posix_host_fixture.h"

namespace kelvane {
namespace {

TEST_F(PosixHostTest, TheLogBeginsAnewKeepsTheOneBeforeAndTakesASecondWritersLines) {
  const std::string log = Path("kelvane-log.txt");
  const std::string previous = Path("kelvane-log-previous.txt");
  WriteFile(log, "the session before\n");
  WriteFile(previous, "the session before that\n");
  host_->console.LogErrorTo(log, previous);
  host_->console.WriteError("first\n");
  // A second start adds to the log of the one that runs.
  std::atomic<int> unused{0};
  const std::unique_ptr<Host> second = MakePosixHost(std::make_unique<PipeDesktop>(&unused));
  second->console.LogErrorTo(log, "");
  second->console.WriteError("second start\n");
  host_->console.WriteError("third\n");
  EXPECT_EQ(ReadWholeFile(log), "first\nsecond start\nthird\n");
  EXPECT_EQ(ReadWholeFile(previous), "the session before\n");
}

TEST_F(PosixHostTest, TheLogIsNeverOpenedThroughALink) {
  // A link that a scenario's archive could carry, to a file of the player's.
  WriteFile(Path("player's file"), "kept\n");
  ASSERT_EQ(symlink(Path("player's file").c_str(), Path("kelvane-log.txt").c_str()), 0);
  EXPECT_NE(ErrorOf([&] { host_->console.LogErrorTo(Path("kelvane-log.txt"), ""); }), 0);
  EXPECT_EQ(ReadWholeFile(Path("player's file")), "kept\n");
}

TEST_F(PosixHostTest, StandardErrorClosedOrOnTheNullDeviceHasNoPlace) {
  const struct {
    const char* target;  // what standard error is opened on; nothing: closed
    bool place;
  } cases[] = {{"/dev/null", false}, {nullptr, false}, {"file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target ? c.target : "closed");
    const std::string target = c.target && std::string(c.target) == "file" ? Path("err") : "";
    const pid_t child = fork();
    if (child == 0) {
      if (c.target == nullptr) {
        close(STDERR_FILENO);
      } else {
        const int fd = open(target.empty() ? c.target : target.c_str(), O_WRONLY | O_CREAT, 0644);
        dup2(fd, STDERR_FILENO);
      }
      _exit(host_->console.ErrorHasAPlace() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) == 1, c.place);
  }
}

}  // namespace
}  // namespace kelvane
