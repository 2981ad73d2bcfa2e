// The package download's progress window: a dialog-framed window that
// cannot be closed, with a progress bar and a label.
#pragma once

#include "platform/user_interface.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

class Win32ProgressWindow : public ProgressWindow {
 public:
  /// Builds the window "Updating..." (350 x 120 at 96 dpi, centred on the
  /// screen, on top of other windows), owned by `owner`, and shows it.
  explicit Win32ProgressWindow(HWND owner);
  /// Frees the label, the bar and the window, in that order.
  ~Win32ProgressWindow() override;

  void SetPosition(int position) override;
  void SetLabel(const std::string& text) override;

  /// Control identifiers of the bar ("pbarProgress") and the label
  /// ("Label2"), by which tests find them.
  static constexpr int kBarId = 101;
  static constexpr int kLabelId = 102;

 private:
  UniqueWindow window_;
  UniqueWindow bar_;
  UniqueWindow label_;
  UniqueFont font_;
};
