// The desktop without a display: a status line on standard error, closed by SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "host/posix/posix_desktop.h"
#include "host/posix/write_all.h"

namespace kelvane {
namespace {

// The write end of the desktop's signal pipe, for the signal handler; -1 when none.
volatile sig_atomic_t g_signal_pipe = -1;

// A signal can't do more than note itself; the pump does the closing.
void NoteSignal(int signal_number) {
  const int saved_errno = errno;
  const int descriptor = g_signal_pipe;
  if (descriptor >= 0) {
    const char byte = static_cast<char>(signal_number);
    ssize_t ignored = write(descriptor, &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

// The screen that a console window pretends to stand on.
constexpr int32_t kTwipsPerPixel = kDefaultTwipsPerPixel;
constexpr ScreenMetrics kConsoleScreen{1920 * kTwipsPerPixel, 1080 * kTwipsPerPixel, kTwipsPerPixel,
                                       kTwipsPerPixel};

class ConsoleWindow;

// What the desktop and its windows share: the signal pipe and the living windows. It goes
// with the last of them.
struct ConsoleState {
  ConsoleState() {
    if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) pipe[0] = pipe[1] = -1;
  }
  ~ConsoleState() {
    for (int descriptor : pipe) {
      if (descriptor >= 0) close(descriptor);
    }
  }
  ConsoleState(const ConsoleState&) = delete;
  ConsoleState& operator=(const ConsoleState&) = delete;

  // While a window lives, SIGINT and SIGTERM close it instead of ending the program. A
  // SIGINT that was ignored stays ignored: a shell ignores it for the programs that it starts
  // in the background, so that Ctrl+C at the terminal leaves them alone.
  void Register(ConsoleWindow* window) {
    if (windows.empty() && pipe[1] >= 0) {
      g_signal_pipe = pipe[1];
      struct sigaction action {};
      action.sa_handler = NoteSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(SIGINT, nullptr, &old_interrupt);
      interrupt_handled = old_interrupt.sa_handler != SIG_IGN;
      if (interrupt_handled) sigaction(SIGINT, &action, nullptr);
      sigaction(SIGTERM, &action, &old_terminate);
    }
    windows.push_back(window);
  }

  void Unregister(ConsoleWindow* window) {
    windows.erase(std::find(windows.begin(), windows.end(), window));
    if (windows.empty() && pipe[1] >= 0) {
      if (interrupt_handled) sigaction(SIGINT, &old_interrupt, nullptr);
      sigaction(SIGTERM, &old_terminate, nullptr);
      g_signal_pipe = -1;
    }
  }

  int pipe[2] = {-1, -1};
  std::vector<ConsoleWindow*> windows;
  struct sigaction old_interrupt {};
  struct sigaction old_terminate {};
  bool interrupt_handled = false;
};

// A caption as the terminal gets it: control characters (a save's name may hold any byte
// but '/') are written as \xNN, so that a name can't move the cursor, clear the screen or
// talk to the terminal. A backslash is doubled, so that the escape can't be faked.
std::string PrintableCaption(const std::string& caption) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : caption) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0f];
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// A window without a display: its caption is a line on standard error, and its geometry
// is kept as given, with no frame.
class ConsoleWindow final : public NativeWindow {
 public:
  ConsoleWindow(std::shared_ptr<ConsoleState> state, const WindowDesign& design,
                std::function<void()> on_close)
      : state_(std::move(state)),
        on_close_(std::move(on_close)),
        caption_(design.caption),
        left_(design.client_left),
        top_(design.client_top),
        width_(design.client_width),
        height_(design.client_height) {
    state_->Register(this);
  }
  ~ConsoleWindow() override { state_->Unregister(this); }
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    if (shown_) WriteCaption();
  }
  int32_t Left() override { return left_; }
  int32_t Top() override { return top_; }
  int32_t Width() override { return width_; }
  int32_t Height() override { return height_; }
  int32_t ClientHeight() override { return height_; }
  void Move(int32_t left, int32_t top, int32_t width, int32_t height) override {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
  }
  void SetTopmost(int32_t left, int32_t top, int32_t width, int32_t height) override {
    Move(left * kTwipsPerPixel, top * kTwipsPerPixel, width * kTwipsPerPixel,
         height * kTwipsPerPixel);
  }
  int32_t WindowState() override { return window_state_; }
  void SetWindowState(int32_t state) override { window_state_ = state; }
  void Show() override {
    shown_ = true;
    WriteCaption();
  }
  ScreenMetrics Screen() override { return kConsoleScreen; }

  void Close() {
    // The handler may drop this window, so it runs from a copy.
    std::function<void()> on_close = on_close_;
    if (on_close) on_close();
  }

 private:
  // A terminal shows one line that each caption rewrites; anything else (a log, a pipe)
  // gets each caption on a line of its own.
  void WriteCaption() {
    if (caption_ == written_) return;
    written_ = caption_;
    const std::string printable = PrintableCaption(caption_);
    if (isatty(STDERR_FILENO)) {
      WriteAll(STDERR_FILENO, "\r" + printable + "\x1b[K");
    } else {
      WriteAll(STDERR_FILENO, printable + "\n");
    }
  }

  std::shared_ptr<ConsoleState> state_;
  std::function<void()> on_close_;
  std::string caption_;
  std::optional<std::string> written_;
  bool shown_ = false;
  int32_t left_, top_, width_, height_;
  int32_t window_state_ = kNormal;
};

class ConsoleDesktop final : public PosixDesktop {
 public:
  int EventDescriptor() override { return state_->pipe[0]; }

  void Pump() override {
    const int descriptor = state_->pipe[0];
    if (descriptor < 0) return;
    bool signalled = false;
    char buffer[64];
    for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) > 0;) {
      signalled = true;
      closing_signal_ = buffer[count - 1];
    }
    if (!signalled) return;
    // Closing one window may drop others, so each is looked up again before it closes.
    const std::vector<ConsoleWindow*> closing = state_->windows;
    for (ConsoleWindow* window : closing) {
      const std::vector<ConsoleWindow*>& living = state_->windows;
      if (std::find(living.begin(), living.end(), window) != living.end()) window->Close();
    }
  }

  void MessageBox(const std::string& text, const std::string& title, MessageStyle) override {
    WriteAll(STDERR_FILENO, title + "\n\n" + text + "\n");
  }

  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override {
    return std::make_unique<ConsoleWindow>(state_, design, std::move(on_close));
  }

  std::string ClosingCause() override {
    switch (closing_signal_) {
      case SIGINT:
        return "SIGINT";
      case SIGTERM:
        return "SIGTERM";
      default:
        return "";
    }
  }

 private:
  std::shared_ptr<ConsoleState> state_ = std::make_shared<ConsoleState>();
  int closing_signal_ = 0;  // the signal that closed the windows, once one did
};

}  // namespace

std::unique_ptr<PosixDesktop> OpenConsoleDesktop() { return std::make_unique<ConsoleDesktop>(); }

}  // namespace kelvane
