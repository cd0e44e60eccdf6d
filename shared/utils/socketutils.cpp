/*
 * Helpers for probing TCP endpoints and tracing wire data. GetEphemeralPort lets the kernel choose
 * a loopback port by binding port 0. ProbeTcpConnection resolves a host to IPv4 addresses and
 * passes each one to ConnectBy, which makes one non-blocking connection attempt. All the attempts
 * share the deadline taken at the start. HexDump only formats a buffer and touches no socket.
 */
#include "socketutils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "logger.h"
#include "osutils.h"
#include "uniquefd.h"
#include "waittimeout.h"

namespace {

constexpr char kLoopbackHost[] = "127.0.0.1";

// One connection attempt that ends by the deadline; `error` says why none was made.
bool ConnectBy(const addrinfo& target, const std::optional<std::chrono::steady_clock::time_point>& deadline,
               int& error) {
  // The socket is non-blocking, so connect() returns at once and the waiting happens in poll()
  // against the deadline; the socket goes away with socketFd on every return.
  const UniqueFd socketFd(socket(target.ai_family, target.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, target.ai_protocol));
  if (!socketFd.IsValid()) {
    error = errno;
    return false;
  }
  if (connect(socketFd.Get(), target.ai_addr, target.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) {
    error = errno;
    return false;
  }
  pollfd waiting{socketFd.Get(), POLLOUT, 0};
  for (;;) {
    // The timeout is worked out from the same deadline on each pass, so a poll() cut short by a
    // signal resumes against it instead of starting a fresh wait.
    const int ready = poll(&waiting, 1, PollTimeoutUntil(deadline));
    if (ready > 0) break;
    if (ready == 0) {
      error = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
  // Being writable only means the attempt ended; SO_ERROR holds how it ended, for example
  // ECONNREFUSED. When getsockopt itself fails, its own errno becomes the reason.
  int outcome = 0;
  socklen_t length = sizeof outcome;
  if (getsockopt(socketFd.Get(), SOL_SOCKET, SO_ERROR, &outcome, &length) != 0) outcome = errno;
  error = outcome;
  return outcome == 0;
}

}  // namespace

bool GetEphemeralPort(int& port) {
  // Set first, so that every failure leaves port at 0.
  port = 0;
  const UniqueFd socketFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!socketFd.IsValid()) {
    QNLOG_ERROR("%s failed to allocate ephemeral port: %s", GetExecutableName().c_str(),
                FormatSystemError(GetLastSocketError()).c_str());
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 makes bind() pick a free port, and getsockname() then reads which one it was; the
  // socket closes on return, which frees the port again.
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

bool ProbeTcpConnection(const std::string& host, int port, int64_t timeoutMs) {
  // Taken before the name is resolved, so the time spent on the lookup also counts against
  // timeoutMs.
  const auto deadline = WaitDeadline(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) {
    QNLOG_VERBOSE("Cannot resolve %s: %s", host.c_str(),
                  resolved == EAI_SYSTEM ? FormatSystemError(errno).c_str() : gai_strerror(resolved));
    return false;
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> targets(found, &freeaddrinfo);
  // Each failed attempt overwrites this, so the message gives the reason from the last address
  // tried.
  int error = ETIMEDOUT;
  for (const addrinfo* target = found; target != nullptr; target = target->ai_next) {
    if (ConnectBy(*target, deadline, error)) return true;
  }
  // A time-out means little without the time it was given.
  const std::string within = deadline ? " within " + std::to_string(timeoutMs < 0 ? 0 : timeoutMs) + " ms" : "";
  // A probe without a deadline gets no " within" part; a negative timeoutMs is shown as 0 ms.
  QNLOG_VERBOSE("No connection to %s port %d%s: %s", host.c_str(), port, within.c_str(),
                FormatSystemError(error).c_str());
  return false;
}

std::string HexDump(const void* bytes, size_t length) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  std::string dump;
  // Each byte takes three characters of hex and one of text, plus two for the line feed and tab;
  // hex holds " xx" and its terminator. For example, bytes 0x41 0x0a give " 41 0a\n\tA.".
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
