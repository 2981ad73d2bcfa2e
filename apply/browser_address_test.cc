#include "apply/browser_address.h"

#include <gtest/gtest.h>

#include "base/failure.h"

TEST(BrowserAddressTest, WebAddressesPassAndBareHostsGetHttp) {
  const std::pair<const char*, const char*> kCases[] = {
      {"http://server/dir/u.zip?id=7&v=2", "http://server/dir/u.zip?id=7&v=2"},
      {"HTTPS://Server/u.zip", "HTTPS://Server/u.zip"},
      {"hTtP://server", "hTtP://server"},
      {"server/dir/u.zip", "http://server/dir/u.zip"},
      {"server:8080/u.zip", "http://server:8080/u.zip"},
      {"server:8080", "http://server:8080"},
      {"192.0.2.10/u.zip", "http://192.0.2.10/u.zip"},
      {"[2001:db8::1]/u.zip", "http://[2001:db8::1]/u.zip"},
      {"localhost?x=a:b", "http://localhost?x=a:b"},
  };
  for (const auto& [url, address] : kCases)
    EXPECT_EQ(BrowserAddress(url), address) << url;
}

TEST(BrowserAddressTest, EverythingElseIsRefused) {
  for (const char* url :
       {"file:///etc/passwd", "FILE://server/share/u.zip",
        "javascript:alert(1)", "data:text/html,<b>x</b>", "ftp://server/u.zip",
        "mailto:someone@example.com", "http:/server/u.zip", "https:server",
        "C:\\Windows\\notepad.exe", "c:/x", "/tmp/u.zip", "\\\\server\\u.zip",
        "~/u.zip", "./u.zip", "-x", " http://server/u.zip", "",
        "http://server/\nfile:///etc/passwd", "http://server/\x7f"}) {
    EXPECT_THROW(BrowserAddress(url), Failure) << url;
  }
}

TEST(BrowserAddressTest, TheRefusalNamesTheAddress) {
  try {
    BrowserAddress("file:///etc/passwd");
    FAIL() << "not refused";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(),
                 "The update cannot be shown in the web browser: "
                 "\"file:///etc/passwd\" is not a web address. Only http:// "
                 "and https:// addresses are opened.");
  }
}
