// The proxy settings' texts as curl and Windows read them.
#include "platform/proxy_rules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace {

// A list of hosts that go without the proxy, a host, and whether it does.
struct ExemptionCase {
  const char* list;
  const char* host;
  bool exempt;
};

// The table's length is deduced from the array, so rows can be added without keeping a count. Both
// list matchers share this signature and therefore this loop.
template <std::size_t N>
void ExpectExemptions(bool (*matches)(std::string_view, std::string_view),
                      const ExemptionCase (&cases)[N]) {
  for (const ExemptionCase& c : cases) {
    // Names the list and the host in a failure's output; EXPECT_EQ then lets the remaining rows
    // run.
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(matches(c.list, c.host), c.exempt);
  }
}

TEST(ParseProxyTest, NamesAnHttpProxyWithoutItsLogin) {
  struct Case {
    const char* text;
    TcpPeer peer;
  };
  // The peers are written as host, address and port, with either the host or the address empty.
  // Rows that name no port expect the 1080 passed below. The login row has an "@" inside its
  // password, so a search for the first "@" would fail it.
  const Case cases[] = {
      {"proxy.example:3128", {"proxy.example", "", 3128}},
      {"http://proxy.example:3128/", {"proxy.example", "", 3128}},
      {"HTTP://10.0.0.1", {"", "10.0.0.1", 1080}},
      {"  http://user:p@ss@proxy.example:8080  ", {"proxy.example", "", 8080}},
      {"proxy.example", {"proxy.example", "", 1080}},
      {"proxy.example/path", {"proxy.example", "", 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseProxy(c.text, 1080), c.peer);
  }
  // A blank setting means that no proxy is set, which is not an error, unlike the texts refused
  // below.
  EXPECT_EQ(ParseProxy("", 80), std::nullopt);
  EXPECT_EQ(ParseProxy(" \t", 80), std::nullopt);
  // Two kinds of proxy that are refused, then bad ports: missing, not a number, just below and
  // just above the valid range, and one too long for an int.
  for (const char* refused :
       {"socks5://proxy:1080", "https://proxy:443", "proxy:", "proxy:http",
        "proxy:0", "proxy:65536", "proxy:99999999999"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(ParseProxy(refused, 80), Failure);
  }
}

TEST(NoProxyTest, NamesDomainsAddressesAndNetworks) {
  const ExemptionCase cases[] = {
      {"", "updates.test", false},
      {"*", "updates.test", true},
      {"updates.test", "updates.test", true},
      {"UPDATES.test", "updates.TEST", true},
      {"test", "updates.test", true},
      {".test", "updates.test", true},
      {"test", "mytest", false},
      {"updates.test", "test", false},
      {"other.test, updates.test", "updates.test", true},
      {"other.test,,updates.test ", "updates.test", true},
      {"127.0.0.2", "127.0.0.2", true},
      {"127.0.0.2", "127.0.0.20", false},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"127.0.0.0/24", "127.0.1.1", false},
      // Each common mask length at its edges.
      {"10.20.0.0/16", "10.20.255.255", true},
      {"10.20.0.0/16", "10.21.0.0", false},
      {"10.20.0.0/16", "10.19.255.255", false},
      {"192.0.2.0/24", "192.0.2.255", true},
      {"192.0.2.0/24", "192.0.3.0", false},
      {"192.0.2.0/24", "192.0.1.255", false},
      {"192.0.2.7/32", "192.0.2.7", true},
      {"192.0.2.7/32", "192.0.2.6", false},
      {"192.0.2.7/32", "192.0.2.8", false},
      {"192.0.2.7/31", "192.0.2.6", true},
      {"192.0.2.7/31", "192.0.2.8", false},
      {"10.0.0.0/0", "192.0.2.1", true},
      {"127.0.0.0/33", "127.0.0.1", false},
      {"0.0.2", "127.0.0.2", false},  // no suffix matching for addresses
      {"*.test", "updates.test", false},  // "*" only alone
  };
  ExpectExemptions(NoProxyMatches, cases);
}

TEST(BypassListTest, PatternsAndLocalNames) {
  // "*.test" does not cover "test" itself, because its dot must be found in the host, whereas in a
  // no_proxy list ".test" would. "upd*es.t*t" makes the matcher go back to a star after a
  // mismatch.
  const ExemptionCase cases[] = {
      {"", "updates.test", false},
      {"<local>", "intranet", true},
      {"<local>", "updates.test", false},
      {"*.test", "updates.test", true},
      {"*.test", "test", false},
      {"updates.*", "UPDATES.example", true},
      {"127.0.0.*", "127.0.0.2", true},
      {"127.0.0.*", "127.0.1.2", false},
      {"other.test;updates.test", "updates.test", true},
      {"other.test updates.test", "updates.test", true},
      {"http://updates.test:80", "updates.test", true},
      {"upd*es.t*t", "updates.test", true},
      {"*", "anything", true},
  };
  ExpectExemptions(BypassListMatches, cases);
}

TEST(WindowsProxyEntryTest, ThePerSchemeEntryOrTheCommonOne) {
  struct Case {
    const char* list;
    bool tls;
    const char* entry;
  };
  const Case cases[] = {
      {"proxy:3128", false, "proxy:3128"},
      {"proxy:3128", true, "proxy:3128"},
      {"http=a:1;https=b:2", false, "a:1"},
      {"http=a:1;https=b:2", true, "b:2"},
      {"HTTPS=b:2 http=a:1", true, "b:2"},
      {"http=a:1", true, ""},
      {"ftp=f:21;common:8080", true, "common:8080"},
      {"http://proxy:3128", true, "http://proxy:3128"},
      {"first:1;second:2", false, "first:1"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // A string_view against a C string compares the text, so "" stands for an empty result.
    EXPECT_EQ(WindowsProxyEntry(c.list, c.tls), c.entry);
  }
}

}  // namespace
