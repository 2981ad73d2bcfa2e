// The terminal's stand-in for the windowing toolkit.
#pragma once

#include "platform/posix/cancellation_posix.h"
#include "platform/user_interface.h"

class PosixUserInterface : public UserInterface {
 public:
  explicit PosixUserInterface(SignalCancellation& closing)
      : closing_(closing) {}

  /// From here on SIGTERM, SIGINT and SIGHUP cancel the run, and close a
  /// copy that stays open, with exit code 0.
  void Initialize() override;
  void SetTitle(const std::string& title) override { title_ = title; }
  /// Writes "caption: text" to standard error and, when standard input is a
  /// terminal, waits for Enter.
  void ShowMessageBox(const std::string& caption, const std::string& text,
                      BoxIcon icon) override;
  /// There are no windows here: nothing is ever found.
  std::optional<WindowRef> FindTopLevelWindow(const std::string&) override {
    return std::nullopt;
  }
  bool IsIconic(WindowRef) override { return false; }
  void ShowNormal(WindowRef) override {}
  void SetForeground(WindowRef) override {}
  /// A one-line display on standard error when it is a terminal, nothing
  /// otherwise.
  std::unique_ptr<ProgressWindow> CreateProgressWindow() override;
  /// Paints the progress display when it has changed.
  void ProcessMessages() override;
  /// From the C library's numeric locale as the environment sets it.
  std::string ThousandsSeparator() override;
  void PostQuit() override { quit_requested_ = true; }
  /// Returns at once after a quit request; otherwise waits for one of the
  /// closing signals.
  void RunMessageLoop(const std::string& caption, int width,
                      int height) override;

 private:
  SignalCancellation& closing_;
  std::string title_;
  bool quit_requested_ = false;
  ProgressWindow* live_progress_ = nullptr;
};
