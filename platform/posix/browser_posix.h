// Showing an address in the desktop's web browser through xdg-open.
#pragma once

#include <chrono>

#include "platform/browser.h"

class PosixBrowser : public Browser {
 public:
  explicit PosixBrowser(
      std::chrono::milliseconds wait_limit = std::chrono::seconds(5))
      : wait_limit_(wait_limit) {}

  /// Starts xdg-open with `url` as its one argument, without a shell, and
  /// waits for it to return, at most for the time limit: a desktop's opener
  /// returns at once, but where xdg-open runs the browser itself it returns
  /// only once the browser closes, so one still running by then is taken as
  /// showing the page. Throws Failure when xdg-open cannot be started or
  /// reports that it failed.
  void Open(const std::string& url) override;

 private:
  std::chrono::milliseconds wait_limit_;
};
