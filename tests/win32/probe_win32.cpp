// The Windows side of the tests that drive Wine from Linux: answers for kernel32's profile
// functions, and what Windows itself knows of a window that another program shows.
//
//   probe profile SCRIPT FOLDER   runs a profile script (tests/support/profile_script.h) on case files
//                                 in FOLDER (a Windows path ending in a backslash); prints its
//                                 output
//   probe window CAPTION          describes the top-level window of that caption, one
//                                 "name=value" line each: "window" (left top right bottom, in
//                                 pixels), "client" (width height), "screen" (width height),
//                                 "dpi", "topmost" (1 or 0), "visible" (1 or 0), then one "text"
//                                 line per child window that has a text, line breaks written
//                                 as "\n". Exit status 1 when there is no such window.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/profile_script.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

BOOL CALLBACK PrintChildText(HWND child, LPARAM) {
  // The text that the system keeps for the window; for a static control, what it shows.
  char text[4096] = {};
  if (GetWindowTextA(child, text, sizeof text) > 0) {
    std::printf("text=%s\n", Escaped(text).c_str());
  }
  return TRUE;
}

int DescribeWindow(const char* caption) {
  HWND window = FindWindowA(nullptr, caption);
  if (window == nullptr) return 1;
  RECT outer = {}, client = {};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  std::printf("window=%ld %ld %ld %ld\n", outer.left, outer.top, outer.right, outer.bottom);
  std::printf("client=%ld %ld\n", client.right - client.left, client.bottom - client.top);
  std::printf("screen=%d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  std::printf("dpi=%d\n", dpi);
  std::printf("topmost=%d\n", (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
  std::printf("visible=%d\n", IsWindowVisible(window) ? 1 : 0);
  EnumChildWindows(window, PrintChildText, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The output is read on Linux: line ends stay single line feeds.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "profile" && argc == 4) {
    std::ifstream script(argv[2], std::ios::binary);
    if (!script) return 2;
    std::fputs(kelvane::profile_script::Run(script, argv[3]).c_str(), stdout);
    return 0;
  }
  if (mode == "window" && argc == 3) return DescribeWindow(argv[2]);
  std::fputs("usage: probe profile SCRIPT FOLDER | probe window CAPTION\n", stderr);
  return 2;
}
