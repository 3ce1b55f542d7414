// Run-time errors carry the run time's numbers and texts, and the start-up report names them.
#include <gtest/gtest.h>

#include "host/runtime/run_time_error.h"

namespace kelvane {
namespace {

TEST(RunTimeError, CarriesNumberAndStandardText) {
  const struct {
    int32_t number;
    const char* text;
  } cases[] = {
      {kTypeMismatch, "Type mismatch"},
      {kOverflow, "Overflow"},
      {kFileNotFound, "File not found"},
      {kBadFileNameOrNumber, "Bad file name or number"},
      {kInputPastEndOfFile, "Input past end of file"},
      {kKeyAlreadyInCollection,
       "This key is already associated with an element of this collection"},
      {kPathFileAccessError, "Path/File access error"},
      {kDeviceUnavailable, "Device unavailable"},
  };
  for (const auto& c : cases) {
    RunTimeError error(c.number);
    EXPECT_EQ(error.Number(), c.number);
    EXPECT_EQ(error.Text(), c.text);
  }
}

TEST(RunTimeError, ReportAndPhraseNameNumberAndText) {
  EXPECT_EQ(UnhandledErrorReport(RunTimeError(kTypeMismatch)),
            "Run-time error '13':\n\nType mismatch");
  EXPECT_EQ(ErrorPhrase(RunTimeError(kFileNotFound)), "run-time error 53 (File not found)");
}

}  // namespace
}  // namespace kelvane
