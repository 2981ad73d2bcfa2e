// The package download's progress window: a dialog-framed window that
// cannot be closed, with a progress bar and a label.
#include "platform/win32/progress_window_win32.h"

#include <commctrl.h>

#include "platform/win32/screen.h"
#include "platform/win32/wide_text.h"

namespace {

constexpr wchar_t kClassName[] = L"TformProgress";

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
  // Neither the user (Alt+F4) nor another program closes it: the download
  // frees it when it ends.
  if (message == WM_CLOSE) return 0;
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
  // A dialog frame and a caption without a system menu: no title-bar
  // buttons, so the window cannot be closed.
  window_.reset(CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kClassName,
                                L"Updating...", WS_POPUP | WS_CAPTION, left,
                                top, width, height, owner, nullptr, Instance(),
                                nullptr));
  if (!window_) return;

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
  label_.reset();
  bar_.reset();
  window_.reset();
}

void Win32ProgressWindow::SetPosition(int position) {
  if (!bar_) return;
  position = position < 0 ? 0 : position > 100 ? 100 : position;
  SendMessageW(bar_.get(), PBM_SETPOS, position, 0);
}

void Win32ProgressWindow::SetLabel(const std::string& text) {
  if (label_) SetWindowTextW(label_.get(), Utf8ToWide(text).c_str());
}
