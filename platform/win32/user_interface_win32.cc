// The windowing side over the Windows API: an application window that
// carries the title and the taskbar entry, message boxes, the form's window
// and the message loop.
#include "platform/win32/user_interface_win32.h"

#include <commctrl.h>
#include <objbase.h>

#include "platform/win32/cancellation_win32.h"
#include "platform/win32/name_buffer.h"
#include "platform/win32/progress_window_win32.h"
#include "platform/win32/screen.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";
constexpr wchar_t kFormClass[] = L"Tupdate";

// A null name gives the handle of the running program's own module; the call takes no reference,
// so there is nothing to free.
HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

HWND ToHandle(WindowRef window) { return reinterpret_cast<HWND>(window); }

}  // namespace

// The form goes before the application window because that window owns it: Windows destroys owned
// windows along with their owner, so in the other order form_ would be left with a dead handle.
Win32UserInterface::~Win32UserInterface() {
  form_.reset();
  application_window_.reset();
  if (com_initialized_) CoUninitialize();
}

void Win32UserInterface::Initialize() {
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, meaning COM was already set up on this thread, counts as success as well and also has
  // to be balanced by a CoUninitialize. A refusal leaves the flag false, so the destructor leaves
  // COM alone.
  com_initialized_ = SUCCEEDED(result);
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  RegisterClasses();
  // Hidden until a window shows; it hears of the session's end from now on.
  ApplicationWindow();
}

void Win32UserInterface::RegisterClasses() {
  if (classes_registered_) return;
  classes_registered_ = true;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.hInstance = Instance();
  window_class.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A class brush may be given as a system colour's index plus one; the addition keeps colour 0
  // apart from a null brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);

  window_class.lpfnWndProc = ApplicationProc;
  window_class.lpszClassName = kApplicationClass;
  RegisterClassExW(&window_class);

  // The same structure serves both classes; what changes for the second is the procedure and the
  // name.
  window_class.lpfnWndProc = FormProc;
  window_class.lpszClassName = kFormClass;
  RegisterClassExW(&window_class);
}

HWND Win32UserInterface::ApplicationWindow() {
  if (!application_window_) {
    // A box or the message loop may ask for this window before Initialize has run, and creation
    // fails for an unregistered class.
    RegisterClasses();
    // Zero size in the middle of the screen: nothing of it shows but its
    // taskbar entry, and boxes it owns are centred on the screen.
    application_window_.reset(CreateWindowExW(
        0, kApplicationClass, Utf8ToWide(title_).c_str(),
        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
        GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0,
        0, nullptr, nullptr, Instance(), this));
  }
  return application_window_.get();
}

HWND Win32UserInterface::ShownApplicationWindow() {
  HWND window = ApplicationWindow();
  // SW_SHOWNA makes the window visible without activating it, so the keyboard focus stays where it
  // was.
  if (window && !IsWindowVisible(window)) ShowWindow(window, SW_SHOWNA);
  return window;
}

LRESULT CALLBACK Win32UserInterface::ApplicationProc(HWND window,
                                                     UINT message,
                                                     WPARAM wparam,
                                                     LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // The object is stored in the window at the first chance. WM_NCCREATE then goes on to
    // DefWindowProcW, whose nonzero answer lets the creation continue.
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Messages that arrive ahead of WM_NCCREATE find a null pointer here, which is why WM_CLOSE
  // tests self.
  auto* self = reinterpret_cast<Win32UserInterface*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
  // The session ends: the run stops where it stands, as after a closing
  // signal on Linux.
  if (message == WM_QUERYENDSESSION) {
    SessionEndCancellation::SessionEnds();
    return TRUE;
  }
  if (message == WM_ENDSESSION) {
    // wparam is nonzero when the session really ends. WM_QUERYENDSESSION has reported the end
    // before this, so SessionEnds must bear being called twice.
    if (wparam) SessionEndCancellation::SessionEnds();
    return 0;
  }
  if (message == WM_CLOSE) {
    // Closing the taskbar entry closes the form, which ends the program.
    // Before the form has its window there is nothing to close yet.
    if (self && self->form_) SendMessageW(self->form_.get(), WM_CLOSE, 0, 0);
    // DefWindowProcW would destroy the window on WM_CLOSE; returning here leaves that to
    // RunMessageLoop or the destructor.
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32UserInterface::FormProc(HWND window, UINT message,
                                              WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    // The form is the main window: closing it ends the message loop, and
    // the program then ends normally.
    PostQuitMessage(0);
    // The form still exists after this; RunMessageLoop destroys it once its loop has ended.
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32UserInterface::SetTitle(const std::string& title) {
  // The title is kept even when there is no window yet, since ApplicationWindow reads it at
  // creation.
  title_ = title;
  if (application_window_)
    SetWindowTextW(application_window_.get(), Utf8ToWide(title_).c_str());
}

void Win32UserInterface::ShowMessageBox(const std::string& caption,
                                        const std::string& text,
                                        BoxIcon icon) {
  // The form is a topmost window that does not own the box, so without MB_TOPMOST the box could
  // end up beneath it.
  UINT style = MB_OK | MB_APPLMODAL | MB_SETFOREGROUND | MB_TOPMOST;
  if (icon == BoxIcon::kError) style |= MB_ICONERROR;
  // MessageBoxW returns zero when no box could be shown, and the caller then gets an exception.
  if (!MessageBoxW(ShownApplicationWindow(), Utf8ToWide(text).c_str(),
                   Utf8ToWide(caption).c_str(), style))
    throw LastSystemFailure("show box", caption);
}

std::optional<WindowRef> Win32UserInterface::FindTopLevelWindow(
    const std::string& title) {
  NameBuffer caption(title);
  // The title's bytes are taken as ANSI text, not converted from UTF-8. The whole caption has to
  // match, though upper and lower case count as equal.
  HWND window = FindWindowA(nullptr, caption.get());
  if (!window) return std::nullopt;
  return reinterpret_cast<WindowRef>(window);
}

bool Win32UserInterface::IsIconic(WindowRef window) {
  // Without the leading :: the name would mean this method instead of the Windows function.
  return ::IsIconic(ToHandle(window)) != 0;
}

void Win32UserInterface::ShowNormal(WindowRef window) {
  ShowWindow(ToHandle(window), SW_SHOWNORMAL);
}

void Win32UserInterface::SetForeground(WindowRef window) {
  SetForegroundWindow(ToHandle(window));
}

std::unique_ptr<ProgressWindow> Win32UserInterface::CreateProgressWindow() {
  return std::make_unique<Win32ProgressWindow>(ShownApplicationWindow());
}

void Win32UserInterface::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PM_REMOVE has already taken the request off the queue, so it is put back with its exit
      // code for the GetMessageW in RunMessageLoop. Going on with the loop instead of returning
      // would find it again and again.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::string Win32UserInterface::ThousandsSeparator() {
  wchar_t separator[8] = {};
  int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND,
                          separator, 8);
  // The count includes the terminating null: a comma gives 2 and yields one character, an empty
  // separator gives 1 and a failed call gives 0.
  if (n <= 1) return "";
  return WideToUtf8(std::wstring_view(separator, n - 1));
}

// Must be called on the thread that runs the message loop. It may come before the loop starts: the
// request waits in the queue and ends the loop when reached.
void Win32UserInterface::PostQuit() { PostMessageW(nullptr, WM_QUIT, 0, 0); }

void Win32UserInterface::RunMessageLoop(const std::string& caption, int width,
                                        int height) {
  HWND owner = ShownApplicationWindow();
  const DWORD style = WS_POPUP;
  const DWORD ex_style = WS_EX_TOPMOST;
  RECT bounds = {0, 0, ScaleFrom96(width), ScaleFrom96(height)};
  // Turns the wanted client area into the outer size. The call can move left and top below zero,
  // so the width and height are taken as differences.
  AdjustWindowRectEx(&bounds, style, FALSE, ex_style);
  form_.reset(CreateWindowExW(
      ex_style, kFormClass, Utf8ToWide(caption).c_str(), style, CW_USEDEFAULT,
      CW_USEDEFAULT, bounds.right - bounds.left, bounds.bottom - bounds.top,
      owner, nullptr, Instance(), nullptr));
  if (form_) {
    ShowWindow(form_.get(), SW_SHOW);
    // Paints the form at once rather than when the loop gets round to it.
    UpdateWindow(form_.get());
  }

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; a plain truth test would take -1 for a
  // message.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Owned window first, as in the destructor. The classes stay registered, so a later call can
  // create both windows again.
  form_.reset();
  application_window_.reset();
}
