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

// A run-time error: an error number and its text. Services raise it; the watch loop passes
// over it; at start-up it ends the program with a report. The program's end is not one.
class RunTimeError : public std::runtime_error {
 public:
  explicit RunTimeError(int32_t number);
  RunTimeError(int32_t number, const std::string& text);

  int32_t Number() const { return number_; }
  std::string Text() const { return what(); }

 private:
  int32_t number_;
};

// The report of an error that nothing handled: "Run-time error '13':\n\nType mismatch".
std::string UnhandledErrorReport(const RunTimeError& error);

// The error within a sentence of a report: "run-time error 13 (Type mismatch)".
std::string ErrorPhrase(const RunTimeError& error);

}  // namespace kelvane
