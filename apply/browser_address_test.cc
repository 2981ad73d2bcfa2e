#include "apply/browser_address.h"

#include <gtest/gtest.h>

#include "base/failure.h"

TEST(BrowserAddressTest, WebAddressesPassAndBareHostsGetHttp) {
  // In "server:8080/u.zip" the colon is followed by digits and then a slash, so it counts as a
  // port and not as the end of a scheme.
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
      // As a document line "UpdateURL: ..." gives it: the blank goes.
      {" http://192.0.2.10/u.zip", "http://192.0.2.10/u.zip"},
      {"\t server/u.zip \r", "http://server/u.zip"},
      // Bytes of the ANSI code page pass as they are.
      {"http://server/\xE9t\xE9.zip", "http://server/\xE9t\xE9.zip"},
  };
  for (const auto& [url, address] : kCases)
    EXPECT_EQ(BrowserAddress(url), address) << url;
}

TEST(BrowserAddressTest, EverythingElseIsRefused) {
  // "http:/server/u.zip" and "https:server" are refused because both slashes are required, and
  // "C:\\" and "c:/x" because a drive letter reads as a scheme of one letter.
  for (const char* url :
       {"file:///etc/passwd", "FILE://server/share/u.zip",
        "javascript:alert(1)", "data:text/html,<b>x</b>", "ftp://server/u.zip",
        "mailto:someone@example.com", "http:/server/u.zip", "https:server",
        "C:\\Windows\\notepad.exe", "c:/x", "/tmp/u.zip", "\\\\server\\u.zip",
        "~/u.zip", "./u.zip", "-x", " ", "",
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
  // The text is UTF-8 and the address is not: its other bytes are escaped.
  try {
    // Byte 0xE9 splits into 14 and 9, the digits E and 9, and so appears as "%E9".
    BrowserAddress("file:///\xE9t\xE9");
    FAIL() << "not refused";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(),
                 "The update cannot be shown in the web browser: "
                 "\"file:///%E9t%E9\" is not a web address. Only http:// "
                 "and https:// addresses are opened.");
  }
}
