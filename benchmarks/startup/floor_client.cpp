// The floor for a channel listing: only ZeroMQ (cppzmq) and the generated messages, doing the
// protocol steps a listing cannot do without, and nothing else (no logger, no registry class,
// no pipes): read the registry line of the server at QN_ZRP_ADDRESS under the registry lock,
// wait for a heartbeat published after the probe began, ask for the event address, subscribe
// and wait for the hello, ask for the channel infos once and print their names.
// Exit status 0 on success, 1 with a line on standard error otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "zrp.pb.h"
#include "zrpevents.pb.h"
#include "zrprequests.pb.h"

namespace {

// Used both as the receive timeout on every socket and as the overall deadline in WaitForEvent, so
// one wait can last up to about twice this.
constexpr int kTimeoutMs = 5000;
constexpr char kRegistryMemoryPrefix[] = "QNYVRegistry.memory_";
constexpr char kRegistryMutex[] = "QNYVRegistry.mutex";

// Filled from one tab-separated registry line: field 1 goes to address, field 2 to pid and field 3
// to heartbeatAddress; a pid of 0 or less is rejected by ListChannels.
struct Server {
  std::string address;
  std::string heartbeatAddress;
  long pid = 0;
};

// Returns false so a caller can report and fail in one statement.
bool Fail(const char* what) {
  fprintf(stderr, "floor client: %s\n", what);
  return false;
}

// USERPROFILE wins over HOME, and "." is used when both are unset or empty; the trailing slash
// lets file names be appended directly, e.g. HOME=/tmp/x gives "/tmp/x/.config/qnzrp/".
std::string ConfigFolder() {
  const char* home = getenv("USERPROFILE");
  if (home == nullptr || *home == '\0') home = getenv("HOME");
  std::string folder = home != nullptr && *home != '\0' ? home : ".";
  return folder + "/.config/qnzrp/";
}

// "SOCKET:localhost:<port>" as a TCP endpoint.
std::string Endpoint(const std::string& address) {
  return "tcp://127.0.0.1:" + address.substr(address.rfind(':') + 1);
}

bool ReadRegistry(const std::string& wanted, Server& server) {
  const std::string folder = ConfigFolder();
  // The registry files are read only while holding an exclusive flock on the mutex file; the lock
  // is released before parsing.
  const int lock = open((folder + kRegistryMutex).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) return Fail("cannot lock the registry");
  std::string text;
  if (DIR* directory = opendir(folder.c_str())) {
    while (dirent* entry = readdir(directory)) {
      if (strncmp(entry->d_name, kRegistryMemoryPrefix, strlen(kRegistryMemoryPrefix)) != 0) continue;
      // Each matching file replaces `text`, so only the last one readdir returns is parsed.
      if (FILE* file = fopen((folder + entry->d_name).c_str(), "rbe")) {
        // Zeroed, and filled with at most 1023 bytes, so strnlen stops inside the block and text
        // ends at the first NUL.
        char block[1024] = {};
        const size_t size = fread(block, 1, sizeof block - 1, file);
        text.assign(block, strnlen(block, size));
        fclose(file);
      }
    }
    closedir(directory);
  }
  close(lock);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    // A line needs at least seven fields and an exact match of its second field with `wanted`.
    if (fields.size() < 7 || fields[1] != wanted) continue;
    server.address = fields[1];
    server.pid = strtol(fields[2].c_str(), nullptr, 10);
    server.heartbeatAddress = fields[3];
    return true;
  }
  return Fail("the server is not registered");
}

// The next event of `event`'s type, decoded into it; other events on the socket are skipped.
bool WaitForEvent(zmq::socket_t& socket, google::protobuf::MessageLite& event) {
  const std::string type = event.GetTypeName();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    zmq::message_t header;
    zmq::message_t payload;
    // A timed-out receive yields false and the loop retries until the deadline; a header without a
    // following payload frame is skipped.
    if (!socket.recv(header) || !header.more() || !socket.recv(payload)) continue;
    const std::string headerText = header.to_string();
    // The header may carry a NUL after the type name, so only the part before it is compared; a
    // payload that fails to parse is skipped as well.
    if (headerText.substr(0, headerText.find('\0')) == type && event.ParseFromArray(payload.data(), payload.size())) {
      return true;
    }
  }
  return false;
}

zmq::socket_t Subscribe(zmq::context_t& context, const std::string& address, const std::string& topic) {
  zmq::socket_t socket(context, zmq::socket_type::sub);
  socket.set(zmq::sockopt::linger, 0);
  socket.set(zmq::sockopt::rcvtimeo, kTimeoutMs);
  // The subscription is a prefix filter set before connecting.
  socket.set(zmq::sockopt::subscribe, topic);
  socket.connect(Endpoint(address));
  return socket;
}

bool Request(zmq::socket_t& socket, const google::protobuf::MessageLite& request,
             google::protobuf::MessageLite& reply) {
  const std::string type = request.GetTypeName();
  const std::string payload = request.SerializeAsString();
  // The request is an empty frame, the type name and the payload. The reply must come back as
  // exactly three frames, with the reply type's name in the middle one.
  socket.send(zmq::buffer(std::string()), zmq::send_flags::sndmore);
  socket.send(zmq::buffer(type), zmq::send_flags::sndmore);
  socket.send(zmq::buffer(payload));
  std::vector<zmq::message_t> frames;
  if (!zmq::recv_multipart(socket, std::back_inserter(frames)) || frames.size() != 3) return false;
  return frames[1].to_string() == reply.GetTypeName() && reply.ParseFromArray(frames[2].data(), frames[2].size());
}

bool ListChannels() {
  const char* port = getenv("QN_ZRP_ADDRESS");
  if (port == nullptr || *port == '\0') return Fail("QN_ZRP_ADDRESS names no port");
  Server server;
  if (!ReadRegistry(std::string("SOCKET:localhost:") + port, server)) return false;
  // Signal 0 only checks that the process exists.
  if (server.pid <= 0 || kill(static_cast<pid_t>(server.pid), 0) != 0) return Fail("the server is not running");

  zmq::context_t context(1);
  {
    zmq::socket_t heartbeats = Subscribe(context, server.heartbeatAddress, "qn.zrp.ServerHeartbeat");
    qn::zrp::ServerHeartbeat heartbeat;
    if (!WaitForEvent(heartbeats, heartbeat)) return Fail("no heartbeat");
  }
  zmq::socket_t requests(context, zmq::socket_type::req);
  requests.set(zmq::sockopt::linger, 0);
  requests.set(zmq::sockopt::rcvtimeo, kTimeoutMs);
  // Relaxed lets a new request go out after an unanswered one; correlate drops replies that do not
  // belong to the latest request.
  requests.set(zmq::sockopt::req_relaxed, 1);
  requests.set(zmq::sockopt::req_correlate, 1);
  requests.connect(Endpoint(server.address));
  qn::zrp::GetServerEventAddress::Reply eventAddress;
  if (!Request(requests, qn::zrp::GetServerEventAddress(), eventAddress)) return Fail("no event address");
  // The "qn.zrp" prefix admits every event type; WaitForEvent skips all but the hello.
  zmq::socket_t events = Subscribe(context, eventAddress.address(), "qn.zrp");
  qn::zrp::HelloEvent hello;
  if (!WaitForEvent(events, hello)) return Fail("no hello");
  qn::zrp::GetChannelInfos::Reply channels;
  if (!Request(requests, qn::zrp::GetChannelInfos(), channels)) return Fail("no channel infos");
  for (const qn::zrp::ChannelInfo& channel : channels.channels()) printf("%s\n", channel.name().c_str());
  return true;
}

}  // namespace

int main() {
  try {
    return ListChannels() ? 0 : 1;
  } catch (const zmq::error_t& error) {
    fprintf(stderr, "floor client: %s\n", error.what());
    return 1;
  }
}
