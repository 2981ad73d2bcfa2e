// The package download's progress window: a dialog-framed window with a
// progress bar, a label and a close box that stops the download.
#include "platform/win32/progress_window_win32.h"

#include <commctrl.h>

#include "platform/win32/screen.h"
#include "platform/win32/wide_text.h"

namespace {

constexpr wchar_t kClassName[] = L"TformProgress";

// The window that lives now, and whether it was asked to close.
HWND g_live_window = nullptr;
bool g_close_requested = false;

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
  // The close box and Alt+F4 arrive as WM_CLOSE (through SC_CLOSE), as
  // another program's close does; Esc as a key. Each asks the download to
  // stop, which frees the window once it has.
  if (message == WM_CLOSE ||
      (message == WM_KEYDOWN && wparam == VK_ESCAPE)) {
    if (window == g_live_window) g_close_requested = true;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

void RegisterProgressClass() {
  static const bool registered = [] {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = ProgressProc;
    window_class.hInstance = Instance();
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

// The message font's face at 11 points.
HFONT CreateLabelFont() {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  LOGFONTW font = {};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics,
                            0))
    font = metrics.lfMessageFont;
  else
    lstrcpynW(font.lfFaceName, L"Tahoma", LF_FACESIZE);
  font.lfHeight = -MulDiv(11, ScreenDpi(), 72);
  font.lfWidth = 0;
  return CreateFontIndirectW(&font);
}

HWND CreateChild(HWND parent, const wchar_t* window_class, DWORD style, int id,
                 int left, int top, int width, int height) {
  return CreateWindowExW(
      0, window_class, L"", WS_CHILD | WS_VISIBLE | style, ScaleFrom96(left),
      ScaleFrom96(top), ScaleFrom96(width), ScaleFrom96(height), parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
}

}  // namespace

Win32ProgressWindow::Win32ProgressWindow(HWND owner) {
  RegisterProgressClass();
  const int width = ScaleFrom96(350);
  const int height = ScaleFrom96(120);
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // A dialog frame and a caption with the system menu: a close box is the
  // only title-bar button.
  window_.reset(CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kClassName,
                                L"Updating...",
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, left, top,
                                width, height, owner, nullptr, Instance(),
                                nullptr));
  if (!window_) return;
  g_live_window = window_.get();
  g_close_requested = false;

  font_.reset(CreateLabelFont());
  // As designed, wider than the window: the window's edge cuts off what
  // does not fit, and the text stays on one line.
  label_.reset(CreateChild(window_.get(), L"STATIC",
                           SS_LEFTNOWORDWRAP | SS_NOPREFIX, kLabelId, 20, 70,
                           400, 53));
  if (label_ && font_)
    SendMessageW(label_.get(), WM_SETFONT,
                 reinterpret_cast<WPARAM>(font_.get()), FALSE);
  bar_.reset(
      CreateChild(window_.get(), PROGRESS_CLASSW, 0, kBarId, 10, 10, 300, 30));
  if (bar_) SendMessageW(bar_.get(), PBM_SETRANGE32, 0, 100);

  ShowWindow(window_.get(), SW_SHOWNORMAL);
  UpdateWindow(window_.get());
}

Win32ProgressWindow::~Win32ProgressWindow() {
  if (window_ && window_.get() == g_live_window) {
    g_live_window = nullptr;
    g_close_requested = false;
  }
  label_.reset();
  bar_.reset();
  window_.reset();
}

void Win32ProgressWindow::SetPosition(int position) {
  if (!bar_) return;
  if (marquee_) {
    SendMessageW(bar_.get(), PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongPtrW(bar_.get(), GWL_STYLE,
                      GetWindowLongPtrW(bar_.get(), GWL_STYLE) & ~PBS_MARQUEE);
    marquee_ = false;
  }
  position = position < 0 ? 0 : position > 100 ? 100 : position;
  SendMessageW(bar_.get(), PBM_SETPOS, position, 0);
}

void Win32ProgressWindow::SetEndUnknown() {
  if (!bar_ || marquee_) return;
  SetWindowLongPtrW(bar_.get(), GWL_STYLE,
                    GetWindowLongPtrW(bar_.get(), GWL_STYLE) | PBS_MARQUEE);
  // A block runs along the bar every 30 ms, while messages run.
  SendMessageW(bar_.get(), PBM_SETMARQUEE, TRUE, 30);
  marquee_ = true;
}

bool Win32ProgressWindow::CloseRequested() { return g_close_requested; }

bool Win32ProgressWindow::LetLiveWindowRun() {
  if (!g_live_window) return false;
  MSG message;
  // Its own messages and its controls', never another window's (nor the
  // quit request, which belongs to no window).
  while (PeekMessageW(&message, g_live_window, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return g_close_requested;
}

void Win32ProgressWindow::SetLabel(const std::string& text) {
  if (label_) SetWindowTextW(label_.get(), Utf8ToWide(text).c_str());
}
