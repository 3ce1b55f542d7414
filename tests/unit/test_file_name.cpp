// The executable's base name, split as Windows splits it on both builds.
#include <gtest/gtest.h>

#include "host/runtime/file_name.h"

namespace kelvane {
namespace {

TEST(FileName, TheExtensionRunsFromTheLastDotALeadingOneIncluded) {
  const struct {
    const char* name;
    const char* base;
  } cases[] = {{"kelvane.exe", "kelvane"},
               {"kelvane", "kelvane"},
               {"my.tool.exe", "my.tool"},
               {"mytool.", "mytool"},
               {".kelvane", ""},
               {".kelvane.exe", ".kelvane"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(WithoutExtension(c.name), c.base) << c.name;
}

}  // namespace
}  // namespace kelvane
