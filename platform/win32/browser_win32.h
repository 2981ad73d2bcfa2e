// Showing an address in the web browser by automation of the system's
// browser, "InternetExplorer.Application".
#pragma once

#include "platform/browser.h"

class Win32Browser : public Browser {
 public:
  /// Creates the browser's automation object, in process or as a local
  /// server, through its late-bound dispatch interface, sets "Visible" and
  /// calls "Navigate" with `url` (bytes in the ANSI code page, converted
  /// with CP_ACP); the object is released on every path and
  /// its window stays open. The component runtime must be initialised on
  /// this thread. Throws Failure with the description that the system or
  /// the browser gives of a failed call.
  void Open(const std::string& url) override;
};
