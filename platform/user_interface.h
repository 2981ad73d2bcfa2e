// The windowing side of the program: application title, message boxes,
// other programs' windows, the main window and its message loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum class BoxIcon {
  kNone,
  kError,
};

/// Opaque reference to a top-level window of any process.
using WindowRef = std::uintptr_t;

/// The small window that shows a package download's progress.
/// Freed (closed) on destruction. The download sets the bar and the label
/// only when what they show changes, and lets messages run at most about 30
/// times a second, so a window may do its painting in ProcessMessages.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  /// Bar position; values outside 0 to 100 are clamped.
  virtual void SetPosition(int position) = 0;
  /// The bar shows that the download goes on without telling how far it
  /// has come, until the next SetPosition: the end is not known.
  virtual void SetEndUnknown() = 0;
  virtual void SetLabel(const std::string& text) = 0;
  /// True once the user has closed the window (its close box, Esc,
  /// Alt+F4): the download is to stop. The window stays until it is freed.
  /// Where a window can be closed, the cancellation's waits let its
  /// messages run and count the close as well, so that it is heard while
  /// the download waits for the server.
  virtual bool CloseRequested() = 0;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  /// Prepares the toolkit (and the component runtime where there is one).
  virtual void Initialize() = 0;
  /// The application title: taskbar entry and default box caption.
  virtual void SetTitle(const std::string& title) = 0;

  /// A modal box with one OK button; returns when it has been closed. The
  /// texts are UTF-8, as every text the user reads. Throws a Failure when
  /// the box cannot be shown at all (no desktop to show it on, no memory).
  virtual void ShowMessageBox(const std::string& caption,
                              const std::string& text, BoxIcon icon) = 0;

  /// A top-level window whose title is exactly `title`, of any class.
  virtual std::optional<WindowRef> FindTopLevelWindow(
      const std::string& title) = 0;
  virtual bool IsIconic(WindowRef window) = 0;
  virtual void ShowNormal(WindowRef window) = 0;
  virtual void SetForeground(WindowRef window) = 0;

  /// Builds and shows the download's progress window.
  virtual std::unique_ptr<ProgressWindow> CreateProgressWindow() = 0;
  /// Lets pending window messages run (repaints, input).
  virtual void ProcessMessages() = 0;
  /// The user's thousands separator, e.g. "," or "" when there is none.
  virtual std::string ThousandsSeparator() = 0;

  /// Queues the quit request for the message loop; nothing takes it before
  /// the loop runs.
  virtual void PostQuit() = 0;

  /// Gives the form its window (`caption`, client area `width` x `height`)
  /// and runs the message loop until the quit request or until the program
  /// is closed from outside.
  virtual void RunMessageLoop(const std::string& caption, int width,
                              int height) = 0;
};
