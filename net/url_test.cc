#include "net/url.h"

#include <gtest/gtest.h>

TEST(UrlSplitTest, BaseHostAndPath) {
  struct Case {
    std::string url;
    std::string base;
    std::string host;
    std::string path;
  };
  const Case cases[] = {
      {"http://server/dir/file.zip", "http://server/", "server",
       "/dir/file.zip"},
      {"http://server/", "http://server/", "server", "/"},
      {"http://server", "http://server/", "server", ""},
      {"http://server/dir/list.php?id=7&v=2", "http://server/", "server",
       "/dir/list.php?id=7&v=2"},
      {"server/dir/file.zip", "server/", "server", "/dir/file.zip"},
      {"http://server:8080/dir/file.zip", "http://server:8080/",
       "server:8080", "/dir/file.zip"},
      {"https:/server/x", "https:/server/", "server", "/x"},
      {"HTTP://SERVER/A", "HTTP://SERVER/", "HTTP://SERVER", "/A"},
      {"ftp://server/x", "ftp://server/", "ftp://server", "/x"},
      {"http://server?x=1", "http://server?x=1/", "server?x=1", ""},
      {"http://192.0.2.10/u.zip", "http://192.0.2.10/", "192.0.2.10",
       "/u.zip"},
      {"", "", "", ""},
      {"a", "a/", "a", ""},
      {"http", "http/", "", ""},
      {"http://server//x", "http://server/", "server", "//x"},
      {"http://server/#top", "http://server/", "server", "/#top"},
      {"/", "/", "", "/"},
      {"//", "//", "/", "/"},
      {"http:/", "http:/", "", ""},
      {"httpx", "httpx/", "", ""},
      {"http://a", "http://a/", "a", ""},
      {"http://", "http://", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ExtractBaseURL(c.url), c.base);
    HostAndPath split = ExtractHostAndPath(c.url);
    EXPECT_EQ(split.host, c.host);
    EXPECT_EQ(split.path, c.path);
    // Holds for "https:/server/x" as well, since one slash does not make a TLS address.
    EXPECT_FALSE(split.tls);
  }
}

TEST(UrlSplitTest, HttpsInAnyCaseIsATlsAddressOfTheSameHostAndPath) {
  struct Case {
    std::string url;
    std::string host;
    std::string path;
  };
  const Case cases[] = {
      {"https://server/dir/file.zip", "server", "/dir/file.zip"},
      {"HTTPS://Server/A", "Server", "/A"},
      {"hTTps://server", "server", ""},
      {"https://server/dir/list.php?id=7&v=2", "server",
       "/dir/list.php?id=7&v=2"},
      {"https://", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HostAndPath split = ExtractHostAndPath(c.url);
    EXPECT_EQ(split.host, c.host);
    EXPECT_EQ(split.path, c.path);
    EXPECT_TRUE(split.tls);
  }
}
