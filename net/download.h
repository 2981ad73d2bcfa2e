// The download driver: one resource over HTTP/1.0 into the package file
// with the progress window, or into a text.
#pragma once

#include <string>

#include "net/http_get.h"

/// Fetches `url`. Mode 1 (file mode) stores the body in "u.zip" in the
/// executable's folder while the progress window is shown, and leaves
/// `text` empty; any other mode collects the body in `text`. Sets
/// DownloadState to 1 or 2 before the first attempt; the first attempt goes
/// to the URL's host, a second one to FallbackAddress. Returns normally
/// after every outcome of the transfer; throws Failure only when "u.zip"
/// cannot be opened. The progress window is gone when it returns or throws.
void Download(DownloadContext context, const std::string& url, int mode,
              std::string& text);
