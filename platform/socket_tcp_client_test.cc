// The TCP front's TLS seam, over scripted socket calls and the framing
// stand-in for TLS: however the peer's bytes are cut, the same bytes come
// out, and every way a handshake can fail has its kind.
#include "platform/socket_tcp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/failure.h"
#include "platform/testing/framing_tls.h"
#include "platform/testing/scripted_sockets.h"

namespace {

struct NeverCancelled : Cancellation {
  bool Requested() override { return false; }
};

// `bytes` cut into pieces of `size`, with a wait before each.
std::deque<std::string> Cut(const std::string& bytes, std::size_t size) {
  std::deque<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += size) {
    pieces.emplace_back();
    pieces.push_back(bytes.substr(at, size));
  }
  return pieces;
}

ErrorKind KindOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.kind();
  }
  ADD_FAILURE() << "no failure";
  return ErrorKind::kOther;
}

class TlsSeamTest : public ::testing::Test {
 protected:
  std::string ReceiveAll() {
    std::string received;
    char buffer[128];
    while (int n = client_.Receive(buffer, sizeof buffer, 5000))
      received.append(buffer, static_cast<std::size_t>(n));
    return received;
  }

  const TcpPeer peer_{"server.example", "", 443};
  ScriptedSockets sockets_;
  NeverCancelled cancellation_;
  FramingTls tls_;
  SocketTcpClient client_{sockets_, cancellation_, tls_};
};

TEST_F(TlsSeamTest, TheSameBytesHoweverThePeersAreCut) {
  std::string body;
  for (int i = 0; i < 3000; ++i) body.push_back(static_cast<char>(i * 7));
  const std::string request = "GET /u.zip   HTTP/1.0\r\nHost: \r\n\r\n";
  // The answer to the handshake comes with the first records.
  const std::string stream = std::string(FramingTls::kAccept) +
                             FramingTls::Records(body, 100) +
                             FramingTls::CloseRecord();
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{7},
                          std::size_t{101}, stream.size()}) {
    SCOPED_TRACE(cut);
    sockets_ = ScriptedSockets();
    sockets_.pieces = Cut(stream, cut);
    sockets_.send_most = 5;
    client_.Open(peer_, 5000);
    client_.StartTls("server.example", 5000);
    EXPECT_EQ(client_.Send(request, 5000), static_cast<int>(request.size()));
    EXPECT_EQ(ReceiveAll(), body);
    EXPECT_EQ(sockets_.sent,
              std::string(FramingTls::kHello) + FramingTls::Records(request));
    client_.Close();
    EXPECT_EQ(sockets_.closes, 1);
  }
  EXPECT_EQ(tls_.names.size(), 5u);
  EXPECT_EQ(tls_.names.back(), "server.example");
}

TEST_F(TlsSeamTest, OnlyTheSessionsOwnCloseEndsIt) {
  // Bytes after the closing record are not handed out.
  sockets_.pieces = Cut(std::string(FramingTls::kAccept) +
                            FramingTls::Records("answer") +
                            FramingTls::CloseRecord() +
                            FramingTls::Records("more"),
                        4);
  client_.Open(peer_, 5000);
  client_.StartTls("server.example", 5000);
  EXPECT_EQ(ReceiveAll(), "answer");
  char buffer[8];
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 5000), 0);

  // A connection that ends without the closing record may have been cut on
  // the way: what came is handed out, then the end is a failure.
  sockets_ = ScriptedSockets();
  sockets_.pieces =
      Cut(std::string(FramingTls::kAccept) + FramingTls::Records("answer"), 4);
  client_.Open(peer_, 5000);
  client_.StartTls("server.example", 5000);
  std::string received;
  EXPECT_EQ(KindOf([&] {
              for (int n; (n = client_.Receive(buffer, sizeof buffer, 5000));)
                received.append(buffer, static_cast<std::size_t>(n));
            }),
            ErrorKind::kDamaged);
  EXPECT_EQ(received, "answer");

  // A plain connection after a TLS one on the same client is plain again.
  sockets_ = ScriptedSockets();
  sockets_.pieces = {"plain"};
  client_.Open(peer_, 5000);
  EXPECT_EQ(client_.Send("GET", 5000), 3);
  EXPECT_EQ(sockets_.sent, "GET");
  EXPECT_EQ(ReceiveAll(), "plain");
}

TEST_F(TlsSeamTest, PlainBytesComeInOrderWhateverTheReceivesSize) {
  // Small receives go through the read-ahead and whole blocks straight into
  // the caller's buffer: switching between them loses or reorders nothing.
  const int block = ReadAhead::kBlockSize;
  std::string stream;
  for (int i = 0; i < 2 * block + 1234; ++i)
    stream.push_back(static_cast<char>(i % 251));
  for (std::size_t cut : {std::size_t{1000},
                          static_cast<std::size_t>(block) + 7, stream.size()}) {
    for (const std::vector<int>& sizes :
         {std::vector<int>{128, block}, std::vector<int>{block + 100, 7},
          std::vector<int>{block}}) {
      SCOPED_TRACE(testing::Message() << cut << " " << sizes[0]);
      sockets_ = ScriptedSockets();
      sockets_.pieces = Cut(stream, cut);
      client_.Open(peer_, 5000);
      std::vector<char> buffer(static_cast<std::size_t>(block + 100));
      std::string received;
      for (std::size_t i = 0;; ++i) {
        const int n =
            client_.Receive(buffer.data(), sizes[i % sizes.size()], 5000);
        ASSERT_LE(n, sizes[i % sizes.size()]);
        if (n == 0) break;
        received.append(buffer.data(), static_cast<std::size_t>(n));
      }
      EXPECT_EQ(received, stream);
      EXPECT_EQ(client_.Receive(buffer.data(), block, 5000), 0);
      client_.Close();
    }
  }
}

TEST_F(TlsSeamTest, AFailedHandshakeHasItsKind) {
  struct Case {
    const char* what;
    std::string peer_sends;
    bool stall;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"refused", std::string(FramingTls::kRefuse), false,
       ErrorKind::kUntrusted},
      {"plain HTTP", "HTTP/1.0 400 Bad Request\r\n\r\n", false,
       ErrorKind::kDamaged},
      {"closed mid-handshake", "\x16", false, ErrorKind::kDamaged},
      {"silent mid-handshake", "\x16", true, ErrorKind::kTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sockets_ = ScriptedSockets();
    sockets_.pieces = {c.peer_sends};
    sockets_.stall_at_end = c.stall;
    client_.Open(peer_, 5000);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(KindOf([&] { client_.StartTls("server.example", 300); }), c.kind);
    // The handshake as a whole has one limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(2));
    client_.Close();
  }
  // Without a connection there is nothing to secure.
  EXPECT_EQ(KindOf([&] { client_.StartTls("server.example", 300); }),
            ErrorKind::kUnreachable);
}

}  // namespace
