#include "socketutils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "logger.h"
#include "osutils.h"
#include "uniquefd.h"

namespace {

constexpr char kLoopbackHost[] = "127.0.0.1";

}  // namespace

bool GetEphemeralPort(int& port) {
  port = 0;
  const UniqueFd socketFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!socketFd.IsValid()) {
    QNLOG_ERROR("%s failed to allocate ephemeral port: %s", GetExecutableName().c_str(),
                FormatSystemError(GetLastSocketError()).c_str());
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  inet_pton(AF_INET, kLoopbackHost, &address.sin_addr);
  if (bind(socketFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    QNLOG_ERROR("bind() error : %d", GetLastSocketError());
    return false;
  }
  socklen_t length = sizeof address;
  if (getsockname(socketFd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    QNLOG_ERROR("getsockname() error : %s", FormatSystemError(GetLastSocketError()).c_str());
    return false;
  }
  port = ntohs(address.sin_port);
  return true;
}

std::string HexDump(const void* bytes, size_t length) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  std::string dump;
  dump.reserve(length * 4 + 2);
  char hex[4];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, " %02x", data[i]);
    dump += hex;
  }
  dump += "\n\t";
  for (size_t i = 0; i < length; ++i) dump += std::isprint(data[i]) ? static_cast<char>(data[i]) : '.';
  return dump;
}
