// The terminal's stand-in for the windowing toolkit.
#include "platform/posix/user_interface_posix.h"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <optional>

namespace {

// Like a window, the line is painted when messages are let run, not at
// every change, so that a fast download does not flood the terminal.
class TerminalProgress : public ProgressWindow {
 public:
  explicit TerminalProgress(ProgressWindow*& live)
      : live_(live), shown_(isatty(STDERR_FILENO)) {
    live_ = this;
  }
  ~TerminalProgress() override {
    live_ = nullptr;
    Paint();
    if (shown_) std::fputs("\n", stderr);
  }
  void SetPosition(int position) override {
    position_ = position < 0 ? 0 : position > 100 ? 100 : position;
    dirty_ = true;
  }
  void SetEndUnknown() override {
    position_.reset();
    dirty_ = true;
  }
  void SetLabel(const std::string& text) override {
    label_ = text;
    dirty_ = true;
  }
  /// A terminal's line cannot be closed; SIGINT cancels the whole run.
  bool CloseRequested() override { return false; }
  void Paint() {
    if (!shown_ || !dirty_) return;
    dirty_ = false;
    if (position_)
      std::fprintf(stderr, "\rUpdating... %3d%%  %s\033[K", *position_,
                   label_.c_str());
    else
      std::fprintf(stderr, "\rUpdating...  %s\033[K", label_.c_str());
    std::fflush(stderr);
  }

 private:
  ProgressWindow*& live_;
  bool shown_;
  bool dirty_ = true;
  std::optional<int> position_ = 0;  // none: the end is not known
  std::string label_;
};

}  // namespace

std::unique_ptr<ProgressWindow> PosixUserInterface::CreateProgressWindow() {
  return std::make_unique<TerminalProgress>(live_progress_);
}

void PosixUserInterface::ProcessMessages() {
  if (live_progress_) static_cast<TerminalProgress*>(live_progress_)->Paint();
}

std::string PosixUserInterface::ThousandsSeparator() {
  locale_t locale = newlocale(LC_NUMERIC_MASK, "", nullptr);
  if (!locale) return "";
  std::string separator = nl_langinfo_l(THOUSEP, locale);
  freelocale(locale);
  return separator;
}

void PosixUserInterface::Initialize() { closing_.Install(); }

void PosixUserInterface::ShowMessageBox(const std::string& caption,
                                        const std::string& text, BoxIcon) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  if (isatty(STDIN_FILENO)) {
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
}

void PosixUserInterface::RunMessageLoop(const std::string&, int, int) {
  if (!quit_requested_) closing_.WaitForSignal();
}
