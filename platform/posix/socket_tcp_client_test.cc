// The TCP front over the POSIX socket calls, against listeners of the test
// on ephemeral ports of the loopback.
#include "platform/socket_tcp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/failure.h"
#include "platform/posix/socket_system_posix.h"
#include "platform/posix/tls_openssl.h"
#include "platform/posix/unique_fd.h"

namespace {

// A listening socket on 127.0.0.1 and a port the system chose.
class Listener {
 public:
  Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The port stays 0, so bind picks a free one and getsockname reads back which. The backlog
    // lets the kernel complete a client's connection before Accept is called, so one thread can
    // play both sides.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length),
              0);
    EXPECT_EQ(listen(fd_.get(), 4), 0);
    getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  int port() const { return port_; }
  UniqueFd Accept() { return UniqueFd(accept(fd_.get(), nullptr, nullptr)); }

 private:
  UniqueFd fd_;
  int port_ = 0;
};

// Gives the kind of the Failure that `call` throws. A call that throws nothing fails the test
// through ADD_FAILURE, even where kOther was the expected kind.
ErrorKind KindOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.kind();
  }
  ADD_FAILURE() << "no failure";
  return ErrorKind::kOther;
}

// Cancelled once `requested` is set.
struct SetCancellation : Cancellation {
  bool Requested() override { return requested; }
  // Atomic because a test sets it from a second thread while the client is waiting.
  std::atomic<bool> requested = false;
};

class SocketTcpClientTest : public ::testing::Test {
 protected:
  PosixSocketSystem system_;
  SetCancellation cancellation_;
  OpenSslTls tls_;
  // Built from the three members above, so it must stay declared after them.
  SocketTcpClient client_{system_, cancellation_, tls_};
};

}  // namespace

TEST(ParseDottedIPv4Test, OnlyFourDecimalPartsWithoutLeadingZeros) {
  // The result is in network byte order, hence the htonl.
  EXPECT_EQ(ParseDottedIPv4("127.0.0.1"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ParseDottedIPv4("192.0.2.10"), inet_addr("192.0.2.10"));
  // A valid address with all bits set, the value inet_addr returns for an error. An empty result
  // is what marks a refusal here.
  EXPECT_EQ(ParseDottedIPv4("255.255.255.255"), 0xFFFFFFFFu);
  // Some of these, such as "127.1" and "0x7f.0.0.1", are forms that inet_addr would accept.
  for (const char* refused :
       {"", "127.1", "127.0.0.02", " 127.0.0.2", "127.0.0.2 ", "1.2.3.256",
        "1.2.3.4.5", "1..2.3", "0x7f.0.0.1", "a.b.c.d", "1.2.3.-4", "1.2.3."})
    EXPECT_FALSE(ParseDottedIPv4(refused)) << refused;
}

TEST_F(SocketTcpClientTest, SendsReceivesInPiecesAndSeesTheClose) {
  Listener listener;
  client_.Open({"", "127.0.0.1", listener.port()}, 5000);
  UniqueFd peer = listener.Accept();
  EXPECT_EQ(client_.Send("request", 5000), 7);
  char got[16] = {};
  ASSERT_EQ(recv(peer.get(), got, sizeof got, 0), 7);
  EXPECT_STREQ(got, "request");

  const std::string answer(300, 'a');
  ASSERT_EQ(send(peer.get(), answer.data(), answer.size(), 0), 300);
  // Closes the peer's side with the answer perhaps still unread; the client must deliver all of it
  // before it reports the end.
  peer.Reset();
  std::string received;
  char buffer[128];
  // With a buffer of 128 the 300 bytes take at least three calls, and the 0 at the end of the
  // stream stops the loop.
  while (int n = client_.Receive(buffer, sizeof buffer, 5000)) {
    EXPECT_LE(n, 128);
    received.append(buffer, n);
  }
  EXPECT_EQ(received, answer);
  // The end of the stream stays: asking again gives 0 at once and no failure.
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 5000), 0);
  client_.Close();
  // On a closed client both calls return 0 instead of throwing.
  EXPECT_EQ(client_.Send("after", 5000), 0);
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 5000), 0);
}

TEST_F(SocketTcpClientTest, FailuresHaveTheirKinds) {
  int free_port;
  {
    // The listener is gone at the end of this block, which leaves a port number that was free a
    // moment ago and where a connection should be refused.
    Listener closed;
    free_port = closed.port();
  }
  EXPECT_EQ(KindOf([&] {
              client_.Open({"", "127.0.0.1", free_port}, 5000);
            }),
            ErrorKind::kUnreachable);
  EXPECT_EQ(KindOf([&] {
              client_.Open({"", "", 80}, 5000);
            }),
            ErrorKind::kUnreachable);
  EXPECT_EQ(KindOf([&] {
              client_.Open({"", "127.1", 80}, 5000);
            }),
            ErrorKind::kUnreachable);

  // A peer that stays silent runs out of the receive's time.
  Listener silent;
  client_.Open({"", "127.0.0.1", silent.port()}, 5000);
  UniqueFd peer = silent.Accept();
  char buffer[16];
  const auto started = std::chrono::steady_clock::now();
  // The connection is open but no byte ever comes, so only the limit of 200 ms can end the call.
  // The check below makes sure it did not end early.
  EXPECT_EQ(KindOf([&] { client_.Receive(buffer, sizeof buffer, 200); }),
            ErrorKind::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(200));
}

TEST_F(SocketTcpClientTest, AWaitEndsSoonAfterTheRunIsCancelled) {
  Listener silent;
  client_.Open({"", "127.0.0.1", silent.port()}, 5000);
  UniqueFd peer = silent.Accept();
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancellation_.requested = true;
  });
  char buffer[16];
  const auto started = std::chrono::steady_clock::now();
  // The flag is set after about 300 ms while the limit is 30 seconds, so finishing within one
  // second shows that the client looks at the flag during a wait and not only before it.
  EXPECT_EQ(KindOf([&] { client_.Receive(buffer, sizeof buffer, 30000); }),
            ErrorKind::kCancelled);
  // KindOf catches the Failure, so the join is reached; destroying a thread that is still joinable
  // would end the test program.
  cancel.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(1));
}
