// The safe form of the address handed to the web browser: the package URL
// comes from the network unchecked.
#pragma once

#include <string>

/// The address the browser is given for `url` (bytes in the ANSI code
/// page, as the settings file and the update document give it), without
/// the blanks and control characters around it: an http:// or https://
/// address (scheme in any case) unchanged, a host and path without a scheme
/// ("server/dir/u.zip", "server:8080/u.zip") with "http://" in front.
/// Throws Failure for every other scheme ("file:", "javascript:", ...), a
/// local path, an empty address and one with control characters inside, so
/// that nothing but a web address ever reaches the browser. The failure's
/// text shows the address with its bytes above 126 as "%XX", since it is
/// UTF-8 and the address is not.
std::string BrowserAddress(const std::string& url);
