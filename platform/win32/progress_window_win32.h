// The package download's progress window: a dialog-framed window with a
// progress bar, a label and a close box that stops the download.
#pragma once

#include "platform/user_interface.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

class Win32ProgressWindow : public ProgressWindow {
 public:
  /// Builds the window "Updating..." (350 x 120 at 96 dpi, centred on the
  /// screen, on top of other windows, a close box its only title-bar
  /// button), owned by `owner`, and shows it. One lives at a time.
  explicit Win32ProgressWindow(HWND owner);
  /// Frees the label, the bar and the window, in that order.
  ~Win32ProgressWindow() override;

  void SetPosition(int position) override;
  /// The bar as a marquee.
  void SetEndUnknown() override;
  void SetLabel(const std::string& text) override;
  /// True once the window was asked to close: its close box, Alt+F4, Esc,
  /// or WM_CLOSE from another program. It stays until it is freed.
  bool CloseRequested() override;

  /// Lets the messages of the progress window that lives now, if any, run
  /// (and only those), so that it repaints and hears its close while the
  /// download waits; true once it was asked to close.
  static bool LetLiveWindowRun();

  /// Control identifiers of the bar ("pbarProgress") and the label
  /// ("Label2"), by which tests find them.
  static constexpr int kBarId = 101;
  static constexpr int kLabelId = 102;

 private:
  UniqueWindow window_;
  UniqueWindow bar_;
  UniqueWindow label_;
  UniqueFont font_;
  bool marquee_ = false;
};
