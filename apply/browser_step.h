// The way out when the package could not be fetched: its address in the
// web browser.
#pragma once

#include <string>

#include "platform/browser.h"

/// Shows `url` in the web browser as BrowserAddress gives it. Throws
/// Failure when it is no web address (nothing is opened) or the browser
/// cannot show it.
void ShowInBrowser(Browser& browser, const std::string& url);
