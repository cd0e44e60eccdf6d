#include "fakesocketserver.h"

#include <chrono>

namespace testsupport {

FakeSocketServer::FakeSocketServer(const FakeQndb& qndb, int devicePort, Table table)
    : qndb(qndb), devicePort(devicePort), table(std::move(table)), context(1), thread([this]() { Serve(); }) {}

FakeSocketServer::~FakeSocketServer() {
  stop = true;
  thread.join();
  context.close();
}

std::vector<std::string> FakeSocketServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex);
  return requests;
}

// The local port of the latest forward "forward --no-rebind tcp:L tcp:<devicePort>", or 0.
int FakeSocketServer::FindForwardedPort() const {
  const std::string target = "tcp:" + std::to_string(devicePort);
  int port = 0;
  for (const auto& call : qndb.Calls()) {
    for (size_t index = 1; index + 3 < call.size(); ++index) {
      if (call[index] == "forward" && call[index + 1] == "--no-rebind" && call[index + 3] == target) {
        port = std::atoi(call[index + 2].substr(4).c_str());
      }
    }
  }
  return port;
}

void FakeSocketServer::Serve() {
  zmq::socket_t socket;
  int boundPort = 0;
  bool silent = false;
  std::vector<bool> used(table.size(), false);
  while (!stop) {
    // Each new client makes a forward of its own: follow the latest one.
    const int port = FindForwardedPort();
    if (port != 0 && port != boundPort) {
      socket = zmq::socket_t(context, zmq::socket_type::rep);
      socket.set(zmq::sockopt::linger, 0);
      socket.bind("tcp://127.0.0.1:" + std::to_string(port));
      boundPort = port;
      silent = false;
    }
    if (boundPort == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
    if (silent || zmq::poll(&item, 1, std::chrono::milliseconds(20)) <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    zmq::message_t request;
    if (!socket.recv(request, zmq::recv_flags::none)) continue;
    const std::string bytes = request.to_string();
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(bytes);
    }
    std::optional<std::string> reply = std::string("ERRunexpected request");
    // Rows of one request answer in turn; the last of them answers every later request.
    size_t chosen = table.size();
    for (size_t index = 0; index < table.size(); ++index) {
      if (table[index].first != bytes || used[index]) continue;
      if (chosen == table.size()) {
        chosen = index;
      } else {
        used[chosen] = true;
        break;
      }
    }
    if (chosen < table.size()) reply = table[chosen].second;
    if (!reply) {
      // A REP socket that does not answer can take no further request.
      silent = true;
      continue;
    }
    socket.send(zmq::buffer(*reply), zmq::send_flags::none);
  }
}

}  // namespace testsupport
