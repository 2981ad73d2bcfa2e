// The safe form of the address handed to the web browser: the package URL
// comes from the network unchecked.
#pragma once

#include <string>

/// The address the browser is given for `url`: an http:// or https://
/// address (scheme in any case) unchanged, a host and path without a scheme
/// ("server/dir/u.zip", "server:8080/u.zip") with "http://" in front.
/// Throws Failure for every other scheme ("file:", "javascript:", ...), a
/// local path, an empty address and one with control characters, so that
/// nothing but a web address ever reaches the browser.
std::string BrowserAddress(const std::string& url);
