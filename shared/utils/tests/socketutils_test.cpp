/*
 * Tests ProbeTcpConnection, GetEphemeralPort and HexDump against real loopback sockets.
 * LoopbackPort binds port 0 so the kernel picks a free port, reads the number back with
 * getsockname, and listens only when asked. A port that is bound but not listening refuses
 * connections, which the probe should report at once.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "socketutils.h"
#include "uniquefd.h"

namespace {

using Clock = std::chrono::steady_clock;

// A TCP socket bound to a free port of 127.0.0.1, listening or not (a connection to it is
// then refused).
struct LoopbackPort {
  explicit LoopbackPort(bool listening) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    EXPECT_TRUE(fd.IsValid());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays 0 from value-initialization, so bind takes any free port.
    EXPECT_EQ(0, bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    EXPECT_EQ(0, getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length));
    port = ntohs(address.sin_port);
    if (listening) {
      // A backlog of 1 is enough for the single probe made per case.
      EXPECT_EQ(0, listen(fd.Get(), 1));
    }
  }
  UniqueFd fd;
  int port = 0;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(ProbeTcpConnectionTest, AListeningPortAnswersAndAClosedOneAtOnce) {
  const LoopbackPort listening(true);
  const LoopbackPort closed(false);
  const struct {
    const char* label;
    std::string host;
    int port;
    bool answers;
  } cases[] = {
      {"listening", "127.0.0.1", listening.port, true},
      {"listening, by name", "localhost", listening.port, true},
      {"not listening", "127.0.0.1", closed.port, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Clock::time_point start = Clock::now();
    // The 60000 ms time-out is twice the 30 s bound checked below, so passing that bound shows the
    // answer did not come from the time-out.
    EXPECT_EQ(c.answers, ProbeTcpConnection(c.host, c.port, 60000));
    // Either way the answer comes from the peer, not from the time-out.
    EXPECT_LT(SecondsSince(start), 30.0);
  }
}

TEST(EphemeralPortTest, GivesAPortThatCanBeBoundOnLoopback) {
  int port = -1;
  ASSERT_TRUE(GetEphemeralPort(port));
  ASSERT_GT(port, 0);
  ASSERT_LT(port, 65536);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // bind returns 0 only if the port is still free on loopback at this point.
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(HexDumpTest, HexThenPrintableBytes) {
  const struct {
    std::string bytes;
    std::string dump;
  } cases[] = {
      {std::string("A\n"), " 41 0a\n\tA."},
      {std::string(), "\n\t"},
      {std::string("\x00\xff\x7f z", 5), " 00 ff 7f 20 7a\n\t... z"},
      {std::string("\xc3\xa9"), " c3 a9\n\t.."},
  };
  // Each byte is written as " xx" in lowercase hex, then a newline and tab, then the bytes again
  // with unprintable ones as '.'. Empty input gives only "\n\t".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump);
    EXPECT_EQ(HexDump(c.bytes.data(), c.bytes.size()), c.dump);
  }
}

}  // namespace
