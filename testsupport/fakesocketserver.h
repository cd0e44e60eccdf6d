#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zmq.hpp>

#include "fakeqndb.h"

namespace testsupport {

// Stand-in for the headset's socket server: a ZeroMQ REP peer (cppzmq only) that answers
// each request from a table of (request bytes, reply bytes). It binds where the fake qndb
// says the forward to its device port points, as soon as that forward has been made. A row
// without a reply leaves the request unanswered; a request missing from the table is
// answered "ERRunexpected request". Several rows of one request answer it in turn, the last
// of them from then on.
class FakeSocketServer {
 public:
  using Table = std::vector<std::pair<std::string, std::optional<std::string>>>;

  FakeSocketServer(const FakeQndb& qndb, int devicePort, Table table);
  ~FakeSocketServer();
  FakeSocketServer(const FakeSocketServer&) = delete;
  FakeSocketServer& operator=(const FakeSocketServer&) = delete;

  // Every request received so far, in order.
  std::vector<std::string> Requests() const;

 private:
  void Serve();
  int FindForwardedPort() const;

  const FakeQndb& qndb;
  const int devicePort;
  const Table table;
  zmq::context_t context;
  mutable std::mutex mutex;
  std::vector<std::string> requests;
  std::atomic<bool> stop{false};
  std::thread thread;
};

}  // namespace testsupport
