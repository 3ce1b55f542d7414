// The console on Windows: the standard handles, the console of the program that started this
// one, or, started from Explorer, a message box at the report's end; or a log file in standard
// error's place. The program's text is in the ANSI code page: a console gets it as UTF-16, as
// consoles take text whatever their code page, and a file or a pipe as UTF-8.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <cstddef>
#include <memory>
#include <string>

#include "host/win32/services_win32.h"
#include "host/win32/system_error_win32.h"

namespace kelvane {
namespace {

// ANSI text as UTF-16; ANSI text is what the program's "A" calls take and give.
std::wstring WideFromAnsi(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8FromAnsi(const std::string& text) {
  const std::wstring wide = WideFromAnsi(text);
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Writes all the bytes; false when a write fails.
bool WriteAllTo(HANDLE handle, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool WriteAllToConsole(HANDLE handle, const std::wstring& text) {
  for (size_t done = 0; done < text.size();) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                       nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

class Win32Console final : public Console {
 public:
  ~Win32Console() override {
    if (log_ != INVALID_HANDLE_VALUE) CloseHandle(log_);
  }

  void WriteOutput(const std::string& text) override { WriteTo(STD_OUTPUT_HANDLE, text); }
  void WriteError(const std::string& text) override {
    if (log_ != INVALID_HANDLE_VALUE) {
      WriteAllTo(log_, Utf8FromAnsi(text));
      return;
    }
    WriteTo(STD_ERROR_HANDLE, text);
  }

  void FinishReport(const std::string& title, bool failed) override {
    if (report_place_ != ReportPlace::kMessageBox || kept_report_.empty()) return;
    // The box ends with its text: the last line's break would only add an empty line.
    if (kept_report_.back() == '\n') kept_report_.pop_back();
    MessageBoxA(nullptr, kept_report_.c_str(), title.c_str(),
                MB_OK | (failed ? MB_ICONEXCLAMATION : MB_ICONINFORMATION));
    kept_report_.clear();
  }

  bool ErrorHasAPlace() override {
    ChooseReportPlace();
    return report_place_ == ReportPlace::kHandles;
  }

  void LogErrorTo(const std::string& file, const std::string& previous) override {
    WIN32_FILE_ATTRIBUTE_DATA there{};
    if (!previous.empty() && GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &there) &&
        (there.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (there.nFileSizeLow != 0 || there.nFileSizeHigh != 0)) {
      // Where the rename fails (another program holds the file), the lines go to its end.
      MoveFileExA(file.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    // Appending only, so that each line goes to the end of the file whoever else adds to it:
    // a second start adds its lines to the log of the Kelvane that runs.
    const HANDLE log =
        CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) RaiseLastError("CreateFile " + file);
    if (log_ != INVALID_HANDLE_VALUE) CloseHandle(log_);
    log_ = log;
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
    if (IsConsole(handle)) {
      WriteAllToConsole(handle, WideFromAnsi(text));
    } else {
      WriteAllTo(handle, Utf8FromAnsi(text));
    }
  }

  ReportPlace report_place_ = ReportPlace::kUndecided;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE error_ = INVALID_HANDLE_VALUE;
  HANDLE log_ = INVALID_HANDLE_VALUE;  // the log in standard error's place, once there is one
  std::string kept_report_;
};

}  // namespace

std::unique_ptr<Console> MakeWin32Console() { return std::make_unique<Win32Console>(); }

}  // namespace kelvane
