// The windowing side over the Windows API: an application window that
// carries the title and the taskbar entry, message boxes, the form's window
// and the message loop.
#pragma once

#include "platform/user_interface.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

class Win32UserInterface : public UserInterface {
 public:
  /// Releases COM when Initialize took it.
  ~Win32UserInterface() override;

  /// COM for this thread as a single-threaded apartment, the common
  /// controls (progress bar), and the hidden application window, which
  /// tells SessionEndCancellation when the session ends.
  void Initialize() override;
  /// The caption of the application window, a zero-size window that owns
  /// every other window of the program, so the taskbar shows one entry
  /// under this title once the program shows a window.
  void SetTitle(const std::string& title) override;
  /// MessageBoxW owned by the application window, the texts from UTF-8:
  /// modal, centred, one OK that Esc and the close button answer as well.
  void ShowMessageBox(const std::string& caption, const std::string& text,
                      BoxIcon icon) override;
  /// FindWindowA with no class; the title is cut to 127 characters.
  std::optional<WindowRef> FindTopLevelWindow(
      const std::string& title) override;
  bool IsIconic(WindowRef window) override;
  void ShowNormal(WindowRef window) override;
  void SetForeground(WindowRef window) override;
  std::unique_ptr<ProgressWindow> CreateProgressWindow() override;
  /// Runs what is queued; a quit request found on the way stays queued for
  /// the message loop.
  void ProcessMessages() override;
  /// The user's LOCALE_STHOUSAND in UTF-8.
  std::string ThousandsSeparator() override;
  /// WM_QUIT posted to this thread's queue (PostMessage with no window).
  void PostQuit() override;
  /// Creates the form's window (a borderless pop-up on top of other
  /// windows, the size scaled from 96 dpi, the position left to the
  /// system), shows it and takes messages until WM_QUIT. Closing the form
  /// or the application window ends the loop.
  void RunMessageLoop(const std::string& caption, int width,
                      int height) override;

 private:
  static LRESULT CALLBACK ApplicationProc(HWND window, UINT message,
                                          WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam);
  void RegisterClasses();
  /// The application window, created hidden on first use.
  HWND ApplicationWindow();
  /// The application window, made visible (at zero size) so that the
  /// program has its taskbar entry while it shows a window.
  HWND ShownApplicationWindow();

  bool com_initialized_ = false;
  bool classes_registered_ = false;
  std::string title_;
  UniqueWindow application_window_;
  UniqueWindow form_;
};
