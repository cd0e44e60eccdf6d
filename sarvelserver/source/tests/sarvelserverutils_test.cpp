// The liveness helpers against real processes (ended, zombie, alive) and a real heartbeat
// publisher made with cppzmq alone. Every case has a private HOME, so the registry it edits
// is its own.
#include <signal.h>
#include <zmq.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "descriptorshortage.h"
#include "fakeqndb.h"
#include "fakesocketserver.h"
#include "forkedchild.h"
#include "logger.h"
#include "rawzmqpeer.h"
#include "remotedevicehandler.h"
#include "sarvelserverutils.h"
#include "serverregistry.h"
#include "temphome.h"
#include "zmqmessagecontext.h"
#include "zrp.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::RawZmqPeer;

constexpr auto kProcessWait = std::chrono::seconds(10);

std::string Address(int port) { return "SOCKET:127.0.0.1:" + std::to_string(port); }

// One registry line as a server writes it: seven tab-separated fields.
std::string Line(const std::string& name, int port, int64_t pid, int heartbeatPort) {
  return name + "\t" + Address(port) + "\t" + std::to_string(pid) + "\t" + Address(heartbeatPort) + "\t" +
         Address(heartbeatPort) + "\t12\t2\n";
}

char ProcessState(pid_t pid) {
  const std::string stat = testsupport::ReadFileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t nameEnd = stat.rfind(')');
  return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() ? '\0' : stat[nameEnd + 2];
}

bool WaitForZombie(pid_t pid) {
  const auto deadline = Clock::now() + kProcessWait;
  while (Clock::now() < deadline) {
    if (ProcessState(pid) == 'Z') return true;
    std::this_thread::yield();
  }
  return false;
}

// A child this test started; killed (if still there) and collected at the end.
struct OwnChild {
  pid_t pid = -1;
  ~OwnChild() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// A child that ended at once and has not been collected: a zombie of this process.
pid_t StartOwnZombie(OwnChild& owner) {
  owner.pid = fork();
  if (owner.pid == 0) _exit(0);
  return owner.pid;
}

// A zombie of another process: the child starts a grandchild that ends at once, tells its
// pid and never collects it.
pid_t StartForeignZombie(OwnChild& parent) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  parent.pid = fork();
  if (parent.pid == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0) _exit(0);
    (void)!write(fds[1], &grandchild, sizeof grandchild);
    for (;;) pause();
  }
  pid_t grandchild = -1;
  (void)!read(fds[0], &grandchild, sizeof grandchild);
  close(fds[0]);
  close(fds[1]);
  return grandchild;
}

// The pid of a process that has ended and been collected.
pid_t EndedPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Publishes qn.zrp.ServerHeartbeat in the event framing (type name, NUL, channel name, NUL,
// 32-bit channel index; then the payload) from the moment a subscriber asks for it.
class HeartbeatPublisher {
 public:
  explicit HeartbeatPublisher(bool beating) : beating(beating) {
    port = publisher.BindLoopback();
    thread = std::thread([this] { Run(); });
  }
  ~HeartbeatPublisher() {
    stop = true;
    thread.join();
  }
  // Becomes true when a listener has subscribed.
  std::atomic<bool> subscribed{false};
  int port = 0;

 private:
  void Run() {
    qn::zrp::ServerHeartbeat heartbeat;
    heartbeat.set_value_1("beat");
    const std::string typeName = heartbeat.GetTypeName();
    const std::string header = typeName + std::string(1, '\0') + std::string(1, '\0') + std::string(4, '\0');
    while (!stop) {
      const std::vector<std::string> frames = publisher.ReceiveFrames(20);
      if (!frames.empty() && !frames[0].empty() && frames[0][0] == 1) subscribed = true;
      if (subscribed && beating) publisher.SendFrames({header, heartbeat.SerializeAsString()});
    }
  }

  const bool beating;
  RawZmqPeer publisher{zmq::socket_type::xpub};
  std::atomic<bool> stop{false};
  std::thread thread;
};

// Each case runs in a child of its own: the user folder is found once per process, so the
// private home must be the first one that process sees, in a run of the whole executable too.
class LivenessTest : public ::testing::Test {
 protected:
  void InOwnProcess(const std::function<void()>& body) {
    testsupport::RunCaseInChild([&] {
      home.emplace();
      registry.emplace(ServerRegistry::kRegistryName);
      body();
      registry.reset();
      home.reset();
    });
  }
  std::vector<std::string> RegisteredNames() {
    std::vector<ServerDescriptor> servers;
    EXPECT_TRUE(registry->GetServers(servers, 1000));
    std::vector<std::string> names;
    for (const ServerDescriptor& server : servers) names.push_back(server.name);
    return names;
  }

  std::optional<testsupport::ScopedTempHome> home;
  std::optional<ServerRegistry> registry;
};

TEST_F(LivenessTest, PurgeRemovesTheLinesOfEndedProcessesZombiesIncluded) {
  InOwnProcess([&] {
    // The processes come first: nothing may fork once ZeroMQ runs threads in this process.
    OwnChild ownZombieOwner, foreignParent;
    const pid_t ownZombie = StartOwnZombie(ownZombieOwner);
    const pid_t foreignZombie = StartForeignZombie(foreignParent);
    const pid_t ended = EndedPid();
    ASSERT_TRUE(WaitForZombie(ownZombie));
    ASSERT_TRUE(WaitForZombie(foreignZombie));

    HeartbeatPublisher heartbeat(true);
    ASSERT_TRUE(registry->WriteRegistry(Line("ended", 1, ended, 2) + Line("own-zombie", 3, ownZombie, 4) +
                                           Line("alive", 5, getpid(), heartbeat.port) +
                                           Line("foreign-zombie", 6, foreignZombie, 7) + Line("no-pid", 8, 0, 9),
                                       1000));
    testsupport::CapturedOutput out(STDOUT_FILENO), err(STDERR_FILENO);
    bool timedOut = true;
    EXPECT_TRUE(SarvelServerUtils::PurgeDeadServers(*registry, 1000, &timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(RegisteredNames(), std::vector<std::string>{"alive"});

    const std::string warnings = err.Text();
    size_t at = 0;
    for (const auto& [name, port] : std::vector<std::pair<std::string, int>>{
             {"ended", 1}, {"own-zombie", 3}, {"foreign-zombie", 6}, {"no-pid", 8}}) {
      SCOPED_TRACE(name);
      const std::string text = "warning: Server '" + name + "' at " + Address(port) + " appears to be dead; removing\n";
      at = warnings.find(text, at);
      EXPECT_NE(std::string::npos, at) << warnings;
    }
    EXPECT_NE(std::string::npos, warnings.find("Server descriptor has no PID")) << warnings;
    EXPECT_NE(std::string::npos,
              out.Text().find("Server 'ended' at " + Address(1) + ", pid " + std::to_string(ended) + " is not running"))
        << out.Text();
  });
}

TEST_F(LivenessTest, PurgeWithEveryServerAliveLeavesTheTextAsItWas) {
  InOwnProcess([&] {
    HeartbeatPublisher heartbeat(true);
    // Written by hand with a trailing blank line, which a rewrite would not keep.
    const std::string text = Line("alive", 5, getpid(), heartbeat.port) + "\n";
    ASSERT_TRUE(registry->WriteRegistry(text, 1000));
    EXPECT_TRUE(SarvelServerUtils::PurgeDeadServers(*registry, 0));
    EXPECT_EQ(text, registry->ReadRegistry(1000));
  });
}

// A silent heartbeat is waited for at least 5000 ms, even when the caller asks for less; a
// server that registers while the probe waits keeps its line.
TEST_F(LivenessTest, SilentServerIsPurgedAfterTheFloorAndANewcomerStays) {
  InOwnProcess([&] {
    HeartbeatPublisher silent(false);
    ASSERT_TRUE(registry->WriteRegistry(Line("silent", 5, getpid(), silent.port), 1000));
    const auto start = Clock::now();
    bool purged = false;
    std::thread purge([&] { purged = SarvelServerUtils::PurgeDeadServers(*registry, 1000); });
    const auto deadline = start + kProcessWait;
    while (!silent.subscribed && Clock::now() < deadline) std::this_thread::yield();
    ServerDescriptor newcomer;
    newcomer.name = "newcomer";
    newcomer.address = MessageAddress::FromString(Address(11));
    newcomer.heartbeatAddress = newcomer.memoryEventAddress = MessageAddress::FromString(Address(12));
    newcomer.pid = static_cast<uint32_t>(getpid());
    newcomer.protocol = 12;
    EXPECT_TRUE(registry->RegisterServer(newcomer, 1000));
    purge.join();
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(silent.subscribed);
    EXPECT_TRUE(purged);
    EXPECT_GE(elapsed, std::chrono::milliseconds(SarvelServerUtils::kMinimumHeartbeatTimeoutMs));
    EXPECT_EQ(RegisteredNames(), std::vector<std::string>{"newcomer"});
  });
}

// ZeroMQ connects in the background and retries in silence when it gets no socket: a heartbeat
// missed for want of descriptors says nothing of the server, and its line stays with the reason.
// A first probe starts ZeroMQ's threads, which take their descriptors once per process (and may
// abort where they cannot have them). Then one descriptor is left: the process check borrows it
// and gives it back, the probe's new listener keeps it, and neither its connection nor the
// spare socket gets one.
TEST_F(LivenessTest, AHeartbeatMissedForWantOfDescriptorsKeepsTheLine) {
  InOwnProcess([&] {
    HeartbeatPublisher beating(true), unheard(false);
    ServerDescriptor heard;
    heard.name = "heard";
    heard.address = MessageAddress::FromString(Address(5));
    heard.pid = static_cast<uint32_t>(getpid());
    heard.heartbeatAddress = MessageAddress::FromString(Address(beating.port));
    // Alive only once its heartbeat came: its connection is made and needs no descriptor more.
    ASSERT_TRUE(SarvelServerUtils::IsServerAlive(*registry, heard, 60000));
    ASSERT_TRUE(registry->WriteRegistry(Line("unheard", 5, getpid(), unheard.port), 1000));
    // Read once with descriptors left: the sanitizers need some to check a type the first time.
    ASSERT_EQ(RegisteredNames(), std::vector<std::string>{"unheard"});

    std::vector<SarvelServerUtils::UncheckedServer> unchecked;
    testsupport::DescriptorShortage shortage;
    ASSERT_TRUE(shortage.Begin());
    shortage.GiveBackOne();
    const bool purged = SarvelServerUtils::PurgeDeadServers(*registry, 1000, nullptr, &unchecked);
    const bool subscribed = unheard.subscribed;
    shortage.End();

    EXPECT_TRUE(purged);
    EXPECT_FALSE(subscribed);
    EXPECT_EQ(RegisteredNames(), std::vector<std::string>{"unheard"});
    ASSERT_EQ(1u, unchecked.size());
    EXPECT_EQ("unheard", unchecked[0].server.name);
    EXPECT_EQ("Cannot listen for the heartbeat of server 'unheard' at " + Address(unheard.port) +
                  " (Too many open files); it stays registered",
              unchecked[0].warning);
  });
}

TEST_F(LivenessTest, IsServerAliveJudgesAddressProcessAndHeartbeat) {
  InOwnProcess([&] {
    const pid_t ended = EndedPid();
    HeartbeatPublisher beating(true), silent(false);
    struct Case {
      const char* label;
      std::string address;
      int64_t pid;
      std::string heartbeat;
      bool alive;
      bool timedOut;
    };
    const Case cases[] = {
        {"no heartbeat address, running", Address(20), getpid(), "", true, false},
        {"no heartbeat address, ended", Address(20), ended, "", false, false},
        {"heartbeat arrives", Address(20), getpid(), Address(beating.port), true, false},
        {"heartbeat silent", Address(20), getpid(), Address(silent.port), false, true},
        {"ended, heartbeat arrives", Address(20), ended, Address(beating.port), false, false},
        {"empty address", "", getpid(), "", false, false},
        {"logical address", Address(20) + "?query", getpid(), "", false, false},
        {"no pid", Address(20), 0, "", false, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      ServerDescriptor server;
      server.name = c.label;
      server.address = MessageAddress::FromString(c.address);
      server.pid = static_cast<uint32_t>(c.pid);
      server.heartbeatAddress = MessageAddress::FromString(c.heartbeat);
      bool timedOut = !c.timedOut;
      EXPECT_EQ(c.alive, SarvelServerUtils::IsServerAlive(*registry, server, 300, &timedOut));
      EXPECT_EQ(c.timedOut, timedOut);
    }
  });
}

TEST(AddressMappingTest, WithoutADeviceNothingIsMapped) {
  const MessageAddress address = MessageAddress::FromString("SOCKET:localhost:17975");
  MessageAddress mapped;
  std::string error = "stale";
  EXPECT_TRUE(SarvelServerUtils::MapAddressToLocal(nullptr, "", address, 0, mapped, error));
  EXPECT_EQ(address, mapped);
  EXPECT_EQ("", error);
  error = "stale";
  EXPECT_TRUE(SarvelServerUtils::MapAddressToRemote(nullptr, "", address, 0, mapped, error));
  EXPECT_EQ(address, mapped);
  EXPECT_EQ("", error);
  EXPECT_FALSE(SarvelServerUtils::MapAddressToRemote(nullptr, "", MessageAddress(), 0, mapped, error));
  EXPECT_EQ("failed to resolve " + MessageAddress().ToString(), error);
}

TEST(AddressMappingTest, ADeviceWithoutAHandlerIsABrokenPrecondition) {
  const auto outcome = testsupport::RunInChild([] {
    MessageAddress mapped;
    std::string error;
    SarvelServerUtils::MapAddressToLocal(nullptr, "A1", MessageAddress::FromString("SOCKET:localhost:1"), 0, mapped,
                                         error);
    return 0;
  });
  EXPECT_FALSE(outcome.exited);
  EXPECT_NE(std::string::npos, outcome.err.find("**** CHECK FAILED (aborting) **** ")) << outcome.err;
}

// Through the stand-in headset tool and socket server: unknown devices, addresses without a
// port, and a pairing made once and then reused.
TEST(AddressMappingTest, MapsThroughTheHeadsetsPorts) {
  const auto outcome = testsupport::RunInChild([] {
    testsupport::FakeQndb qndb;
    const std::string versionRequest = testsupport::Bytes({'V', 'E', 'R', 0x03});
    const std::string versionSeven = testsupport::Bytes({'A', 'C', 'K', 0, 0, 0, 7});
    testsupport::FakeSocketServer server(qndb, 7000, {{versionRequest, versionSeven}});
    void* zmqContext = zmq_ctx_new();
    {
      ZMQMessageContext context(MessageAddress::FromString("SOCKET:localhost:1"), zmqContext);
      RemoteDeviceHandler* handler = context.pipeProvider->GetRemoteDeviceHandler();
      std::string error;
      EXPECT_NE(nullptr, handler->ConnectRemoteClient(&context, "A1", 7000, 1, error)) << error;
      MessageAddress mapped;
      const MessageAddress withPort = MessageAddress::FromString("SOCKET:localhost:9100");
      EXPECT_FALSE(SarvelServerUtils::MapAddressToLocal(handler, "B2", withPort, 0, mapped, error));
      EXPECT_EQ("Device 'B2' is not registered", error);
      EXPECT_FALSE(SarvelServerUtils::MapAddressToRemote(handler, "B2", withPort, 0, mapped, error));
      EXPECT_EQ("Remote device 'B2' is not registered", error);
      EXPECT_FALSE(SarvelServerUtils::MapAddressToLocal(handler, "A1", MessageAddress::FromString("SOCKET:localhost"),
                                                        0, mapped, error));
      EXPECT_EQ("Address 'SOCKET:localhost' does not have a port", error);

      EXPECT_TRUE(SarvelServerUtils::MapAddressToLocal(handler, "A1", withPort, 0, mapped, error)) << error;
      EXPECT_EQ(MessageAddress::SOCKET, mapped.type);
      EXPECT_EQ("", mapped.query);
      const int32_t localPort = mapped.GetPort();
      EXPECT_GT(localPort, 0);
      EXPECT_EQ("localhost:" + std::to_string(localPort), mapped.address);
      const size_t calls = qndb.Calls().size();
      EXPECT_TRUE(SarvelServerUtils::MapAddressToLocal(handler, "A1", withPort, 0, mapped, error));
      EXPECT_EQ(localPort, mapped.GetPort());
      EXPECT_EQ(calls, qndb.Calls().size());
    }
    zmq_ctx_destroy(zmqContext);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

}  // namespace
