// Run-time errors: the one exception type that failing services and conversions raise.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelvane {

// The error numbers the tool raises, with the desktop run time's own numbering, so that
// a report reads the same on every platform ("Run-time error '53': File not found").
enum ErrorNumber : int32_t {
  kInvalidProcedureCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kInputPastEndOfFile = 62,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kObjectNotSet = 91,
  kKeyAlreadyInCollection = 457,
};

// The standard text for an error number ("Type mismatch" for 13); "Application-defined or
// object-defined error" for numbers the tool does not know.
std::string ErrorText(int32_t number);

// What the system said of a failure that a run-time error stands for: its own code (errno, or
// a Windows error code), its reason in its own words ("Permission denied"), and the call and
// the file or program that failed ("open AB_auto.sav"). Many numbers stand for several
// causes (75 for a refusal, a folder or an I/O error alike): the cause tells them apart.
// Code 0 is a cause that the tool found itself, where no system call failed (a file that is
// no regular file, a save's name that cmd can't be handed).
struct SystemCause {
  int64_t code = 0;
  std::string reason;
  std::string call;
};

// A run-time error: an error number and its text, and where a system call failed, the
// system's cause. Services raise it; the watch loop passes over it; at start-up it ends the
// program with a report. The program's end is not one.
class RunTimeError : public std::runtime_error {
 public:
  explicit RunTimeError(int32_t number);
  RunTimeError(int32_t number, SystemCause cause);

  int32_t Number() const { return number_; }
  std::string Text() const { return what(); }
  // The system's cause; its reason is empty for an error that no system call raised.
  const SystemCause& Cause() const { return cause_; }

 private:
  int32_t number_;
  SystemCause cause_;
};

// The report of an error that nothing handled: "Run-time error '13':\n\nType mismatch".
std::string UnhandledErrorReport(const RunTimeError& error);

// The error within a sentence of a report: "run-time error 13 (Type mismatch)", and after it
// the system's cause where there is one: "run-time error 75 (Path/File access error) [open
// AB_auto.sav: Permission denied; system code 13]".
std::string ErrorPhrase(const RunTimeError& error);

// The system's cause alone, as the phrase shows it ("open AB_auto.sav: Permission denied;
// system code 13", without the code where it is 0); empty where there is none.
std::string CauseText(const SystemCause& cause);

}  // namespace kelvane
