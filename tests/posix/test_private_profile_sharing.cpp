// The profile writer where files are shared: between processes that write at once, with other
// users (links planted in shared folders, files of another owner) and after a crash.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "host/private_profile/private_profile.h"
#include "tests/posix/profile_test_files.h"

namespace kelvane::profile_test {
namespace {

using namespace std::string_literals;

// An account that is neither the test's nor root's.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// The key names that a section of the file lists.
std::vector<std::string> KeysOf(const std::string& path, const char* section) {
  std::vector<char> buffer(1 << 20);
  const uint32_t count = GetPrivateProfileStringA(
      section, nullptr, "", buffer.data(), static_cast<uint32_t>(buffer.size()), path.c_str());
  std::vector<std::string> keys;
  for (size_t at = 0; at < count; at += keys.back().size() + 1) keys.emplace_back(&buffer[at]);
  return keys;
}

// The exit status of a child that ran body and exited with its result.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(ProfileSharing, TwoProcessesWritingAtOnceLoseNoUpdate) {
  TempFolder folder{"profile"};
  const std::string path = folder / "shared.ini";
  constexpr int kWriters = 2;
  constexpr int kKeysEach = 150;
  std::vector<pid_t> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int key = 0; key < kKeysEach; ++key) {
        // (Appended: GCC 12 at -O3 warns falsely, -Wrestrict, about a literal + string.)
        std::string name(1, 'w');
        name.append(std::to_string(writer)).append(1, 'k').append(std::to_string(key));
        if (WritePrivateProfileStringA("Keys", name.c_str(), "v", path.c_str()) != 1) _exit(1);
      }
      _exit(0);
    }
    writers.push_back(child);
  }
  for (pid_t writer : writers) {
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(status, 0);
  }
  const size_t survived = KeysOf(path, "Keys").size();
  std::cout << "keys surviving " << kWriters << " concurrent writers: " << survived << " of "
            << kWriters * kKeysEach << "\n";
  EXPECT_EQ(survived, static_cast<size_t>(kWriters * kKeysEach));
}

TEST(ProfileSharing, ATemporaryFileIsPrivateUntilWholeAndTheNextWriteRemovesAStaleOne) {
  TempFolder folder{"profile"};
  const std::string path = folder / "secret.ini";
  WriteBytes(path, "[S]\r\npassword=hunter2\r\n");
  chmod(path.c_str(), 0640);
  const mode_t old_mask = umask(022);
  // The writer dies while it writes the temporary file: past the size limit the kernel ends
  // it, and the file stays as it was at that moment.
  const int status = InChild([&] {
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    return WritePrivateProfileStringA("S", "big", std::string(100000, 'x').c_str(), path.c_str());
  });
  umask(old_mask);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    if (entry.path().extension() == ".tmp") left.push_back(entry.path());
  }
  ASSERT_EQ(left.size(), 1u);
  struct stat info;
  ASSERT_EQ(stat(left[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by others while the secrets were copied";

  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", path.c_str()), 1);
  EXPECT_FALSE(fs::exists(left[0])) << "the dead writer's file stays behind";
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(ProfileSharing, ALinkIsFollowedOnlyWhereTheKernelWouldFollowIt) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root to make";
  const struct {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool followed;
  } cases[] = {
      {"a shared sticky folder, another user's link", 01777, 0, kOtherUser, false},
      {"a shared sticky folder, the caller's link", 01777, 0, 0, true},
      {"a shared sticky folder, the folder owner's link", 01777, kOtherUser, kOtherUser, true},
      {"a folder that is not sticky", 0777, 0, kOtherUser, true},
  };
  for (const auto& c : cases) {
    TempFolder folder{"profile"};
    const std::string target = folder / "victim.ini";
    WriteBytes(target, "[S]\r\nk=old\r\n");
    const fs::path shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chown(shared.c_str(), c.folder_owner, kOtherGroup), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    const std::string link = shared / "planted.ini";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, kOtherGroup), 0);
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "new", link.c_str()), c.followed ? 1 : 0)
        << c.what;
    EXPECT_EQ(ReadBytes(target), c.followed ? "[S]\r\nk=new\r\n" : "[S]\r\nk=old\r\n") << c.what;
    EXPECT_TRUE(fs::is_symlink(link)) << c.what;
  }
}

TEST(ProfileSharing, ADanglingLinkStaysALinkAndItsTargetIsWritten) {
  TempFolder folder{"profile"};
  const std::string link = folder / "link.ini";
  ASSERT_EQ(symlink("later.ini", link.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", link.c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(folder / "later.ini"), "[S]\r\nk=v\r\n");
}

TEST(ProfileSharing, AWriterThatCannotKeepTheOwnerKeepsTheGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another owner needs root to make";
  constexpr uid_t kOwner = 12345;
  constexpr gid_t kSharedGroup = 54321;
  TempFolder folder{"profile"};
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
  const std::string path = folder / "group.ini";
  WriteBytes(path, "[S]\r\nk=old\r\n");
  ASSERT_EQ(chown(path.c_str(), kOwner, kSharedGroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  // Another user who belongs to the file's group writes it.
  const int status = InChild([&] {
    const gid_t groups[] = {kSharedGroup};
    if (setgroups(1, groups) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0) {
      return 2;
    }
    return WritePrivateProfileStringA("S", "k", "new", path.c_str()) == 1 ? 0 : 1;
  });
  ASSERT_EQ(status, 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(ReadBytes(path), "[S]\r\nk=new\r\n");
  EXPECT_EQ(info.st_uid, kOtherUser) << "only root hands a file to another owner";
  EXPECT_EQ(info.st_gid, kSharedGroup);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
}

}  // namespace
}  // namespace kelvane::profile_test
