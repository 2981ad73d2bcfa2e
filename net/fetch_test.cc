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
// A success without a Content-Length.
const std::string kOk = "HTTP/1.0 200 OK\r\n\r\n";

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
      // A user name and password never go anywhere.
      {"http://ann:secret@server/x", first_,
       "GET /x   HTTP/1.0\r\nHost: server\r\n\r\n"},
      {"http://a@b:secret@server/x?to=c@d", first_,
       "GET /x?to=c@d   HTTP/1.0\r\nHost: server\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fake_.tcp.opened.clear();
    fake_.tcp.sent.clear();
    Serve({kOk + "@"});
    Text(c.url);
    EXPECT_EQ(fake_.tcp.opened, std::vector<TcpPeer>{c.peer});
    EXPECT_EQ(fake_.tcp.sent, std::vector<std::string>{c.request});
    EXPECT_EQ(fake_.tcp.time_limits, (std::pair{15000, 30000}));
    EXPECT_EQ(Attempts(), 1u);
    EXPECT_EQ(result_.user_info_dropped, c.url.find('@') != std::string::npos);
  }

  // The second attempt goes to the dotted address with an empty Host.
  fake_.tcp.opened.clear();
  fake_.tcp.sent.clear();
  Refuse();
  Serve({kOk + "@"});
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
      {"a user name and password neither in the URL nor in the Host",
       "http://ann:secret@server/doc.txt",
       {{"HTTP/1.0 200 OK\r\n\r\n@"}},
       {"GET http://server/doc.txt   HTTP/1.0\r\nHost: server\r\n\r\n"},
       {},
       {{"http://server/doc.txt", "server", false}}},
      {"nor in the tunnel's request",
       "https://ann:secret@server/doc.txt",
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

TEST_F(FetchTest, AProxysOwnBytesInTheTunnelFailTheAttempt) {
  fake_.proxies.proxy = TcpPeer{"proxy", "", 3128};
  transfer_.proxies = &fake_.proxies;
  // The server speaks in the tunnel only after the client's hello: bytes
  // right behind the proxy's answer, in the same receive, are the proxy's.
  Serve({"HTTP/1.0 200 Connection established\r\n\r\n\x16\x03\x03"});
  Serve({"HTTP/1.0 200 Connection established\r\n\r\n",
         "HTTP/1.0 200 OK\r\n\r\n@"});
  EXPECT_EQ(Text("https://server/doc.txt"), "@");
  ASSERT_EQ(Attempts(), 2u);
  EXPECT_EQ(result_.attempts[0].failure->kind(), ErrorKind::kDamaged);
  EXPECT_EQ(result_.attempts[0].failure->operation(), "proxy");
  // Only the second attempt's tunnel carried TLS.
  EXPECT_EQ(fake_.tcp.tls_names, std::vector<std::string>{"server"});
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
      {"header ends with a receive", {kOk, "doc"}, Ending::kClose, "doc"},
      // The program closes after a receive that ends in "@"; were it to go
      // on receiving, the silent server would fail the attempt.
      {"@ ends a receive",
       {kOk, "Version=3\n@"},
       Ending::kTimeOut,
       "Version=3\n@"},
      {"@ ends the header's receive", {kOk + "ab@"}, Ending::kTimeOut, "ab@"},
      {"@ ends a piece of a longer send",
       {kOk, std::string(127, 'a') + "@bcd"},
       Ending::kTimeOut,
       std::string(127, 'a') + "@"},
      {"@ inside a receive", {kOk + "ab@cd", "ef"}, Ending::kClose, "ab@cdef"},
      {"@ in the header only",
       {"HTTP/1.0 200 OK\r\nX: @\r\n\r\n", "x"},
       Ending::kClose,
       "x"},
      // With a Content-Length the "@" ends nothing: the length does.
      {"@ before Content-Length",
       {Response("", 8), "Ver@", "sion", "more"},
       Ending::kTimeOut,
       "Ver@sion"},
      {"no Content-Length: up to the close",
       {kOk, "a", "b"},
       Ending::kClose,
       "ab"},
      {"another success status",
       {"HTTP/1.1 203 Non-Authoritative Information\r\n\r\nab"},
       Ending::kClose,
       "ab"},
      {"body of exactly the cap",
       {kOk, std::string(kTextCap, 'd')},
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
    ErrorKind kind;
  } cases[] = {
      {"host not found", [](C c) { c.open_failure = "Host not found"; },
       ErrorKind::kUnreachable},
      {"send fails", [](C c) { c.send_failure = "Broken pipe"; },
       ErrorKind::kUnreachable},
      {"send returns 0", [](C c) { c.send_results = {0}; },
       ErrorKind::kUnreachable},
      {"reset",
       [](C c) {
         c.chunks = {kOk + "first"};
         c.ending = Ending::kReset;
       },
       ErrorKind::kUnreachable},
      {"silent server",
       [](C c) {
         c.chunks = {"HTTP/1.0 200 OK\r\n"};
         c.ending = Ending::kTimeOut;
       },
       ErrorKind::kTimedOut},
      {"closed before the header end",
       [](C c) { c.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n"}; },
       ErrorKind::kDamaged},
      {"no header at all, only a body",
       [](C c) { c.chunks = {"Version=3\n"}; }, ErrorKind::kDamaged},
      {"bare LF header", [](C c) { c.chunks = {"HTTP/1.0 200 OK\n\nab"}; },
       ErrorKind::kDamaged},
      {"no status line", [](C c) { c.chunks = {"\r\n\r\nVersion=3\n"}; },
       ErrorKind::kDamaged},
      {"Content-Length does not convert",
       [](C c) {
         c.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 1x\r\n\r\nfirst"};
       },
       ErrorKind::kDamaged},
      {"two different lengths",
       [](C c) {
         c.chunks = {
             "HTTP/1.0 200 OK\r\nContent-Length: 5\r\ncontent-length: 6"
             "\r\n\r\nfirst"};
       },
       ErrorKind::kDamaged},
      {"closed before Content-Length",
       [](C c) { c.chunks = {Response("Version=3\n", 40)}; },
       ErrorKind::kDamaged},
      {"TLS closed without close_notify",
       [](C c) {
         c.chunks = {kOk + "Version=3\n"};
         c.ending = Ending::kTlsCut;
       },
       ErrorKind::kDamaged},
      {"not found", [](C c) { c.chunks = {"HTTP/1.0 404 Not Found\r\n\r\n"}; },
       ErrorKind::kNotFound},
      {"forbidden",
       [](C c) { c.chunks = {"HTTP/1.1 403 Forbidden\r\n\r\nVersion=9\n"}; },
       ErrorKind::kAccessDenied},
      {"server error",
       [](C c) {
         c.chunks = {"HTTP/1.0 500 Internal Server Error\r\n\r\nVersion=9\n"};
       },
       ErrorKind::kOther},
      {"a proxy's bad gateway page",
       [](C c) { c.chunks = {"HTTP/1.0 502 Bad Gateway\r\n\r\nVersion=9\n"}; },
       ErrorKind::kOther},
      // Only a request for a part is answered with a part.
      {"a part never asked for",
       [](C c) {
         c.chunks = {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                     "5-9/10\r\n\r\non=3\n"};
       },
       ErrorKind::kOther},
      {"a redirect without a Location",
       [](C c) { c.chunks = {"HTTP/1.0 302 Found\r\n\r\nVersion=9\n"}; },
       ErrorKind::kOther},
      {"not modified",
       [](C c) {
         c.chunks = {"HTTP/1.0 304 Not Modified\r\nLocation: /x\r\n\r\n"};
       },
       ErrorKind::kOther},
      {"endless header",
       [](C c) {
         c.chunks = {std::string(ResponseReader::kHeaderCap + 1, 'h')};
         c.ending = Ending::kTimeOut;
       },
       ErrorKind::kDamaged},
      {"document past the cap",
       [](C c) {
         c.chunks = {kOk, std::string(kTextCap, 'd'), "@"};
       },
       ErrorKind::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tcp.opened.clear();
    c.script(Serve({}));
    Serve({kOk + "second"});
    EXPECT_EQ(Text(), "second");
    EXPECT_EQ(fake_.tcp.opened, (std::vector<TcpPeer>{first_, second_}));
    ASSERT_EQ(Attempts(), 2u);
    EXPECT_EQ(result_.attempts[0].failure->kind(), c.kind)
        << result_.attempts[0].failure->what();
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
      // The status line of an error is kept, its page is not read.
      {"error status",
       {"HTTP/1.0 404 Not Found\r\n\r\n<html>"},
       Ending::kReset,
       "HTTP/1.0 404 Not Found",
       0,
       true},
      {"reset in the body",
       {Response("abc", 10)},
       Ending::kReset,
       "HTTP/1.0 200 OK",
       3,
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
       2,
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
  Serve({kOk + "ok"}).send_results = {-1, -1};
  EXPECT_EQ(Text(), "ok");
  EXPECT_EQ(fake_.tcp.sent.size(), 3u);
  EXPECT_EQ(Opens(), 1u);
}

TEST_F(FetchTest, BothTextAttemptsFailing) {
  // The second attempt has no file: were it to open "u.zip", that would
  // fail and pass out of the fetch.
  fake_.plan.Fail("create").On(zip_).At(2).As(ErrorKind::kOther, "locked");
  Refuse();
  Serve({kOk + "partial"}, Ending::kReset);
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
      {"header ends with a receive",
       {Response("", 3), "abc"},
       Ending::kTimeOut,
       "abc"},
      {"Content-Length 0", {Response("", 0), "more"}, Ending::kTimeOut, ""},
      {"Content-Length in lower case",
       {"HTTP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nab", "cdef"},
       Ending::kTimeOut,
       "abc"},
      {"no Content-Length: up to the close",
       {kOk + "ab", "cd", "ef"},
       Ending::kClose,
       "abcdef"},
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

TEST_F(FetchTest, ABodyCutAnywhereBeforeItsEndFailsInBothModes) {
  // Every cut of the body, with and without Content-Length, ended each way
  // a connection ends: only an orderly close without a length, or a body
  // that came whole, completes.
  std::string body(300, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + i % 26);
  fallback_ = "";
  for (bool file_mode : {false, true}) {
    for (bool with_length : {true, false}) {
      for (Ending ending : {Ending::kClose, Ending::kReset, Ending::kTlsCut}) {
        for (std::size_t cut = 0; cut <= body.size(); cut += 7) {
          SCOPED_TRACE(std::string(file_mode ? "file" : "text") +
                       (with_length ? " with" : " without") +
                       " a length, ending " +
                       std::to_string(static_cast<int>(ending)) + " after " +
                       std::to_string(cut));
          fake_.tcp.connections.clear();
          const std::string header =
              with_length ? Response("", body.size()) : kOk;
          FakeConnection& connection = Serve({header}, ending);
          // Cut into pieces of 50 bytes, as they might arrive.
          for (std::size_t at = 0; at < cut; at += 50)
            connection.chunks.push_back(
                body.substr(at, std::min<std::size_t>(50, cut - at)));
          const std::string got =
              file_mode ? Package() : Text("http://server/doc.txt");
          const bool whole = cut == body.size() && with_length;
          const bool completes =
              whole || (!with_length && ending == Ending::kClose);
          EXPECT_EQ(Completed(), completes);
          if (!completes) {
            EXPECT_EQ(result_.attempts[0].failure->kind(),
                      ending == Ending::kReset ? ErrorKind::kUnreachable
                                               : ErrorKind::kDamaged);
          } else {
            EXPECT_EQ(got, body.substr(0, cut));
          }
          if (!file_mode && !completes) {
            EXPECT_EQ(got, "");
          }
        }
      }
    }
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

  // One byte every 25 seconds: the window that starts with the transfer
  // ends at 60 seconds with two bytes in it, and so does the attempt.
  fake_.clock.now = 0;
  FakeConnection& sparse =
      Serve({"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\n"});
  for (int i = 0; i < 50; ++i) {
    sparse.chunks.push_back("p");
    sparse.pauses.resize(sparse.chunks.size());
    sparse.pauses.back() = 25000;
  }
  FetchPackageOnly();
  EXPECT_FALSE(Completed());
  EXPECT_EQ(result_.attempts[0].failure->kind(), ErrorKind::kTimedOut);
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
  fake_.clock.step = 1;  // each look at the clock takes a millisecond
  EXPECT_EQ(Package(), body);
  const std::vector<std::string>& shown = fake_.ui.progress;
  // The end is always shown, and the window is brought up to date about
  // thirty times a second, not at every block.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "bar 100"), 1);
  EXPECT_EQ(shown[shown.size() - 2], "label 1,953 KByte / 1,953 KByte");
  const std::int64_t updates = fake_.clock.now / ProgressDisplay::kPumpInterval;
  EXPECT_LE(fake_.ui.message_pumps, updates + 2);
  EXPECT_GE(fake_.ui.message_pumps, updates / 2);
  // Two changes at most per update, the window's opening and closing, and
  // the end.
  EXPECT_LE(static_cast<std::int64_t>(shown.size()), 2 * updates + 6);
  // Positions never go back.
  int last = 0;
  for (const std::string& entry : shown)
    if (entry.starts_with("bar ")) {
      const int position = std::stoi(entry.substr(4));
      EXPECT_GE(position, last);
      last = position;
    }
  EXPECT_LE(fake_.files.write_calls[zip_],
            static_cast<int>(body.size() / BufferedOutput::kBufferSize) + 1);
}

TEST_F(FetchTest, RedirectsAreFollowedRequestByRequest) {
  const std::string body = "PK package";
  Serve({"HTTP/1.0 302 Found\r\nLocation: http://cdn.test/a/u.zip\r\n"
         "Content-Length: 20\r\n\r\n<html>moved</html>"});
  Serve({"HTTP/1.1 301 Moved Permanently\r\n"
         "location: b/../c/u2.zip?s=1\r\n\r\n"});
  Serve({"HTTP/1.0 307 Temporary Redirect\r\nLocation: https://CDN.test/"
         "signed?k=v\r\n\r\n"});
  Serve({Response(body)});
  EXPECT_EQ(Package(), body);
  EXPECT_TRUE(Completed());
  EXPECT_EQ(fake_.tcp.opened, (std::vector<TcpPeer>{first_,
                                                    {"cdn.test", "", 80},
                                                    {"cdn.test", "", 80},
                                                    {"cdn.test", "", 443}}));
  EXPECT_EQ(fake_.tcp.sent,
            (std::vector<std::string>{
                "GET /u.zip   HTTP/1.0\r\nHost: server\r\n\r\n",
                "GET /a/u.zip   HTTP/1.0\r\nHost: cdn.test\r\n\r\n",
                "GET /a/c/u2.zip?s=1   HTTP/1.0\r\nHost: cdn.test\r\n\r\n",
                "GET /signed?k=v   HTTP/1.0\r\nHost: cdn.test\r\n\r\n"}));
  EXPECT_EQ(fake_.tcp.tls_names, std::vector<std::string>{"cdn.test"});
  ASSERT_EQ(Attempts(), 1u);
  const Attempt& attempt = result_.attempts[0];
  ASSERT_EQ(attempt.redirects.size(), 3u);
  EXPECT_EQ(attempt.redirects[0].peer, first_);
  EXPECT_EQ(attempt.redirects[0].status_line, "HTTP/1.0 302 Found");
  EXPECT_EQ(attempt.redirects[0].to, "http://cdn.test/a/u.zip");
  EXPECT_EQ(attempt.redirects[1].to, "http://cdn.test/a/c/u2.zip?s=1");
  EXPECT_EQ(attempt.redirects[2].to, "https://cdn.test/signed?k=v");
  EXPECT_EQ(attempt.peer, (TcpPeer{"cdn.test", "", 443}));
  EXPECT_EQ(attempt.status_line, "HTTP/1.0 200 OK");
  // Nothing of a redirect's page reached the package or its progress.
  EXPECT_EQ(std::count(fake_.ui.progress.begin(), fake_.ui.progress.end(),
                       "label 0 KByte / 0 KByte"),
            1);
}

TEST_F(FetchTest, ARedirectThatIsNotFollowedFailsTheAttempt) {
  const auto redirect = [](const std::string& location) {
    return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> answers;  // of the first attempt, in order
    std::size_t followed;              // redirects it followed
  } cases[] = {
      {"from https to http", "https://server/u.zip",
       {redirect("http://server/u.zip")}, 0},
      {"from https to http after a redirect", "https://server/u.zip",
       {redirect("/v2/u.zip"), redirect("http://cdn.test/u.zip")}, 1},
      {"another scheme", "http://server/u.zip", {redirect("ftp://server/u")},
       0},
      {"another port", "http://server/u.zip",
       {redirect("http://server:8080/u.zip")}, 0},
      {"no host", "http://server/u.zip", {redirect("http:///u.zip")}, 0},
      {"six redirects", "http://server/u.zip",
       std::vector<std::string>(6, redirect("/again")), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tcp.connections.clear();
    fake_.tcp.opened.clear();
    for (const std::string& answer : c.answers) Serve({answer});
    Serve({Response("PK from the fallback")});
    EXPECT_EQ(Package(c.url), "PK from the fallback");
    ASSERT_EQ(Attempts(), 2u);
    const Attempt& attempt = result_.attempts[0];
    ASSERT_TRUE(attempt.failure);
    EXPECT_EQ(attempt.failure->operation(), "redirect");
    EXPECT_EQ(attempt.redirects.size(), c.followed);
    EXPECT_EQ(attempt.status_line, "HTTP/1.0 302 Found");
    EXPECT_EQ(fake_.tcp.opened.size(), c.answers.size() + 1);
  }

  // Five redirects are followed.
  fake_.tcp.connections.clear();
  for (int i = 0; i < 5; ++i) Serve({redirect("/again")});
  Serve({Response("PK")});
  EXPECT_EQ(Package(), "PK");
  EXPECT_EQ(Attempts(), 1u);
}

TEST_F(FetchTest, TheFallbackAddressStandsOnlyForTheFirstHost) {
  // The first attempt fails at the host's name; in the second, the
  // fallback address answers for that host wherever the redirects lead
  // back to it, and another host is asked by its name.
  Refuse();
  Serve({"HTTP/1.0 302 Found\r\nLocation: http://SERVER/v2/u.zip\r\n\r\n"});
  Serve({"HTTP/1.0 302 Found\r\nLocation: https://cdn.test/u.zip\r\n\r\n"});
  Serve({"HTTP/1.0 302 Found\r\nLocation: https://server/u.zip\r\n\r\n"});
  Serve({Response("PK")});
  EXPECT_EQ(Package(), "PK");
  EXPECT_EQ(fake_.tcp.opened,
            (std::vector<TcpPeer>{first_, second_, second_,
                                  {"cdn.test", "", 443},
                                  {"", "192.0.2.10", 443}}));
  EXPECT_EQ(fake_.tcp.sent,
            (std::vector<std::string>{
                "GET /u.zip   HTTP/1.0\r\nHost: \r\n\r\n",
                "GET /v2/u.zip   HTTP/1.0\r\nHost: server\r\n\r\n",
                "GET /u.zip   HTTP/1.0\r\nHost: cdn.test\r\n\r\n",
                "GET /u.zip   HTTP/1.0\r\nHost: server\r\n\r\n"}));
  // Over TLS each server proves the name of the URL it was asked for.
  EXPECT_EQ(fake_.tcp.tls_names,
            (std::vector<std::string>{"cdn.test", "server"}));
}

TEST_F(FetchTest, EachRedirectGoesThroughTheProxyItsUrlNeeds) {
  const TcpPeer proxy{"proxy", "", 3128};
  fake_.proxies.proxy = proxy;
  fake_.proxies.exempt = {"inside.test"};
  transfer_.proxies = &fake_.proxies;
  Serve({"HTTP/1.0 302 Found\r\nLocation: http://inside.test/u.zip\r\n\r\n"});
  Serve({"HTTP/1.0 302 Found\r\nLocation: https://cdn.test/u.zip\r\n\r\n"});
  Serve({"HTTP/1.0 200 Connection established\r\n\r\n", Response("PK")});
  EXPECT_EQ(Package(), "PK");
  EXPECT_EQ(fake_.tcp.opened,
            (std::vector<TcpPeer>{proxy, {"inside.test", "", 80}, proxy}));
  EXPECT_EQ(
      fake_.proxies.asked,
      (std::vector<FakeProxySettings::Question>{
          {"http://server/u.zip", "server", false},
          {"http://inside.test/u.zip", "inside.test", false},
          {"https://cdn.test/u.zip", "cdn.test", true}}));
  EXPECT_EQ(fake_.tcp.sent.back(),
            "GET /u.zip   HTTP/1.0\r\nHost: cdn.test\r\n\r\n");
  const Attempt& attempt = result_.attempts.at(0);
  EXPECT_EQ(attempt.redirects.at(0).proxy, proxy);
  EXPECT_EQ(attempt.redirects.at(1).proxy, std::nullopt);
  EXPECT_EQ(attempt.proxy, proxy);
}

TEST_F(FetchTest, ClosingTheProgressWindowStopsThePackageFetch) {
  // The window is looked at whenever messages have run: the user has
  // closed it by the third look.
  fake_.clock.step = 50;
  FakeConnection& slow = Serve({Response("", 100000)});
  for (int i = 0; i < 20; ++i) slow.chunks.push_back(std::string(128, 'p'));
  Serve({Response("never asked for")});
  fake_.plan.Fail("close-window").At(3);
  FetchPackageOnly();
  EXPECT_TRUE(result_.stopped);
  EXPECT_FALSE(Completed());
  ASSERT_EQ(Attempts(), 1u);
  EXPECT_EQ(result_.attempts[0].failure->kind(), ErrorKind::kCancelled);
  EXPECT_EQ(Opens(), 1u);
  EXPECT_FALSE(fake_.tcp.is_open);
  EXPECT_FALSE(fake_.files.FileExists(zip_));
  EXPECT_EQ(fake_.files.open_output_files, 0);
  EXPECT_EQ(fake_.ui.progress.back(), "close");
}

namespace {

// A package answer that a later request can go on from: its length and a
// strong ETag.
std::string Resumable(const std::string& body, const std::string& etag) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nETag: " + etag + "\r\n\r\n" + body;
}

// The answer to a request for the bytes from `first` on.
std::string Rest(const std::string& body, std::size_t first,
                 const std::string& etag) {
  return "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes " +
         std::to_string(first) + "-" + std::to_string(body.size() - 1) + "/" +
         std::to_string(body.size()) + "\r\nContent-Length: " +
         std::to_string(body.size() - first) + "\r\nETag: " + etag +
         "\r\n\r\n" + body.substr(first);
}

std::string RangeRequest(std::size_t first, const std::string& etag) {
  return "GET /u.zip   HTTP/1.0\r\nHost: \r\nRange: bytes=" +
         std::to_string(first) + "-\r\nIf-Range: " + etag + "\r\n\r\n";
}

// Every byte handed over since the last restart.
class RecordingTap : public PackageTap {
 public:
  void Restart() override { bytes.clear(); }
  void Take(std::string_view more) override { bytes.append(more); }
  std::string bytes;
};

// The whole package in pieces of one block and a little, so that a cut can
// fall anywhere.
std::vector<std::string> InPieces(const std::string& answer) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < answer.size(); at += 70000)
    pieces.push_back(answer.substr(at, 70000));
  return pieces;
}

}  // namespace

TEST_F(FetchTest, ACutDownloadGoesOnFromWhereItStopped) {
  std::string body(200000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i * 7 % 251);
  const std::string etag = "\"5f-abc\"";
  const std::string answer = Resumable(body, etag);
  const std::size_t header = answer.size() - body.size();
  for (std::size_t cut : {std::size_t{1}, std::size_t{65536},
                          std::size_t{70000 - header}, body.size() - 1}) {
    SCOPED_TRACE(cut);
    fake_.tcp.sent.clear();
    fake_.tcp.connections.clear();
    Serve(InPieces(answer.substr(0, header + cut)), Ending::kReset);
    Serve(InPieces(Rest(body, cut, etag)));
    RecordingTap tap;
    std::unique_ptr<ProgressWindow> window = fake_.ui.CreateProgressWindow();
    ProgressDisplay progress(*window, fake_.ui, fake_.clock);
    result_ = FetchPackage(transfer_, fake_.files, progress, zip_,
                           "http://server/u.zip", fallback_, &tap);
    ASSERT_TRUE(Completed());
    EXPECT_EQ(fake_.files.files.at(zip_), body);
    EXPECT_EQ(tap.bytes, body);
    ASSERT_EQ(fake_.tcp.sent.size(), 2u);
    EXPECT_EQ(fake_.tcp.sent[1], RangeRequest(cut, etag));
    EXPECT_EQ(result_.attempts[1].resumed_at, static_cast<std::int64_t>(cut));
    EXPECT_EQ(result_.attempts[1].body_bytes,
              static_cast<std::int64_t>(body.size() - cut));
    // What was kept is gone with the whole package.
    EXPECT_FALSE(fake_.files.FileExists(PartialFile(zip_)));
    EXPECT_FALSE(fake_.files.FileExists(ResumeRecordFile(zip_)));
    EXPECT_FALSE(result_.kept);
  }
}

TEST_F(FetchTest, AnAnswerThatIsNotTheRestStartsOver) {
  const std::string body(5000, 'n');
  const std::string etag = "\"v1\"";
  const std::string whole = Resumable(body, etag);
  struct Case {
    const char* name;
    std::string answer;  // to the request for the rest from byte 1000
  } cases[] = {
      {"the whole file", whole},
      {"another range",
       "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 0-4999/5000\r\n"
       "\r\n" + body},
      {"another file", Rest(std::string(6000, 'x'), 1000, etag)},
      {"another ETag", Rest(body, 1000, "\"v2\"")},
      {"416", "HTTP/1.0 416 Range Not Satisfiable\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.tcp.sent.clear();
    fake_.tcp.connections.clear();
    Serve({whole.substr(0, whole.size() - 4000)}, Ending::kReset);
    Serve({c.answer});
    Serve({whole});
    EXPECT_EQ(Package(), body);
    ASSERT_TRUE(Completed());
    ASSERT_EQ(Attempts(), 2u);
    EXPECT_TRUE(result_.attempts[1].resume_refused);
    EXPECT_EQ(result_.attempts[1].resumed_at, 0);
    ASSERT_EQ(fake_.tcp.sent.size(), 3u);
    EXPECT_EQ(fake_.tcp.sent[1], RangeRequest(1000, etag));
    EXPECT_EQ(fake_.tcp.sent[2], "GET /u.zip   HTTP/1.0\r\nHost: \r\n\r\n");
  }
}

TEST_F(FetchTest, WhatIsKeptWaitsForTheNextRunOfTheSamePackage) {
  const std::string body(3000, 'k');
  const std::string etag = "\"v1\"";
  const std::string whole = Resumable(body, etag);
  const std::string url = "http://server/u.zip";
  const auto fail_both_at = [&](std::size_t cut) {
    fake_.tcp.connections.clear();
    Serve({whole.substr(0, whole.size() - body.size() + cut)}, Ending::kReset);
    Refuse();
    FetchPackageOnly(url);
    ASSERT_EQ(Attempts(), 2u);
    ASSERT_TRUE(result_.kept);
    EXPECT_EQ(result_.kept->first, static_cast<std::int64_t>(cut));
    EXPECT_FALSE(fake_.files.FileExists(zip_));
  };
  fail_both_at(1200);
  // The next run asks the first host for the rest.
  fake_.tcp.sent.clear();
  Serve({Rest(body, 1200, etag)});
  EXPECT_EQ(Package(url), body);
  EXPECT_EQ(fake_.tcp.sent,
            std::vector<std::string>{
                "GET /u.zip   HTTP/1.0\r\nHost: server\r\nRange: "
                "bytes=1200-\r\nIf-Range: \"v1\"\r\n\r\n"});

  // Another package's address: what was kept goes, and the new one comes
  // whole.
  fail_both_at(700);
  fake_.tcp.sent.clear();
  Serve({Response("other")});
  EXPECT_EQ(Package("http://server/v3/u.zip"), "other");
  EXPECT_EQ(fake_.tcp.sent, std::vector<std::string>{
                                "GET /v3/u.zip   HTTP/1.0\r\nHost: server\r\n"
                                "\r\n"});
  EXPECT_FALSE(fake_.files.FileExists(PartialFile(zip_)));
  EXPECT_FALSE(fake_.files.FileExists(ResumeRecordFile(zip_)));

  // A kept part that is not all there any more, or a damaged record: from
  // the start.
  for (const auto& damage : std::vector<std::function<void()>>{
           [&] { fake_.files.files[PartialFile(zip_)].resize(1000); },
           [&] { fake_.files.RemoveFile(PartialFile(zip_)); },
           [&] { fake_.files.files[ResumeRecordFile(zip_)] += "x"; },
           [&] {
             fake_.plan.Fail("read").On(PartialFile(zip_)).As(
                 ErrorKind::kOther, "Input/output error");
           },
       }) {
    fail_both_at(1200);
    damage();
    fake_.tcp.sent.clear();
    Serve({whole});
    EXPECT_EQ(Package(url), body);
    EXPECT_EQ(fake_.tcp.sent, std::vector<std::string>{
                                  "GET /u.zip   HTTP/1.0\r\nHost: server\r\n"
                                  "\r\n"});
    EXPECT_FALSE(fake_.files.FileExists(PartialFile(zip_)));
    fake_.plan.Clear();
  }
}

TEST_F(FetchTest, OnlyAnAnswerWithALengthAndAValidatorIsKept) {
  const std::string body(3000, 'k');
  struct Case {
    const char* name;
    std::string header;
    bool kept;
  } cases[] = {
      {"ETag", "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\nETag: \"a\"", true},
      {"Last-Modified",
       "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n"
       "Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT",
       true},
      {"a weak ETag", "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\nETag: W/\"a\"",
       false},
      {"no validator", "HTTP/1.0 200 OK\r\nContent-Length: 3000", false},
      {"no length", "HTTP/1.0 200 OK\r\nETag: \"a\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.files.files.erase(PartialFile(zip_));
    fake_.files.files.erase(ResumeRecordFile(zip_));
    fake_.tcp.connections.clear();
    Serve({c.header + "\r\n\r\n" + body.substr(0, 1000)}, Ending::kReset);
    Refuse();
    FetchPackageOnly();
    EXPECT_EQ(result_.kept.has_value(), c.kept);
    EXPECT_EQ(fake_.files.FileExists(PartialFile(zip_)), c.kept);
    // As before: a package that cannot go on stays as it came.
    EXPECT_EQ(fake_.files.FileExists(zip_), !c.kept);
  }
}

TEST_F(FetchTest, AStoppedDownloadIsKeptAndTheDiskFullOneIsNot) {
  const std::string body(100000, 's');
  fake_.clock.step = 50;
  FakeConnection& slow = Serve({"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n"
                                "ETag: \"s\"\r\n\r\n"});
  for (int i = 0; i < 20; ++i) slow.chunks.push_back(std::string(128, 's'));
  fake_.plan.Fail("close-window").At(3);
  FetchPackageOnly();
  EXPECT_TRUE(result_.stopped);
  ASSERT_TRUE(result_.kept);
  EXPECT_EQ(fake_.files.files.at(PartialFile(zip_)),
            std::string(static_cast<std::size_t>(result_.kept->first), 's'));

  // The disk that is full: nothing stays, what was kept neither.
  fake_.plan.Clear();
  fake_.tcp.connections.clear();
  fake_.plan.Fail("write").On(zip_).As(ErrorKind::kNoSpace,
                                       "No space left on device");
  Serve({Rest(body, static_cast<std::size_t>(result_.kept->first), "\"s\"")});
  FetchPackageOnly();
  EXPECT_TRUE(result_.local_failure);
  EXPECT_FALSE(fake_.files.FileExists(zip_));
  EXPECT_FALSE(fake_.files.FileExists(PartialFile(zip_)));
  EXPECT_FALSE(fake_.files.FileExists(ResumeRecordFile(zip_)));
}
