// The files beside the program that are named after it.
#include <gtest/gtest.h>

#include "monitor/program_files.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

TEST(ProgramFiles, TheSettingsFileIsJoinedFromFolderSeparatorAndName) {
  const struct {
    const char* folder;
    const char* name;
  } cases[] = {{"/games/civ2", "/games/civ2/kelvane.ini"}, {"/", "//kelvane.ini"}};
  for (const auto& c : cases) {
    FakeHost host(c.folder);
    EXPECT_EQ(SettingsFileName(host), c.name);
  }
}

}  // namespace
}  // namespace kelvane
