// Run-time errors: numbers, texts and the report of an unhandled one.
#include "host/runtime/run_time_error.h"

#include <utility>

namespace kelvane {

std::string ErrorText(int32_t number) {
  switch (number) {
    case kInvalidProcedureCall:
      return "Invalid procedure call or argument";
    case kOverflow:
      return "Overflow";
    case kOutOfMemory:
      return "Out of memory";
    case kTypeMismatch:
      return "Type mismatch";
    case kBadFileNameOrNumber:
      return "Bad file name or number";
    case kFileNotFound:
      return "File not found";
    case kInputPastEndOfFile:
      return "Input past end of file";
    case kTooManyFiles:
      return "Too many files";
    case kDeviceUnavailable:
      return "Device unavailable";
    case kPermissionDenied:
      return "Permission denied";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
    case kObjectNotSet:
      return "Object variable or With block variable not set";
    case kKeyAlreadyInCollection:
      return "This key is already associated with an element of this collection";
    default:
      return "Application-defined or object-defined error";
  }
}

RunTimeError::RunTimeError(int32_t number) : RunTimeError(number, SystemCause{}) {}

RunTimeError::RunTimeError(int32_t number, SystemCause cause)
    : std::runtime_error(ErrorText(number)), number_(number), cause_(std::move(cause)) {}

std::string UnhandledErrorReport(const RunTimeError& error) {
  return "Run-time error '" + std::to_string(error.Number()) + "':\n\n" + error.Text();
}

std::string ErrorPhrase(const RunTimeError& error) {
  std::string phrase =
      "run-time error " + std::to_string(error.Number()) + " (" + error.Text() + ")";
  const std::string cause = CauseText(error.Cause());
  if (!cause.empty()) phrase.append(" [").append(cause).append("]");
  return phrase;
}

std::string CauseText(const SystemCause& cause) {
  if (cause.reason.empty()) return std::string();
  std::string text = cause.call.empty() ? cause.reason : cause.call + ": " + cause.reason;
  // A cause that the tool found itself has no system code to tell.
  if (cause.code == 0) return text;
  return text.append("; system code ").append(std::to_string(cause.code));
}

}  // namespace kelvane
