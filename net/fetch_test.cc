#include "net/fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/failure.h"
#include "net/buffered_output.h"
#include "net/http_get.h"
#include "net/response_reader.h"
#include "platform/testing/fake_platform.h"

namespace {

using Ending = FakeConnection::Ending;

// A response header with a Content-Length field, followed by `body`.
std::string Response(const std::string& body, std::int64_t length) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n" + body;
}
std::string Response(const std::string& body) {
  return Response(body, static_cast<std::int64_t>(body.size()));
}

class FetchTest : public ::testing::Test {
 protected:
  // Fetches the document as the run does; returns the text it gave back.
  std::string Text(const std::string& url = "http://server/doc.txt") {
    result_ = FetchDocument(transfer_, fake_.files, zip_, url, fallback_);
    return result_.text;
  }
  // Fetches the package with a progress window, as the run does; returns
  // what "u.zip" holds afterwards.
  std::string Package(const std::string& url = "http://server/u.zip") {
    FetchPackageOnly(url);
    return fake_.files.files.at(zip_);
  }
  void FetchPackageOnly(const std::string& url = "http://server/u.zip") {
    std::unique_ptr<ProgressWindow> window = fake_.ui.CreateProgressWindow();
    ProgressDisplay progress(*window, fake_.ui, fake_.clock);
    result_ =
        FetchPackage(transfer_, fake_.files, progress, zip_, url, fallback_);
  }
  // How many attempts the last fetch made: a second one went to the
  // fallback address.
  std::size_t Attempts() const { return result_.attempts.size(); }
  bool Completed() const { return result_.completed(); }
  bool BothFailed() const { return Attempts() == 2 && !Completed(); }
  FakeConnection& Serve(std::vector<std::string> chunks,
                        Ending ending = Ending::kClose) {
    FakeConnection connection;
    connection.chunks = std::move(chunks);
    connection.ending = ending;
    fake_.tcp.connections.push_back(std::move(connection));
    return fake_.tcp.connections.back();
  }
  FakeConnection& Refuse() {
    FakeConnection connection;
    connection.open_failure = "Host not found";
    fake_.tcp.connections.push_back(std::move(connection));
    return fake_.tcp.connections.back();
  }
  std::size_t Opens() { return fake_.tcp.opened.size(); }

  FakePlatform fake_;
  Transfer transfer_{fake_.tcp, fake_.clock, fake_.cancellation, {}};
  FetchResult result_;
  std::string fallback_ = "192.0.2.10";
  const std::string zip_ = "/install/u.zip";
  const TcpPeer first_{"server", "", 80};
  const TcpPeer second_{"", "192.0.2.10", 80};
};

}  // namespace

TEST_F(FetchTest, RequestBytesOfBothAttempts) {
  struct Case {
    std::string url;
    TcpPeer peer;
    std::string request;
  } cases[] = {
      {"http://server/dir/file.zip", first_,
       "GET /dir/file.zip   HTTP/1.0\r\nHost: server\r\n\r\n"},
      {"http://server", first_, "GET /   HTTP/1.0\r\nHost: server\r\n\r\n"},
      {"server/a?b=1#c", first_,
       "GET /a?b=1#c   HTTP/1.0\r\nHost: server\r\n\r\n"},
      {"http://server:8080/x", TcpPeer{"server:8080", "", 80},
       "GET /x   HTTP/1.0\r\nHost: server:8080\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fake_.tcp.opened.clear();
    fake_.tcp.sent.clear();
    Serve({"H\r\n\r\n@"});
    Text(c.url);
    EXPECT_EQ(fake_.tcp.opened, std::vector<TcpPeer>{c.peer});
    EXPECT_EQ(fake_.tcp.sent, std::vector<std::string>{c.request});
    EXPECT_EQ(fake_.tcp.time_limits, (std::pair{15000, 30000}));
    EXPECT_EQ(Attempts(), 1u);
  }

  // The second attempt goes to the dotted address with an empty Host.
  fake_.tcp.opened.clear();
  fake_.tcp.sent.clear();
  Refuse();
  Serve({"H\r\n\r\n@"});
  Text("http://server/dir/file.zip");
  EXPECT_EQ(fake_.tcp.opened, (std::vector<TcpPeer>{first_, second_}));
  EXPECT_EQ(fake_.tcp.sent,
            std::vector<std::string>{
                "GET /dir/file.zip   HTTP/1.0\r\nHost: \r\n\r\n"});
  EXPECT_EQ(Attempts(), 2u);
}

TEST_F(FetchTest, ThroughAProxyTheWholeUrlOrATunnel) {
  const TcpPeer proxy{"proxy", "", 3128};
  fake_.proxies.proxy = proxy;
  transfer_.proxies = &fake_.proxies;
  const std::string established = "HTTP/1.0 200 Connection established\r\n\r\n";
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::vector<std::string>> answers;  // per attempt
    std::vector<std::string> sent;
    std::vector<std::string> tls_names;
    std::vector<FakeProxySettings::Question> asked;
  } cases[] = {
      {"plain HTTP: the whole URL, the same Host",
       "http://server/doc.txt",
       {{"HTTP/1.0 200 OK\r\n\r\n@"}},
       {"GET http://server/doc.txt   HTTP/1.0\r\nHost: server\r\n\r\n"},
       {},
       {{"http://server/doc.txt", "server", false}}},
      {"HTTPS: a tunnel, then the usual request over TLS",
       "https://server/doc.txt",
       {{established, "HTTP/1.0 200 OK\r\n\r\n@"}},
       {"CONNECT server:443 HTTP/1.0\r\nHost: server:443\r\n\r\n",
        "GET /doc.txt   HTTP/1.0\r\nHost: server\r\n\r\n"},
       {"server"},
       {{"https://server/doc.txt", "server", true}}},
      {"the fallback address through the proxy too",
       "http://server/doc.txt",
       {{}, {"HTTP/1.0 200 OK\r\n\r\n@"}},
       {"GET http://192.0.2.10/doc.txt   HTTP/1.0\r\nHost: \r\n\r\n"},
       {},
       {{"http://server/doc.txt", "server", false},
        {"http://192.0.2.10/doc.txt", "192.0.2.10", false}}},
      {"a refused tunnel, then the fallback's, named by the URL's host",
       "https://server/doc.txt",
       {{"HTTP/1.0 502 Bad Gateway\r\n\r\n"},
        {established, "HTTP/1.0 200 OK\r\n\r\n@"}},
       {"CONNECT server:443 HTTP/1.0\r\nHost: server:443\r\n\r\n",
        "CONNECT 192.0.2.10:443 HTTP/1.0\r\nHost: 192.0.2.10:443\r\n\r\n",
        "GET /doc.txt   HTTP/1.0\r\nHost: \r\n\r\n"},
       {"server"},
       {{"https://server/doc.txt", "server", true},
        {"https://192.0.2.10/doc.txt", "192.0.2.10", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tcp.opened.clear();
    fake_.tcp.sent.clear();
    fake_.tcp.tls_names.clear();
    fake_.proxies.asked.clear();
    for (const auto& answer : c.answers) {
      if (answer.empty())
        Refuse();
      else
        Serve(answer);
    }
    EXPECT_EQ(Text(c.url), "@");
    EXPECT_EQ(fake_.tcp.opened, std::vector<TcpPeer>(c.answers.size(), proxy));
    EXPECT_EQ(fake_.tcp.sent, c.sent);
    EXPECT_EQ(fake_.tcp.tls_names, c.tls_names);
    EXPECT_EQ(fake_.proxies.asked, c.asked);
    ASSERT_EQ(Attempts(), c.answers.size());
    for (const Attempt& attempt : result_.attempts)
      EXPECT_EQ(attempt.proxy, proxy);
  }
}

TEST_F(FetchTest, AProxyLoginRequestOrAnUnusableSettingFailsTheAttempt) {
  fake_.proxies.proxy = TcpPeer{"proxy", "", 3128};
  transfer_.proxies = &fake_.proxies;
  const std::string login =
      "HTTP/1.0 407 Proxy Authentication Required\r\n\r\nLog in first";
  // Plain HTTP and a tunnel alike; the proxy's page is not the document.
  for (const char* url : {"http://server/doc.txt", "https://server/doc.txt"}) {
    SCOPED_TRACE(url);
    Serve({login});
    Serve({login});
    EXPECT_EQ(Text(url), "");
    ASSERT_TRUE(BothFailed());
    for (const Attempt& attempt : result_.attempts) {
      EXPECT_EQ(attempt.failure->kind(), ErrorKind::kAccessDenied);
      EXPECT_NE(std::string(attempt.failure->what()).find("407"),
                std::string::npos)
          << attempt.failure->what();
    }
  }
  EXPECT_TRUE(fake_.tcp.tls_names.empty());

  // Settings that cannot be used fail the attempt without a connection;
  // an exempt host goes directly.
  fake_.tcp.opened.clear();
  fake_.plan.Fail("proxy").On("server").As(ErrorKind::kOther, "socks");
  fake_.proxies.exempt = {"192.0.2.10"};
  Serve({"HTTP/1.0 200 OK\r\n\r\n@"});
  EXPECT_EQ(Text("http://server/doc.txt"), "@");
  EXPECT_EQ(fake_.tcp.opened, std::vector<TcpPeer>{second_});
  ASSERT_EQ(Attempts(), 2u);
  EXPECT_STREQ(result_.attempts[0].failure->what(), "socks");
  EXPECT_EQ(result_.attempts[1].proxy, std::nullopt);
}

TEST_F(FetchTest, TextModeReadsTheBodyOfOneAttempt) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Ending ending;
    std::string text;
  } cases[] = {
      {"header end split across receives",
       {"HTTP/1.0 200 OK\r\n\r", "\nVersion=3\n"},
       Ending::kClose,
       "Version=3\n"},
      {"header ends with a receive",
       {"H\r\n\r\n", "doc"},
       Ending::kClose,
       "doc"},
      // The program closes after a receive that ends in "@"; were it to go
      // on receiving, the silent server would fail the attempt.
      {"@ ends a receive",
       {"H\r\n\r\n", "Version=3\n@"},
       Ending::kTimeOut,
       "Version=3\n@"},
      {"@ ends the header's receive",
       {"H\r\n\r\nab@"},
       Ending::kTimeOut,
       "ab@"},
      {"@ ends a piece of a longer send",
       {"H\r\n\r\n", std::string(127, 'a') + "@bcd"},
       Ending::kTimeOut,
       std::string(127, 'a') + "@"},
      {"@ inside a receive",
       {"H\r\n\r\nab@cd", "ef"},
       Ending::kClose,
       "ab@cdef"},
      {"@ in the header only", {"H: @\r\n\r\n", "x"}, Ending::kClose, "x"},
      {"no Content-Length: up to the close",
       {"HTTP/1.0 200 OK\r\n\r\n", "a", "b"},
       Ending::kClose,
       "ab"},
      {"error status",
       {"HTTP/1.0 404 Not Found\r\n\r\n<html>404</html>"},
       Ending::kClose,
       "<html>404</html>"},
      {"bare LF header never ends",
       {"HTTP/1.0 200 OK\n\nVersion=3\n"},
       Ending::kClose,
       ""},
      {"closed before the header end", {"HTTP/1.0 200"}, Ending::kClose, ""},
      {"body of exactly the cap",
       {"H\r\n\r\n", std::string(kTextCap, 'd')},
       Ending::kClose,
       std::string(kTextCap, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tcp.opened.clear();
    fake_.files.files[zip_] = "an old package";
    Serve(c.chunks, c.ending);
    EXPECT_EQ(Text(), c.text);
    EXPECT_EQ(Opens(), 1u);
    EXPECT_FALSE(fake_.tcp.is_open);
    EXPECT_EQ(fake_.files.files[zip_], "");  // opened, emptied, not written
  }
  EXPECT_TRUE(fake_.ui.boxes.empty());
  EXPECT_TRUE(fake_.ui.progress.empty());
  EXPECT_EQ(fake_.ui.message_pumps, 0);
  EXPECT_EQ(fake_.tcp.largest_receive, kReceiveSize);
}

TEST_F(FetchTest, FailedFirstAttemptFallsBackToTheAddress) {
  using C = FakeConnection&;
  struct Case {
    const char* name;
    std::function<void(FakeConnection&)> script;
  } cases[] = {
      {"host not found", [](C c) { c.open_failure = "Host not found"; }},
      {"send fails", [](C c) { c.send_failure = "Broken pipe"; }},
      {"send returns 0", [](C c) { c.send_results = {0}; }},
      {"reset",
       [](C c) {
         c.chunks = {"H\r\n\r\nfirst"};
         c.ending = Ending::kReset;
       }},
      {"silent server",
       [](C c) {
         c.chunks = {"H\r\n"};
         c.ending = Ending::kTimeOut;
       }},
      {"Content-Length does not convert",
       [](C c) {
         c.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 1x\r\n\r\nfirst"};
       }},
      {"endless header",
       [](C c) {
         c.chunks = {std::string(ResponseReader::kHeaderCap + 1, 'h')};
         c.ending = Ending::kTimeOut;
       }},
      {"document past the cap",
       [](C c) {
         c.chunks = {"H\r\n\r\n", std::string(kTextCap, 'd'), "@"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tcp.opened.clear();
    c.script(Serve({}));
    Serve({"H\r\n\r\nsecond"});
    EXPECT_EQ(Text(), "second");
    EXPECT_EQ(fake_.tcp.opened, (std::vector<TcpPeer>{first_, second_}));
    EXPECT_EQ(Attempts(), 2u);
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(fake_.tcp.is_open);
  }
  EXPECT_TRUE(fake_.ui.boxes.empty());
}

TEST_F(FetchTest, EachAttemptRecordsItsStatusLineBytesAndDuration) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Ending ending;
    std::string status_line;
    std::int64_t body_bytes;
    bool failed;
  } cases[] = {
      {"whole response",
       {"HTTP/1.0 200 OK\r\nX: y\r\n\r\nab", "cd"},
       Ending::kClose,
       "HTTP/1.0 200 OK",
       4,
       false},
      {"error status, reset in the body",
       {"HTTP/1.0 404 Not Found\r\n\r\n<html>"},
       Ending::kReset,
       "HTTP/1.0 404 Not Found",
       6,
       true},
      // The status line counts only once the header is whole.
      {"reset in the header",
       {"HTTP/1.0 200 OK\r\n"},
       Ending::kReset,
       "",
       0,
       true},
      {"bytes past Content-Length",
       {Response("abcd", 2)},
       Ending::kClose,
       "HTTP/1.0 200 OK",
       4,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tcp.connections.clear();
    FakeConnection& connection = Serve(c.chunks, c.ending);
    connection.pauses = {250, 40};
    fallback_ = "";
    Text();
    ASSERT_EQ(Attempts(), c.failed ? 2u : 1u);
    const Attempt& attempt = result_.attempts[0];
    EXPECT_EQ(attempt.peer, first_);
    EXPECT_EQ(attempt.failure.has_value(), c.failed);
    EXPECT_EQ(attempt.status_line, c.status_line);
    EXPECT_EQ(attempt.body_bytes, c.body_bytes);
    // The server's pauses before the chunks it sent.
    EXPECT_EQ(attempt.duration_ms, c.chunks.size() == 1 ? 250 : 290);
  }
  // An attempt that never connected has nothing but its failure.
  Refuse();
  FetchPackageOnly();
  ASSERT_EQ(Attempts(), 2u);
  EXPECT_EQ(result_.attempts[0].failure->kind(), ErrorKind::kUnreachable);
  EXPECT_EQ(result_.attempts[0].status_line, "");
  EXPECT_EQ(result_.attempts[0].body_bytes, 0);
  EXPECT_EQ(result_.attempts[0].duration_ms, 0);
}

TEST_F(FetchTest, SendIsRepeatedWhileItWouldWait) {
  Serve({"H\r\n\r\nok"}).send_results = {-1, -1};
  EXPECT_EQ(Text(), "ok");
  EXPECT_EQ(fake_.tcp.sent.size(), 3u);
  EXPECT_EQ(Opens(), 1u);
}

TEST_F(FetchTest, BothTextAttemptsFailing) {
  // The second attempt has no file: were it to open "u.zip", that would
  // fail and pass out of the fetch.
  fake_.plan.Fail("create").On(zip_).At(2).As(ErrorKind::kOther, "locked");
  Refuse();
  Serve({"H\r\n\r\npartial"}, Ending::kReset);
  // What the failed attempt collected is not the document.
  EXPECT_EQ(Text(), "");
  EXPECT_TRUE(BothFailed());
  EXPECT_EQ(result_.attempts[1].failure->kind(), ErrorKind::kUnreachable);
  EXPECT_EQ(fake_.files.files[zip_], "");
  EXPECT_FALSE(fake_.tcp.is_open);
  EXPECT_TRUE(fake_.ui.boxes.empty());

  // Without a fallback address the second attempt cannot even open.
  fake_.tcp.opened.clear();
  fake_.plan.Clear();
  fallback_ = "";
  Refuse();
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(fake_.tcp.opened, (std::vector<TcpPeer>{first_, {"", "", 80}}));
  EXPECT_TRUE(BothFailed());
}

TEST_F(FetchTest, FileModeStoresTheBody) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Ending ending;
    std::string stored;
  } cases[] = {
      // The program closes at Content-Length; the silent server would
      // otherwise fail the attempt.
      {"exactly Content-Length, left open",
       {Response("abcd", 8), "efgh"},
       Ending::kTimeOut,
       "abcdefgh"},
      {"more than Content-Length, a receive ends at it",
       {Response("ab", 4), "cd", "efgh"},
       Ending::kTimeOut,
       "abcd"},
      {"more than Content-Length inside a receive",
       {Response("ab", 3), "cd", "ef"},
       Ending::kClose,
       "abc"},
      {"closed before Content-Length",
       {Response("ab", 10)},
       Ending::kClose,
       "ab"},
      {"header ends with a receive",
       {Response("", 3), "abc"},
       Ending::kTimeOut,
       "abc"},
      {"error status",
       {"HTTP/1.0 404 Not Found\r\nContent-Length: 10\r\n\r\n<h1>x</h1>"},
       Ending::kClose,
       "<h1>x</h1>"},
      {"bare LF header",
       {"HTTP/1.0 200 OK\nContent-Length: 3\n\nabc"},
       Ending::kClose,
       ""},
      {"closed before the header end", {"HTTP/1.0 200"}, Ending::kClose, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tcp.opened.clear();
    fake_.ui.progress.clear();
    Serve(c.chunks, c.ending);
    EXPECT_EQ(Package(), c.stored);
    EXPECT_EQ(Opens(), 1u);
    EXPECT_TRUE(Completed());
    EXPECT_EQ(Attempts(), 1u);
    EXPECT_FALSE(fake_.tcp.is_open);
    EXPECT_EQ(fake_.files.open_output_files, 0);
    ASSERT_FALSE(fake_.ui.progress.empty());
    EXPECT_EQ(fake_.ui.progress.front(), "open");
    EXPECT_EQ(fake_.ui.progress.back(), "close");
  }
  EXPECT_TRUE(fake_.ui.boxes.empty());
}

TEST_F(FetchTest, FileModeWithoutUsableContentLengthFailsBothAttempts) {
  struct Case {
    const char* name;
    std::string response;
    std::string stored;  // what the second attempt wrote before failing
  } cases[] = {
      {"no field", "HTTP/1.0 200 OK\r\n\r\nabc", "abc"},
      {"lower case", "HTTP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nabc", "abc"},
      // Content-Length is honoured: not one byte is stored.
      {"zero", Response("abc", 0), ""},
      {"does not convert", "HTTP/1.0 200 OK\r\nContent-Length: 3.0\r\n\r\nabc",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ui.boxes.clear();
    fake_.ui.progress.clear();
    fake_.tcp.opened.clear();
    Serve({c.response, "more"});
    Serve({c.response, "more"});
    EXPECT_EQ(Package(), c.stored);
    EXPECT_EQ(fake_.tcp.opened, (std::vector<TcpPeer>{first_, second_}));
    EXPECT_TRUE(BothFailed());
    EXPECT_FALSE(fake_.tcp.is_open);
    EXPECT_EQ(fake_.files.open_output_files, 0);
    // The window shows nothing: the quotient fails before the label.
    EXPECT_EQ(fake_.ui.progress, (std::vector<std::string>{"open", "close"}));
  }
}

TEST_F(FetchTest, SecondFileAttemptStartsFromZero) {
  Serve({Response("first part", 100)}, Ending::kReset);
  Serve({Response("whole")});
  EXPECT_EQ(Package(), "whole");
  EXPECT_TRUE(Completed());
  EXPECT_EQ(Attempts(), 2u);
  EXPECT_TRUE(fake_.ui.boxes.empty());
}

TEST_F(FetchTest, APackageThatCannotBeWrittenEndsTheFetchAtOnce) {
  // Small packages reach the file when it closes, large ones on the way.
  for (std::size_t size : {std::size_t{3}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    fake_.plan.Clear();
    fake_.tcp.opened.clear();
    fake_.plan.Fail("write").On(zip_).As(ErrorKind::kNoSpace,
                                         "No space left on device");
    Serve({Response(std::string(size, 'p'))});
    Serve({Response("xyz")});
    FetchPackageOnly();
    EXPECT_FALSE(Completed());
    ASSERT_TRUE(result_.local_failure);
    EXPECT_EQ(result_.local_failure->kind(), ErrorKind::kNoSpace);
    EXPECT_EQ(Opens(), 1u);
    EXPECT_FALSE(fake_.files.FileExists(zip_));
    fake_.tcp.connections.clear();
  }
}

TEST_F(FetchTest, HostileServersEndWithinTheLimitsAndYieldNothing) {
  using C = FakeConnection&;
  const std::string long_document(kTextCap + 1, 'd');
  struct Case {
    const char* name;
    std::function<void(C)> script;
    const char* text;  // what the document fetch gives
  } cases[] = {
      {"a byte every 20 seconds",
       [](C c) {
         c.chunks = {"HTTP/1.0 200 OK\r\n\r\n"};
         for (int i = 0; i < 20; ++i) {
           c.chunks.push_back("x");
           c.pauses.resize(c.chunks.size());
           c.pauses.back() = 20000;
         }
       },
       ""},
      {"endless bytes after Content-Length",
       [](C c) {
         c.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n", "Versi",
                     "on=3\n", std::string(5000, 'x')};
         c.ending = Ending::kTimeOut;
       },
       "Versio"},
      {"a keep-alive server that never closes",
       [](C c) {
         c.chunks = {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n",
                     "Version=3.0\n"};
         c.ending = Ending::kTimeOut;
       },
       "Version=3.0\n"},
      {"a document past the cap",
       [&](C c) {
         c.chunks = {"HTTP/1.0 200 OK\r\n\r\n", long_document};
       },
       ""},
      {"reset in the middle of the body",
       [](C c) {
         c.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n",
                     "Version=3.0\n"};
         c.ending = Ending::kReset;
       },
       ""},
      {"a control character in the URL", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tcp.opened.clear();
    fake_.tcp.connections.clear();
    if (c.script) {
      // The same on both addresses.
      c.script(Serve({}));
      c.script(Serve({}));
    }
    const std::int64_t started = fake_.clock.now;
    EXPECT_EQ(Text(c.script ? "http://server/doc.txt"
                            : "http://server/doc\r\nX: y.txt"),
              c.text);
    EXPECT_EQ(Completed(), std::string(c.text) != "");
    // However the server behaves, each attempt ends within a minute and a
    // half of its start.
    EXPECT_LE(fake_.clock.now - started, 2 * 90000);
    if (!c.script) {
      EXPECT_TRUE(fake_.tcp.opened.empty());
      EXPECT_TRUE(BothFailed());
    }
  }
}

TEST_F(FetchTest, TheLowSpeedLimitEndsADripAndSparesASlowServer) {
  // One byte every 20 seconds: never 30 seconds of silence, but three
  // bytes a minute.
  FakeConnection& drip =
      Serve({"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\n"});
  for (int i = 0; i < 50; ++i) {
    drip.chunks.push_back("p");
    drip.pauses.resize(drip.chunks.size());
    drip.pauses.back() = 20000;
  }
  fallback_ = "";
  FetchPackageOnly();
  EXPECT_FALSE(Completed());
  EXPECT_EQ(result_.attempts[0].failure->kind(), ErrorKind::kTimedOut);
  EXPECT_STREQ(result_.attempts[0].failure->what(),
               "The server sent fewer than 1024 bytes in 60 seconds");
  EXPECT_EQ(fake_.clock.now, 60000);

  // 2 KiB a second for a minute and a half.
  fake_.clock.now = 0;
  const std::string body(180 * 1024, 's');
  FakeConnection& slow = Serve({Response("", body.size())});
  for (std::size_t at = 0; at < body.size(); at += 128) {
    slow.chunks.push_back(body.substr(at, 128));
    slow.pauses.resize(slow.chunks.size());
    slow.pauses.back() = 62;
  }
  EXPECT_EQ(Package(), body);
  EXPECT_TRUE(Completed());
  EXPECT_GT(fake_.clock.now, 85000);
}

TEST_F(FetchTest, ACancelledPackageFetchLeavesNoFile) {
  FakeConnection& endless = Serve({Response(std::string(100000, 'p'), 200000)});
  endless.ending = Ending::kTimeOut;
  fake_.plan.Fail("cancel").At(2);
  try {
    FetchPackageOnly();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), ErrorKind::kCancelled);
  }
  EXPECT_FALSE(fake_.files.FileExists(zip_));
  EXPECT_EQ(Opens(), 1u);
  EXPECT_FALSE(fake_.tcp.is_open);
}

TEST_F(FetchTest, PackageFileThatCannotBeOpenedPassesOut) {
  for (bool package : {true, false}) {
    SCOPED_TRACE(package ? "package" : "document");
    fake_.plan.Clear();
    fake_.plan.Fail("create").On(zip_).As(ErrorKind::kAccessDenied,
                                          "Permission denied");
    if (package)
      EXPECT_THROW(FetchPackageOnly(), Failure);
    else
      EXPECT_THROW(Text(), Failure);
    EXPECT_TRUE(fake_.tcp.opened.empty());
    EXPECT_TRUE(fake_.ui.boxes.empty());
  }

  // The second file-mode attempt opens "u.zip" again; its failure passes
  // out through the first attempt, after what that had stored reached the
  // disk.
  fake_.plan.Clear();
  fake_.plan.Fail("create").On(zip_).At(2).As(ErrorKind::kOther, "locked");
  Serve({Response("first part", 100)}, Ending::kReset);
  try {
    FetchPackageOnly();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "locked");
  }
  EXPECT_EQ(fake_.files.files[zip_], "first part");
  EXPECT_EQ(fake_.files.open_output_files, 0);
  EXPECT_EQ(Opens(), 1u);
  EXPECT_TRUE(fake_.ui.boxes.empty());
  EXPECT_FALSE(fake_.tcp.is_open);
}

TEST_F(FetchTest, PackageProgressAndItsCost) {
  std::string body(2000000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i * 7);
  Serve({Response(body)});
  EXPECT_EQ(Package(), body);
  const std::vector<std::string>& shown = fake_.ui.progress;
  auto shows = [&](const std::string& entry) {
    return std::count(shown.begin(), shown.end(), entry);
  };
  EXPECT_EQ(shows("label 1,464 KByte / 1,953 KByte"), 1);
  EXPECT_EQ(shows("bar 75"), 1);
  EXPECT_EQ(shows("bar 100"), 1);
  EXPECT_EQ(shown[shown.size() - 2], "label 1,953 KByte / 1,953 KByte");
  // Each of 101 positions and 1,954 labels once, with the window's
  // opening and closing.
  EXPECT_EQ(shown.size(), 100u + 1954u + 2u);
  // The clock stands still: messages run at the first chunk and the last.
  EXPECT_EQ(fake_.ui.message_pumps, 2);
  EXPECT_LE(fake_.files.write_calls[zip_],
            static_cast<int>(body.size() / BufferedOutput::kBufferSize) + 1);
}
