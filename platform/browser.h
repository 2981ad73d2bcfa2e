// Showing an address in the system's web browser.
#pragma once

#include <string>

class Browser {
 public:
  virtual ~Browser() = default;
  /// Opens a visible browser window on `url`, which stays open after this
  /// returns. `url` is bytes in the ANSI code page, as the settings file
  /// and the update document give it. Throws Failure with the system's
  /// description when it cannot.
  virtual void Open(const std::string& url) = 0;
};
