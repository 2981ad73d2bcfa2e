#include "net/redirect.h"

#include <gtest/gtest.h>

#include "base/failure.h"

TEST(RedirectTest, ALocationResolvesAgainstTheUrlItAnswered) {
  const RequestUrl base{false, "server", "/dir/file.zip?v=1"};
  struct Case {
    const char* location;
    const char* url;
    bool user_dropped;
  } cases[] = {
      {"http://cdn.test/a/u.zip", "http://cdn.test/a/u.zip", false},
      {"HTTPS://CDN.Test/u.zip", "https://cdn.test/u.zip", false},
      {"https://cdn.test:443/u.zip", "https://cdn.test/u.zip", false},
      {"http://cdn.test:80", "http://cdn.test/", false},
      {"http://cdn.test?x=1", "http://cdn.test/?x=1", false},
      {"//cdn.test/u.zip", "http://cdn.test/u.zip", false},
      {"/other/u.zip", "http://server/other/u.zip", false},
      {"u2.zip", "http://server/dir/u2.zip", false},
      {"./sub/u2.zip", "http://server/dir/sub/u2.zip", false},
      {"../u2.zip", "http://server/u2.zip", false},
      {"../../../u2.zip", "http://server/u2.zip", false},
      {"/a/./b/../c/", "http://server/a/c/", false},
      {"?v=2", "http://server/dir/file.zip?v=2", false},
      {"", "http://server/dir/file.zip?v=1", false},
      {"#part", "http://server/dir/file.zip?v=1", false},
      {"u2.zip#part", "http://server/dir/u2.zip", false},
      // Blanks and bytes beyond ASCII as the request line needs them.
      {"/my files/\xC3\xA4.zip", "http://server/my%20files/%C3%A4.zip", false},
      // A user name and password are dropped.
      {"http://ann:secret@cdn.test/u.zip", "http://cdn.test/u.zip", true},
      {"//ann@cdn.test/u.zip", "http://cdn.test/u.zip", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    bool dropped = false;
    EXPECT_EQ(ResolveRedirect(base, c.location, dropped).Text(), c.url);
    EXPECT_EQ(dropped, c.user_dropped);
  }
}

TEST(RedirectTest, LocationsThatAreNotFollowed) {
  struct Case {
    RequestUrl base;
    std::string location;
    ErrorKind kind;
  } cases[] = {
      {{true, "server", "/u.zip"}, "http://server/u.zip", ErrorKind::kOther},
      {{true, "server", "/u.zip"}, "HTTP://cdn.test/u.zip", ErrorKind::kOther},
      {{false, "server", "/u.zip"}, "ftp://server/u.zip", ErrorKind::kOther},
      {{false, "server", "/u.zip"}, "file:///etc/passwd", ErrorKind::kOther},
      {{false, "server", "/u.zip"}, "javascript:alert(1)", ErrorKind::kOther},
      {{false, "server", "/u.zip"}, "http://server:8080/u", ErrorKind::kOther},
      {{true, "server", "/u.zip"}, "https://server:80/u", ErrorKind::kOther},
      {{false, "server", "/u.zip"}, "http:/u.zip", ErrorKind::kDamaged},
      {{false, "server", "/u.zip"}, "http:///u.zip", ErrorKind::kDamaged},
      {{false, "server", "/u.zip"}, "//", ErrorKind::kDamaged},
      {{false, "server", "/u.zip"}, "http://[::1]/u.zip", ErrorKind::kDamaged},
      {{false, "server", "/u.zip"}, "http://a b/u.zip", ErrorKind::kDamaged},
      {{false, "server", "/u.zip"}, "/u.zip\r\nX: y", ErrorKind::kDamaged},
      {{false, "server", "/u.zip"}, std::string("/u\0.zip", 7),
       ErrorKind::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.location));
    bool dropped = false;
    try {
      const RequestUrl url = ResolveRedirect(c.base, c.location, dropped);
      ADD_FAILURE() << "followed to " << url.Text();
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << failure.what();
    }
  }
}

TEST(RedirectTest, WhereEachRequestOfAnAttemptGoes) {
  const std::string fallback = "192.0.2.10";
  const RequestUrl first{false, "server", "/u.zip"};
  struct Case {
    const char* name;
    RequestUrl url;
    bool first_request;
    bool second_attempt;
    TcpPeer peer;
    const char* host;
    const char* tls_name;
  } cases[] = {
      {"first attempt, by name", first, true, false, {"server", "", 80},
       "server", ""},
      {"second attempt: the fallback address, an empty Host", first, true,
       true, {"", fallback, 80}, "", ""},
      {"first attempt, a redirect", {true, "cdn.test", "/u.zip"}, false,
       false, {"cdn.test", "", 443}, "cdn.test", "cdn.test"},
      {"second attempt, a redirect to another host",
       {true, "cdn.test", "/u.zip"}, false, true, {"cdn.test", "", 443},
       "cdn.test", "cdn.test"},
      {"second attempt, a redirect back to the first host",
       {false, "SERVER", "/v2/u.zip"}, false, true, {"", fallback, 80},
       "SERVER", ""},
      {"second attempt, over TLS to the first host",
       {true, "server", "/u.zip"}, false, true, {"", fallback, 443}, "server",
       "server"},
      {"second attempt of an https URL", {true, "server", "/u.zip"}, true,
       true, {"", fallback, 443}, "", "server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RequestPlan plan =
        PlanRequest(c.url, c.first_request, first.host,
                    c.second_attempt ? &fallback : nullptr);
    EXPECT_EQ(plan.peer, c.peer);
    EXPECT_EQ(plan.host, c.host);
    EXPECT_EQ(plan.path, c.url.path);
    EXPECT_EQ(plan.tls_name, c.tls_name);
    EXPECT_EQ(plan.proxy, std::nullopt);
  }
}
