// Win32 windows for the host: a fixed-frame top-level window whose geometry is read and set in
// twips, and the screen it stands on.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/caption_width.h"
#include "host/desktop.h"
#include "host/runtime/rounding.h"
#include "host/runtime/run_time_error.h"
#include "host/win32/system_error_win32.h"
#include "host/win32/window_win32.h"

namespace kelvane {
namespace {

constexpr char kWindowClass[] = "KelvaneWindow";
constexpr int kIconResource = 1;  // the icon in the program's resources

struct Scale {
  int32_t x = kDefaultTwipsPerPixel;
  int32_t y = kDefaultTwipsPerPixel;
};

// Twips per pixel from the screen's logical resolution: 15 at 96 dots per inch.
Scale ScreenScale() {
  Scale scale;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return scale;
  const int dpi_x = GetDeviceCaps(screen, LOGPIXELSX);
  const int dpi_y = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (dpi_x > 0) scale.x = TwipsPerPixel(dpi_x);
  if (dpi_y > 0) scale.y = TwipsPerPixel(dpi_y);
  return scale;
}

// The screen's logical resolution across, in dots per inch.
int ScreenDpi() {
  int dpi = kDefaultDotsPerInch;
  if (HDC screen = GetDC(nullptr)) {
    dpi = std::max(1, GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  return dpi;
}

bool RunsOnWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Why no window could be made where the system gave no reason: what it means under Wine, and
// on Windows.
std::string NoWindowReason() {
  if (RunsOnWine()) {
    return "Wine found no display to show windows on: DISPLAY is not set, or its X server can't "
           "be reached";
  }
  return "Windows gave no reason, as for a program without a desktop to show windows on, such "
         "as a service";
}

// An option of Wine's X11 driver for this program, read as the driver reads it: the program's
// own entry under AppDefaults before the driver's; a value beginning with y, t or 1 is on, any
// other off; an option set nowhere is on.
bool WineX11Option(const char* name) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* program = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') program = c + 1;
  }
  const std::string keys[] = {
      std::string("Software\\Wine\\AppDefaults\\") + program + "\\X11 Driver",
      "Software\\Wine\\X11 Driver"};
  for (const std::string& key : keys) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &opened) !=
        ERROR_SUCCESS) {
      continue;
    }
    char value[256] = {};
    DWORD size = sizeof value - 1;
    const LONG found =
        RegQueryValueExA(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(opened);
    if (found == ERROR_SUCCESS) {
      return value[0] != '\0' && std::strchr("yYtT1", value[0]) != nullptr;
    }
  }
  return true;
}

// Whether an X window manager draws this program's title bars: Wine's X11 driver hands its
// windows to the manager with their decorations unless told not to.
bool XManagerDrawsTitleBars() {
  return RunsOnWine() && WineX11Option("Managed") && WineX11Option("Decorated");
}

// How wide, in pixels, the widest of the design's captions is in the selected font: its first
// and those it will be given, each '?' of which is the widest character that a file name may
// hold, but an ASCII capital.
int WidestCaption(HDC dc, const WindowDesign& design) {
  const auto width = [dc](const std::string& text) {
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  char widest = 'm';
  for (int code = 0x20; code <= 0xFF; ++code) {
    const char c = static_cast<char>(code);
    if (code == 0x7F || (c >= 'A' && c <= 'Z') || std::strchr("\\/:*?\"<>|", c) != nullptr ||
        IsDBCSLeadByte(static_cast<BYTE>(code))) {
      continue;
    }
    if (width(std::string(1, c)) > width(std::string(1, widest))) widest = c;
  }
  int widest_caption = width(design.caption);
  for (std::string caption : design.later_captions) {
    std::replace(caption.begin(), caption.end(), '?', widest);
    widest_caption = std::max(widest_caption, width(caption));
  }
  return widest_caption;
}

// The least client width, in pixels, at which the title bar shows the design's widest caption
// whole: the caption in the system's caption font, the small icon, the caption buttons of the
// style and some padding; the frame lies outside the client area and the title bar alike.
// Windows 10 and 11 draw their buttons 46 pixels wide at 96 dots per inch whatever the
// metrics say; Wine draws them as the metrics say, the close button as wide as the caption is
// high. Where an X window manager draws the title bar instead, its own fonts and buttons need
// the room that the X11 build's windows have.
int CaptionClientWidth(DWORD style, const WindowDesign& design) {
  const int dpi = ScreenDpi();
  int needed = 0;
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof metrics;
  HDC screen = GetDC(nullptr);
  if (screen != nullptr &&
      SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
    HGDIOBJ previous = SelectObject(screen, font);
    needed = WidestCaption(screen, design);
    SelectObject(screen, previous);
    DeleteObject(font);
  }
  if (screen != nullptr) ReleaseDC(nullptr, screen);

  int button = std::max(GetSystemMetrics(SM_CXSIZE), GetSystemMetrics(SM_CYCAPTION));
  if (!RunsOnWine()) button = std::max(button, MulDiv(46, dpi, kDefaultDotsPerInch));
  int buttons = (style & WS_SYSMENU) != 0 ? 1 : 0;
  // Either of minimise and maximise brings both, the missing one greyed.
  if ((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0) buttons += 2;
  needed += GetSystemMetrics(SM_CXSMICON) + buttons * button + MulDiv(24, dpi, kDefaultDotsPerInch);
  if (XManagerDrawsTitleBars()) {
    needed = std::max(needed, MulDiv(kX11CaptionClientWidth, dpi, kDefaultDotsPerInch));
  }
  return needed;
}

// The program's own icon at the given size, or the system's application icon when the
// program carries none (as the test programs don't).
HICON ProgramIcon(HINSTANCE instance, int size) {
  HANDLE icon = LoadImageA(instance, MAKEINTRESOURCEA(kIconResource), IMAGE_ICON, size, size,
                           LR_DEFAULTCOLOR);
  if (icon == nullptr) {
    icon = LoadImageA(nullptr, MAKEINTRESOURCEA(32512), IMAGE_ICON, size, size, LR_SHARED);
  }
  return static_cast<HICON>(icon);
}

// The entry of the window menu that names the watched folder: "Game folder: C:\Civ2\Cold
// War", an ampersand doubled so that it shows as itself and underlines nothing.
std::string FolderMenuText(const std::string& folder) {
  std::string text = "Game folder: ";
  for (const char c : folder) {
    text += c;
    if (c == '&') text += '&';
  }
  return text;
}

// The command of that entry, which is never chosen: it is disabled. A program's commands in
// the window menu are multiples of 16 below 0xF000: the system keeps the low four bits and
// the commands from 0xF000 on for itself.
constexpr UINT kFolderMenuCommand = 0x0010;

class Win32Window final : public NativeWindow {
 public:
  Win32Window(const WindowDesign& design, std::function<void()> on_close);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  void SetCaption(const std::string& caption) override;
  int32_t Left() override { return OuterRect().left * scale_.x; }
  int32_t Top() override { return OuterRect().top * scale_.y; }
  int32_t Width() override;
  int32_t Height() override;
  int32_t ClientHeight() override;
  void Move(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetTopmost(int32_t left, int32_t top, int32_t width, int32_t height) override;
  int32_t WindowState() override;
  void SetWindowState(int32_t state) override;
  void Show() override;
  ScreenMetrics Screen() override;

 private:
  static void RegisterClassOnce(HINSTANCE instance);
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  RECT OuterRect();

  HWND window_ = nullptr;
  std::function<void()> on_close_;
  Scale scale_;
};

Win32Window::Win32Window(const WindowDesign& design, std::function<void()> on_close)
    : on_close_(std::move(on_close)), scale_(ScreenScale()) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  RegisterClassOnce(instance);
  const DWORD style =
      WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | (design.maximize_button ? WS_MAXIMIZEBOX : 0);
  const DWORD ex_style = WS_EX_DLGMODALFRAME;
  // The design gives the client area; the frame and title bar are added around it. The
  // caption is all that the status window shows: the client area is widened, never narrowed,
  // to the width at which the title bar shows the widest caption whole.
  const int32_t left = TwipsToPixels(design.client_left, scale_.x);
  const int32_t top = TwipsToPixels(design.client_top, scale_.y);
  const int32_t width =
      std::max(TwipsToPixels(design.client_width, scale_.x), CaptionClientWidth(style, design));
  RECT outer = {left, top, left + width, top + TwipsToPixels(design.client_height, scale_.y)};
  AdjustWindowRectEx(&outer, style, FALSE, ex_style);
  window_ = CreateWindowExA(ex_style, kWindowClass, design.caption.c_str(), style, outer.left,
                            outer.top, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                            nullptr, instance, this);
  // The run time reports a window that can't be made as a lack of memory; the cause says why.
  if (window_ == nullptr) {
    const DWORD code = GetLastError();
    if (code != 0) RaiseError(code, "CreateWindowEx", kOutOfMemory);
    throw RunTimeError(kOutOfMemory, SystemCause{0, NoWindowReason(), "CreateWindowEx"});
  }
  // The caption is the same in every game folder: the window menu names the folder, so that
  // two Kelvanes can be told apart. A menu that can't take the entry only
  // goes without it.
  if (!design.watched_folder.empty()) {
    if (HMENU menu = GetSystemMenu(window_, FALSE)) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(menu, MF_STRING | MF_GRAYED, kFolderMenuCommand,
                  FolderMenuText(design.watched_folder).c_str());
    }
  }
}

Win32Window::~Win32Window() {
  // The procedure must not reach this object while the window goes away.
  SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

void Win32Window::RegisterClassOnce(HINSTANCE instance) {
  static const ATOM registered = [instance] {
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32Window::Procedure;
    window_class.hInstance = instance;
    window_class.hIcon = ProgramIcon(instance, GetSystemMetrics(SM_CXICON));
    window_class.hIconSm = ProgramIcon(instance, GetSystemMetrics(SM_CXSMICON));
    window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExA(&window_class);
  }();
  (void)registered;  // a failed registration shows when the window can't be made
}

LRESULT CALLBACK Win32Window::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_CLOSE && self != nullptr) {
    // Closing is the program's end, not the window's: the handler ends the program, and the
    // window is not destroyed first. A copy runs, as the handler may drop this object.
    const std::function<void()> on_close = self->on_close_;
    if (on_close) on_close();
    return 0;
  }
  if (message == WM_GETMINMAXINFO) {
    // The window may be cut down to its frame and title bar, with no client area left; the
    // system's least height for a window with a caption would keep a strip of it.
    const LRESULT result = DefWindowProcA(window, message, wparam, lparam);
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, GetWindowLongA(window, GWL_STYLE), FALSE,
                       GetWindowLongA(window, GWL_EXSTYLE));
    reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize.y = frame.bottom - frame.top;
    return result;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

RECT Win32Window::OuterRect() {
  RECT outer = {};
  GetWindowRect(window_, &outer);
  return outer;
}

void Win32Window::SetCaption(const std::string& caption) {
  SetWindowTextA(window_, caption.c_str());
}

int32_t Win32Window::Width() {
  const RECT outer = OuterRect();
  return (outer.right - outer.left) * scale_.x;
}

int32_t Win32Window::Height() {
  const RECT outer = OuterRect();
  return (outer.bottom - outer.top) * scale_.y;
}

int32_t Win32Window::ClientHeight() {
  RECT client = {};
  GetClientRect(window_, &client);
  return (client.bottom - client.top) * scale_.y;
}

void Win32Window::Move(int32_t left, int32_t top, int32_t width, int32_t height) {
  MoveWindow(window_, TwipsToPixels(left, scale_.x), TwipsToPixels(top, scale_.y),
             TwipsToPixels(width, scale_.x), TwipsToPixels(height, scale_.y), TRUE);
}

void Win32Window::SetTopmost(int32_t left, int32_t top, int32_t width, int32_t height) {
  SetWindowPos(window_, HWND_TOPMOST, left, top, width, height, 0);
}

int32_t Win32Window::WindowState() {
  if (IsIconic(window_)) return kMinimized;
  if (IsZoomed(window_)) return kMaximized;
  return kNormal;
}

void Win32Window::SetWindowState(int32_t state) {
  switch (state) {
    case kMaximized:
      ShowWindow(window_, SW_MAXIMIZE);
      break;
    case kMinimized:
      ShowWindow(window_, SW_MINIMIZE);
      break;
    default:
      // Restoring a window that was maximised before it was minimised brings back the
      // maximised state; a second restore makes it normal.
      for (int step = 0; step < 2 && (IsIconic(window_) || IsZoomed(window_)); ++step) {
        ShowWindow(window_, SW_RESTORE);
      }
      break;
  }
}

void Win32Window::Show() {
  // A window already minimised or maximised keeps that state when it is shown.
  const bool normal = !IsIconic(window_) && !IsZoomed(window_);
  ShowWindow(window_, normal ? SW_SHOWNORMAL : SW_SHOW);
  UpdateWindow(window_);
}

ScreenMetrics Win32Window::Screen() {
  const Scale scale = ScreenScale();
  ScreenMetrics screen;
  screen.width_twips = GetSystemMetrics(SM_CXSCREEN) * scale.x;
  screen.height_twips = GetSystemMetrics(SM_CYSCREEN) * scale.y;
  screen.twips_per_pixel_x = scale.x;
  screen.twips_per_pixel_y = scale.y;
  return screen;
}

}  // namespace

std::vector<WindowPlace> Win32StatusWindowPlaces() {
  struct Search {
    Scale scale = ScreenScale();
    std::vector<WindowPlace> places;
  } search;
  EnumWindows(
      [](HWND window, LPARAM found) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(found);
        char name[sizeof kWindowClass + 1] = {};
        if (GetClassNameA(window, name, sizeof name) == 0 || std::strcmp(name, kWindowClass) != 0 ||
            !IsWindowVisible(window) || IsIconic(window)) {
          return TRUE;
        }
        RECT outer = {};
        if (GetWindowRect(window, &outer)) {
          search.places.push_back(WindowPlace{outer.left * search.scale.x,
                                              outer.top * search.scale.y,
                                              (outer.right - outer.left) * search.scale.x,
                                              (outer.bottom - outer.top) * search.scale.y});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.places;
}

std::unique_ptr<NativeWindow> CreateWin32Window(const WindowDesign& design,
                                                std::function<void()> on_close) {
  return std::make_unique<Win32Window>(design, std::move(on_close));
}

}  // namespace kelvane
