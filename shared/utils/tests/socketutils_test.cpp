#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "socketutils.h"

namespace {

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump);
    EXPECT_EQ(HexDump(c.bytes.data(), c.bytes.size()), c.dump);
  }
}

}  // namespace
