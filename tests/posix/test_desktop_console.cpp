// The console desktop: captions and message boxes on standard error, signals as closes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/posix/posix_desktop.h"

namespace kelvane {
namespace {

// Sends standard error to a file (not a terminal) while it lives.
class StandardErrorCapture {
 public:
  // The standard error descriptor is saved with dup so that Restore can put it back. Redirecting
  // descriptor 2 onto a temporary file means the desktop writes to a file, not a terminal.
  StandardErrorCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StandardErrorCapture() {
    Restore();
    std::fclose(file_);
  }
  // Text restores first, so nothing written afterwards lands in the file. It then reads the file
  // from its start, byte by byte until EOF.
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  // Restore is safe to call more than once: saved_ becomes -1 after the first call. This lets both
  // Text and the destructor call it before the file is closed.
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

const WindowDesign kStatusDesign{"Kelvane", 4845, 330, 3255, 975, false};

// A caption set before Show is printed at Show. An unchanged caption prints nothing. The final
// "Searching..." repeats an earlier caption but differs from the one before it, so it still gets
// its own line.
TEST(ConsoleDesktopTest, ShownCaptionsGoToStandardErrorOneLineEach) {
  auto desktop = OpenConsoleDesktop();
  StandardErrorCapture capture;
  {
    // The braces destroy the window before capture.Text reads the file, so all of its output is
    // already there.
    auto window = desktop->CreateWindow(kStatusDesign, nullptr);
    window->SetCaption("Kelvane - Searching...");  // Not shown yet: nothing appears.
    window->Show();
    window->SetCaption("Kelvane - ab_auto.sav");
    window->SetCaption("Kelvane - ab_auto.sav");  // No change, no new line.
    window->SetCaption("Kelvane - Executing...");
    window->SetCaption("Kelvane - Searching...");
  }
  EXPECT_EQ(capture.Text(),
            "Kelvane - Searching...\nKelvane - ab_auto.sav\nKelvane - Executing...\n"
            "Kelvane - Searching...\n");
}

// Judging by the cases: control bytes such as 0x1B, CR, LF, BEL and 0x7F become uppercase \xHH,
// and a backslash is doubled. Bytes of 0x80 and above pass through unchanged.
TEST(ConsoleDesktopTest, ControlCharactersOfASavesNameAreEscapedOnTheStatusLine) {
  const struct {
    std::string caption;
    std::string line;
  } cases[] = {
      {"Kelvane - \x1b]_auto.sav", "Kelvane - \\x1B]_auto.sav"},
      {"Kelvane - \r\n_auto.sav", "Kelvane - \\x0D\\x0A_auto.sav"},
      {"Kelvane - \x7f\x07_auto.sav", "Kelvane - \\x7F\\x07_auto.sav"},
      {"Kelvane - \\x_auto.sav", "Kelvane - \\\\x_auto.sav"},
      {"Kelvane - \xc3\xa9_auto.sav", "Kelvane - \xc3\xa9_auto.sav"},  // UTF-8 text stays
  };
  for (const auto& c : cases) {
    // Each case gets its own desktop and capture, so its output is compared alone.
    auto desktop = OpenConsoleDesktop();
    StandardErrorCapture capture;
    {
      auto window = desktop->CreateWindow(kStatusDesign, nullptr);
      window->SetCaption(c.caption);
      window->Show();
    }
    EXPECT_EQ(capture.Text(), c.line + "\n") << c.line;
  }
}

TEST(ConsoleDesktopTest, MessageBoxIsTitleBlankLineAndText) {
  auto desktop = OpenConsoleDesktop();
  StandardErrorCapture capture;
  desktop->MessageBox("line one\nline two", "Kelvane Settings Not Found", MessageStyle::kWarning);
  EXPECT_EQ(capture.Text(), "Kelvane Settings Not Found\n\nline one\nline two\n");
}

// With no frame, Height and ClientHeight are both 975. Moving to Height - ClientHeight therefore
// leaves a height of 0.
TEST(ConsoleDesktopTest, WindowKeepsItsGeometryWithoutAFrame) {
  auto desktop = OpenConsoleDesktop();
  auto window = desktop->CreateWindow(kStatusDesign, nullptr);
  EXPECT_EQ(window->Left(), 4845);
  EXPECT_EQ(window->Top(), 330);
  EXPECT_EQ(window->Width(), 3255);
  EXPECT_EQ(window->Height(), 975);
  EXPECT_EQ(window->ClientHeight(), 975);
  const ScreenMetrics screen = window->Screen();
  // The new Left is width_twips - 3255 - 1440, which puts the right edge one inch (1440 twips) in
  // from the screen's edge.
  window->Move(screen.width_twips - window->Width() - 1440, window->Top(), window->Width(),
               window->Height() - window->ClientHeight());
  EXPECT_EQ(window->Left() + window->Width(), screen.width_twips - 1440);
  EXPECT_EQ(window->Height(), 0);
  window->SetTopmost(10, 20, 30, 40);
  // SetTopmost takes pixels, and the window turns them into twips. For example, 10 pixels at 15
  // twips per pixel gives a Left of 150.
  EXPECT_EQ(window->Left(), 10 * screen.twips_per_pixel_x);
  EXPECT_EQ(window->Height(), 40 * screen.twips_per_pixel_y);
}

TEST(ConsoleDesktopTest, SignalsCloseTheWindowInsidePump) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    struct sigaction before {};
    // Passing a null new action only reads the current disposition, which is then compared against
    // after the window is gone.
    sigaction(signal_number, nullptr, &before);
    auto desktop = OpenConsoleDesktop();
    int closes = 0;
    {
      auto window = desktop->CreateWindow(kStatusDesign, [&] { ++closes; });
      desktop->Pump();
      EXPECT_EQ(closes, 0) << "no signal, no close";
      ASSERT_EQ(kill(getpid(), signal_number), 0);
      EXPECT_EQ(closes, 0) << "a close runs only inside the pump";
      pollfd descriptor{desktop->EventDescriptor(), POLLIN, 0};
      // The signal only marks the event descriptor readable. The close callback waits for the next
      // Pump.
      ASSERT_EQ(poll(&descriptor, 1, 1000), 1) << "the event descriptor becomes readable";
      desktop->Pump();
      EXPECT_EQ(closes, 1);
      desktop->Pump();
      EXPECT_EQ(closes, 1) << "one signal, one close";
    }
    // Without a window the signal has its old meaning again.
    struct sigaction after {};
    // Once the window is destroyed, the handler found before it was created must be back in place.
    sigaction(signal_number, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }
}

TEST(ConsoleDesktopTest, AnInterruptThatCameIgnoredStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  // SIGINT is ignored before the desktop opens. The window must leave it ignored rather than
  // catching it.
  sigaction(SIGINT, &ignore, &before);
  auto desktop = OpenConsoleDesktop();
  int closes = 0;
  {
    auto window = desktop->CreateWindow(kStatusDesign, [&] { ++closes; });
    struct sigaction during {};
    sigaction(SIGINT, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    ASSERT_EQ(kill(getpid(), SIGINT), 0);  // ignored: neither ends the test nor closes
    desktop->Pump();
    EXPECT_EQ(closes, 0);
  }
  struct sigaction after {};
  // This reinstates the disposition from before the test while reading the current one, so that
  // the process is left as it was found.
  sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace kelvane
