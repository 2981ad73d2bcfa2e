// The way out when the package could not be fetched.
#include "apply/browser_step.h"

#include "apply/browser_address.h"

void ShowInBrowser(Browser& browser, const std::string& url) {
  browser.Open(BrowserAddress(url));
}
