// The console on Windows: the standard handles, the console of the program that started this
// one, or, started from Explorer, a message box at the report's end.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstddef>
#include <memory>
#include <string>

#include "host/win32/services_win32.h"

namespace kelvane {
namespace {

class Win32Console final : public Console {
 public:
  void WriteOutput(const std::string& text) override { WriteTo(STD_OUTPUT_HANDLE, text); }
  void WriteError(const std::string& text) override { WriteTo(STD_ERROR_HANDLE, text); }

  void FinishReport(const std::string& title, bool failed) override {
    if (report_place_ != ReportPlace::kMessageBox || kept_report_.empty()) return;
    // The box ends with its text: the last line's break would only add an empty line.
    if (kept_report_.back() == '\n') kept_report_.pop_back();
    MessageBoxA(nullptr, kept_report_.c_str(), title.c_str(),
                MB_OK | (failed ? MB_ICONEXCLAMATION : MB_ICONINFORMATION));
    kept_report_.clear();
  }

 private:
  static constexpr size_t kLongestKeptReport = 16384;

  // Where a report goes, decided at its first text: the standard handles (a redirection, a
  // pipe, or what Wine hands over), else the console of the program that started this one,
  // else a message box at the report's end (started from Explorer: a GUI program has no
  // console of its own).
  enum class ReportPlace { kUndecided, kHandles, kMessageBox };

  static bool Writable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
  }

  void ChooseReportPlace() {
    if (report_place_ != ReportPlace::kUndecided) return;
    output_ = GetStdHandle(STD_OUTPUT_HANDLE);
    error_ = GetStdHandle(STD_ERROR_HANDLE);
    if (!Writable(output_) && !Writable(error_) && AttachConsole(ATTACH_PARENT_PROCESS)) {
      output_ = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
      error_ = output_;
    }
    // A stream that has nowhere to go follows the other one.
    if (!Writable(output_)) output_ = error_;
    if (!Writable(error_)) error_ = output_;
    report_place_ = Writable(output_) ? ReportPlace::kHandles : ReportPlace::kMessageBox;
  }

  void WriteTo(DWORD stream, const std::string& text) {
    ChooseReportPlace();
    if (report_place_ == ReportPlace::kMessageBox) {
      // A box shows a screenful at most, and a monitor that tells its events never ends in
      // one: what passes that is dropped rather than kept for the whole game.
      if (kept_report_.size() < kLongestKeptReport) kept_report_ += text;
      return;
    }
    HANDLE handle = stream == STD_OUTPUT_HANDLE ? output_ : error_;
    for (size_t done = 0; done < text.size();) {
      DWORD written = 0;
      if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                     nullptr) ||
          written == 0) {
        return;
      }
      done += written;
    }
  }

  ReportPlace report_place_ = ReportPlace::kUndecided;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE error_ = INVALID_HANDLE_VALUE;
  std::string kept_report_;
};

}  // namespace

std::unique_ptr<Console> MakeWin32Console() { return std::make_unique<Win32Console>(); }

}  // namespace kelvane
