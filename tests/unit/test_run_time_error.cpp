// Run-time errors: a number's standard text, the system's cause and its text, and the report
// and the phrase that name them.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/runtime/run_time_error.h"

namespace kelvane {
namespace {

TEST(RunTimeError, CarriesItsNumberAndTheStandardTextOfIt) {
  const struct {
    int32_t number;
    const char* text;
  } cases[] = {
      {kTypeMismatch, "Type mismatch"},
      {kBadFileNameOrNumber, "Bad file name or number"},
      {kFileNotFound, "File not found"},
      {kPathFileAccessError, "Path/File access error"},
      {kKeyAlreadyInCollection,
       "This key is already associated with an element of this collection"},
      // A number that the run time does not know.
      {1234, "Application-defined or object-defined error"},
  };
  for (const auto& c : cases) {
    const RunTimeError error(c.number);
    EXPECT_EQ(error.Number(), c.number);
    EXPECT_EQ(error.Text(), c.text);
    EXPECT_EQ(ErrorText(c.number), c.text);
    EXPECT_EQ(CauseText(error.Cause()), "") << c.number << ": no system call failed";
  }
}

TEST(RunTimeError, KeepsTheSystemsCauseAndTellsItAfterTheErrorInAPhrase) {
  const struct {
    SystemCause cause;
    const char* text;    // CauseText
    const char* phrase;  // ErrorPhrase of error 75 with the cause
  } cases[] = {
      {{13, "Permission denied", "open AB_auto.sav"},
       "open AB_auto.sav: Permission denied; system code 13",
       "run-time error 75 (Path/File access error) [open AB_auto.sav: Permission denied; system "
       "code 13]"},
      // A cause that the tool found itself, where no system call failed, has no code to tell.
      {{0, "the game folder is gone", "search"},
       "search: the game folder is gone",
       "run-time error 75 (Path/File access error) [search: the game folder is gone]"},
      // No call named.
      {{5, "Input/output error", ""},
       "Input/output error; system code 5",
       "run-time error 75 (Path/File access error) [Input/output error; system code 5]"},
      // Without the system's words there is no cause to tell.
      {{2, "", "open AB_auto.sav"}, "", "run-time error 75 (Path/File access error)"},
  };
  for (const auto& c : cases) {
    const RunTimeError error(kPathFileAccessError, c.cause);
    EXPECT_EQ(error.Number(), kPathFileAccessError);
    EXPECT_EQ(error.Cause().code, c.cause.code);
    EXPECT_EQ(error.Cause().reason, c.cause.reason);
    EXPECT_EQ(error.Cause().call, c.cause.call);
    EXPECT_EQ(CauseText(c.cause), c.text);
    EXPECT_EQ(ErrorPhrase(error), c.phrase);
    // The report of an error that nothing handled names the number and its text alone.
    EXPECT_EQ(UnhandledErrorReport(error), "Run-time error '75':\n\nPath/File access error");
  }
}

TEST(RunTimeError, ReportAndPhraseNameNumberAndText) {
  EXPECT_EQ(UnhandledErrorReport(RunTimeError(kTypeMismatch)),
            "Run-time error '13':\n\nType mismatch");
  EXPECT_EQ(ErrorPhrase(RunTimeError(kFileNotFound)), "run-time error 53 (File not found)");
}

}  // namespace
}  // namespace kelvane
