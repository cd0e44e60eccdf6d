// SarvelServer, the stand-in server of Pellix's tests.
//
// A real process that behaves as a Sarvel Server does towards its clients: it binds the request
// address on the loopback interface (QN_ZRP_ADDRESS; a bare port means "SOCKET:localhost:<port>";
// else SOCKET:localhost:17975), binds an event address and a heartbeat address on free loopback
// ports (and a memory-event address), writes its line in the user's server registry, publishes qn.zrp.HelloEvent on the event
// address and qn.zrp.ServerHeartbeat on the heartbeat address periodically, and
// qn.zrp.ServerStartedEvent (with its address) for its first seconds. It answers requests with
// real protobuf messages built from a scenario. SIGTERM (or SIGINT) publishes
// qn.zrp.ServerStoppingEvent, removes the line and exits 0. "-v" as the first argument prints the
// version text and exits. Other arguments are journalled and otherwise ignored.
//
// Environment:
//   SARVEL_STANDIN_SCENARIO  JSON scenario file (no file: a well-behaved default server)
//   SARVEL_STANDIN_JOURNAL   JSON-lines journal: "start" (argv, cwd, env), "listening",
//                            "registered", "request" (type, payloadHex, payload), "answer",
//                            "deviceListening" (device, address), "subscription" (address,
//                            topic: every subscription a publisher receives), "stopping", "exit",
//                            "versionEnd" (outBytes, outError, errBytes, errError: how "-v"
//                            filler ended by itself); every line has "event" and "pid"
//
// Scenario keys (all optional):
//   name, protocol, minimumProtocol     the registry line (default "SarvelServer", 12, 2)
//   registration: {register, delayMs, memoryEventAddress}
//                                       never register / register late / the line's
//                                       memory-event address (default: its own socket)
//   hello, heartbeat: {enabled, periodMs}   periodic events (default every 200 ms)
//   started: {enabled, periodMs, durationMs, address}   the started event (default for 5000 ms,
//                                       with the server's address; "address" names another)
//   eventAddress                        the text answered to qn.zrp.GetServerEventAddress
//                                       (e.g. "NONE:"; default the real event address)
//   kill: {reply, exit, unregister}     qn.zrp.KillServer: no reply / keep running / exit but
//                                       leave the line
//   version: {out, err, exitCode, hangMs, outBytes, errBytes}   what "-v" does; the byte counts
//                                       are filler written after out and err (-1: without end,
//                                       alternating between the streams; a stream ends only
//                                       when its reader is gone)
//   overrides: {"<request type>": {mode, text, typeName, payloadHex, field, delayMs, count}}
//       mode reply (normal), error (the family's own Error with text), protocolError
//       (qn.zrp.Error with text), wrongType (typeName, default qn.zrp.Ping.Reply),
//       missingField (the normal reply without field number `field`; 0: empty payload),
//       raw (typeName + payloadHex), silence (no answer); delayMs delays the answer (an
//       event-address answer slower than the client's time-out: {"delayMs": 2000});
//       count limits the override to the first requests of that type. An override also works
//       for a request type no handler knows.
//   data: {channels, devices, mappings, applications, settings, statuses, ...}   the data the
//       request families answer with; each family's handler file documents what it reads.
//
// Requests answered (handlers_*.cpp, registered in handlers.cpp): qn.zrp.Ping,
// qn.zrp.GetVersion, qn.zrp.GetProtocolVersion, qn.zrp.GetServerEventAddress,
// qn.zrp.GetServerHeartbeatEventAddress, qn.zrp.KillServer (reply, stopping event, line
// removed, exit 0); handlers_channels.cpp: qn.zrp.GetChannelInfos, qn.zrp.GetDeviceInfos,
// qn.zrp.GetDeviceInfo, qn.zrp.GetDevicesOfType, qn.zrp.GetChannelMappings and the stateful
// qn.zrp.AddChannelMappings, qn.zrp.RemoveChannelMappings, qn.zrp.ClearChannelMappings (data
// channels, devices, mappings, and timedActions: a device that appears or finishes initialising
// later). handlers_deviceapps.cpp:
// qn.zrp.GetAvailableDeviceApplications, qn.zrp.GetDeviceApplicationInfos,
// qn.zrp.GetQNSDKApplicationInfos, and qn.zrp.LaunchDeviceApplication and
// qn.zrp.KillDeviceApplication, which start and end a real child process and publish its
// registered, started, crashed and unregistered events (data availableApplications,
// deviceApplications, qnsdkApplications, launch). handlers_channeldata.cpp:
// qn.zrp.GetLatestChannelData (data channelData: samples given as field values, built into real
// messages by channelsamples.cpp, or as raw bytes), qn.zrp.GetAbsoluteChannelData,
// qn.zrp.SetAbsoluteChannelData, qn.zrp.ResetAbsoluteChannelData (data absoluteData: a channel's
// override sample or refusal text; set and reset change it).
// Any other type gets qn.zrp.Error "Unknown request <type>".
// Also answered, by handlers_recording.cpp: the ten recording and playback families (data
// recorders, players: statuses, archive paths, flags), qn.zrp.GetDeviceStats (data stats),
// qn.zrp.EnableAutomaticStatsCollection, qn.zrp.ConnectRemoteDevice and
// qn.zrp.DisconnectRemoteDevice (their fields journalled; a refusal is a protocolError override).
// handlers_deviceconfig.cpp: qn.zrp.GetDeviceRequestReplyAddress names the request socket of
// one of the scenario's sparse devices (data sparseDevices; sparsedevicehost.h: each answers
// the qn.sd configuration families from its definition document and its settings, and its
// journal entries carry "device"), qn.zrp.GetDevicePropertyInfo (data devicePropertyInfo),
// qn.zrp.PruneDevice, and the stateful qn.zrp.GetDevicePruneSettings and
// qn.zrp.SetDevicePruneSettings (data pruneSettings).
//
// Exit status: 0 after a stop, 2 for a bad scenario or address, 3 when a socket cannot be bound.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/stubs/common.h>
#include <zmq.hpp>

#include "handlers.h"
#include "logger.h"
#include "messageaddress.h"
#include "requestserver.h"
#include "serverregistry.h"
#include "zrp.pb.h"
#include "zrpevents.pb.h"

extern char** environ;

namespace standin {
namespace {

constexpr char kScenarioVariable[] = "SARVEL_STANDIN_SCENARIO";
constexpr char kJournalVariable[] = "SARVEL_STANDIN_JOURNAL";
constexpr int kExitBadSetup = 2;
constexpr int kExitCannotBind = 3;
// Long enough for a last reply and the stopping event to leave before the sockets close.
constexpr int kClosingLingerMs = 500;

Json::Value StartEntry(int argc, char** argv) {
  Json::Value entry;
  entry["argv"] = Json::Value(Json::arrayValue);
  for (int index = 0; index < argc; ++index) entry["argv"].append(argv[index]);
  char folder[4096];
  entry["cwd"] = getcwd(folder, sizeof folder) != nullptr ? folder : "";
  entry["env"] = Json::Value(Json::objectValue);
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const char* equals = strchr(*variable, '=');
    if (equals != nullptr) entry["env"][std::string(*variable, static_cast<size_t>(equals - *variable))] = equals + 1;
  }
  return entry;
}

// Filler for one standard stream: `left` bytes more (-1: without end), written straight to
// the descriptor from one small block, so an endless stream costs no memory and waits while
// the pipe is full. It ends only when its bytes are out or its reader is gone (or another
// error), never on an interrupted or partial write.
struct Filler {
  int fd;
  int64_t left;
  uint64_t written = 0;
  int error = 0;

  bool Done() const { return left == 0 || error != 0; }
  void WriteBlock() {
    static const std::string block(4096, '.');
    const size_t size = left < 0 ? block.size() : std::min(block.size(), static_cast<size_t>(left));
    const ssize_t count = write(fd, block.data(), size);
    if (count < 0) {
      if (errno != EINTR && errno != EAGAIN) error = errno;
      return;
    }
    written += static_cast<uint64_t>(count);
    if (left > 0) left -= count;
  }
};

// The version text, then the filler of both streams in turn. How the filler ended is
// journalled ("versionEnd"): a stand-in that ends without that entry was ended from outside.
int PrintVersion(const Scenario& scenario, Journal& journal) {
  if (scenario.versionHangMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scenario.versionHangMs));
  fputs(scenario.versionOut.c_str(), stdout);
  fputs(scenario.versionErr.c_str(), stderr);
  fflush(stdout);
  fflush(stderr);
  Filler fillers[] = {{STDOUT_FILENO, scenario.versionOutBytes}, {STDERR_FILENO, scenario.versionErrBytes}};
  while (!fillers[0].Done() || !fillers[1].Done()) {
    for (Filler& filler : fillers) {
      if (!filler.Done()) filler.WriteBlock();
    }
  }
  Json::Value entry;
  const char* const names[] = {"out", "err"};
  for (size_t index = 0; index < std::size(fillers); ++index) {
    entry[std::string(names[index]) + "Bytes"] = static_cast<Json::UInt64>(fillers[index].written);
    entry[std::string(names[index]) + "Error"] = fillers[index].error != 0 ? strerror(fillers[index].error) : "";
  }
  journal.Write("versionEnd", entry);
  return scenario.versionExitCode;
}

// The request address, or NONE with the reason logged. Only loopback addresses are served.
MessageAddress RequestAddress() {
  MessageAddress address = ServerRegistry::GetUserServerAddress();
  const char* given = getenv(kServerAddressVariable);
  if (address.type == MessageAddress::NONE) {
    if (given != nullptr) {
      QNLOG_ERROR("Unusable %s: %s", kServerAddressVariable, given);
      return MessageAddress();
    }
    address = MessageAddress(MessageAddress::SOCKET,
                             ServerRegistry::kDefaultServerHost + std::to_string(ServerRegistry::kDefaultServerPort), "");
  }
  const std::string host = address.address.substr(0, address.address.rfind(':'));
  if (address.type != MessageAddress::SOCKET || (host != "localhost" && host != "127.0.0.1") ||
      address.GetPort() <= 0) {
    QNLOG_ERROR("The stand-in serves loopback socket addresses only, not %s", address.ToString().c_str());
    return MessageAddress();
  }
  return address;
}

// SIGTERM and SIGINT arrive as readable data on a descriptor the main loop polls. They are
// blocked before ZeroMQ starts its threads, which inherit the mask.
int SignalDescriptor() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

void SchedulePeriodicEvents(StandInContext& context, const std::string& startedAddress) {
  const Scenario& scenario = context.scenario;
  if (scenario.hello.enabled) {
    context.scheduler.Every(scenario.hello.periodMs, [&context]() {
      qn::zrp::HelloEvent hello;
      hello.set_value_1(context.scenario.name);
      context.events.Publish(hello);
      return true;
    });
  }
  if (scenario.heartbeat.enabled) {
    context.scheduler.Every(scenario.heartbeat.periodMs, [&context]() {
      qn::zrp::ServerHeartbeat heartbeat;
      heartbeat.set_value_1(context.scenario.name);
      context.heartbeats.Publish(heartbeat);
      return true;
    });
  }
  if (scenario.started.enabled) {
    const auto until = Clock::now() + std::chrono::milliseconds(scenario.startedDurationMs);
    context.scheduler.Every(scenario.started.periodMs, [&context, startedAddress, until]() {
      if (Clock::now() > until) return false;
      qn::zrp::ServerStartedEvent started;
      started.set_address(startedAddress);
      context.events.Publish(started);
      return true;
    });
  }
}

int Run(int argc, char** argv) {
  const int signals = SignalDescriptor();
  Journal journal;
  if (const char* path = getenv(kJournalVariable); path != nullptr && *path != '\0') journal.Open(path);
  journal.Write("start", StartEntry(argc, argv));

  Scenario scenario;
  if (const char* path = getenv(kScenarioVariable); path != nullptr && *path != '\0') {
    std::string error;
    if (!LoadScenario(path, scenario, error)) {
      fprintf(stderr, "SarvelServer: %s\n", error.c_str());
      Json::Value entry;
      entry["error"] = error;
      journal.Write("scenarioError", entry);
      return kExitBadSetup;
    }
  }
  if (argc > 1 && strcmp(argv[1], "-v") == 0) return PrintVersion(scenario, journal);

  const MessageAddress address = RequestAddress();
  if (address.type == MessageAddress::NONE) return kExitBadSetup;

  zmq::context_t zmqContext;
  EventPublisher events(zmqContext);
  EventPublisher heartbeats(zmqContext);
  EventPublisher memoryEvents(zmqContext);
  if (!events.Bind() || !heartbeats.Bind() || !memoryEvents.Bind()) return kExitCannotBind;

  ServerDescriptor descriptor;
  descriptor.name = scenario.name;
  descriptor.address = address;
  descriptor.protocol = scenario.protocol;
  descriptor.minimumProtocol = scenario.minimumProtocol;
  descriptor.pid = static_cast<uint32_t>(getpid());
  descriptor.heartbeatAddress = MessageAddress::FromString(heartbeats.Address());
  descriptor.memoryEventAddress = MessageAddress::FromString(scenario.memoryEventAddress.value_or(memoryEvents.Address()));
  Registration registration(descriptor);

  Scheduler scheduler;
  bool running = true;
  StandInContext context{scenario, scenario.data, journal, scheduler, events, heartbeats, memoryEvents,
                         registration, address.ToString(), nullptr, &zmqContext, {}};
  context.stop = [&](const std::string& reason, bool unregister) {
    if (!running) return;
    running = false;
    // The line goes first: a client that sees the stopping event and then prunes the registry
    // must not find a line whose server no longer sends heartbeats.
    if (unregister) registration.Remove();
    qn::zrp::ServerStoppingEvent stopping;
    stopping.set_value_1(scenario.name);
    events.Publish(stopping);
    Json::Value entry;
    entry["reason"] = reason;
    entry["unregistered"] = unregister;
    journal.Write("stopping", entry);
  };

  HandlerTable handlers;
  RegisterAllHandlers(handlers);
  RequestServer requests(zmqContext, context, handlers);
  if (!requests.Bind(address.GetPort())) {
    Json::Value entry;
    entry["address"] = context.address;
    journal.Write("bindFailed", entry);
    return kExitCannotBind;
  }
  Json::Value listening;
  listening["address"] = context.address;
  listening["eventAddress"] = events.Address();
  listening["heartbeatAddress"] = heartbeats.Address();
  listening["memoryEventAddress"] = memoryEvents.Address();
  journal.Write("listening", listening);

  // Registered only once every socket is bound: a client that finds the line can connect.
  if (scenario.registerLine) {
    scheduler.After(scenario.registerDelayMs, [&]() {
      if (!running || !registration.Register()) return;
      Json::Value entry;
      entry["line"] = ServerRegistry::SerializeRegistry({registration.Descriptor()});
      journal.Write("registered", entry);
    });
  }
  SchedulePeriodicEvents(context, scenario.startedAddress.value_or(context.address));
  handlers.RunStartHooks(context);

  EventPublisher* const publishers[] = {&events, &heartbeats, &memoryEvents};
  while (running) {
    // The request socket, the handlers' sockets, the publishers (for their subscriptions), then
    // the signals (when there is a descriptor).
    std::vector<zmq::pollitem_t> items = {{requests.Socket().handle(), 0, ZMQ_POLLIN, 0}};
    for (PolledSocket& polled : context.polledSockets) items.push_back({polled.socket.handle(), 0, ZMQ_POLLIN, 0});
    const size_t firstPublisher = items.size();
    for (EventPublisher* publisher : publishers) items.push_back({publisher->Socket().handle(), 0, ZMQ_POLLIN, 0});
    if (signals >= 0) items.push_back({nullptr, signals, ZMQ_POLLIN, 0});
    try {
      zmq::poll(items, std::chrono::milliseconds(scheduler.MillisecondsToNext(1000)));
    } catch (const zmq::error_t& error) {
      if (error.num() != EINTR) QNLOG_ERROR("Poll failed: %s", error.what());
    }
    if (items[0].revents & ZMQ_POLLIN) requests.ReceiveWaiting();
    for (size_t index = 0; index < context.polledSockets.size(); ++index) {
      if (items[index + 1].revents & ZMQ_POLLIN) context.polledSockets[index].onReadable();
    }
    for (size_t index = 0; index < std::size(publishers); ++index) {
      if (!(items[firstPublisher + index].revents & ZMQ_POLLIN)) continue;
      for (const std::string& topic : publishers[index]->TakeSubscriptions()) {
        Json::Value entry;
        entry["address"] = publishers[index]->Address();
        entry["topic"] = topic;
        journal.Write("subscription", entry);
      }
    }
    if (signals >= 0 && (items.back().revents & ZMQ_POLLIN)) {
      signalfd_siginfo info{};
      const ssize_t size = read(signals, &info, sizeof info);
      context.stop(size == sizeof info && info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM", true);
    }
    if (running) scheduler.RunDue();
  }

  requests.SetLinger(kClosingLingerMs);
  events.SetLinger(kClosingLingerMs);
  memoryEvents.SetLinger(kClosingLingerMs);
  if (signals >= 0) close(signals);
  journal.Write("exit");
  return 0;
}

}  // namespace
}  // namespace standin

int main(int argc, char** argv) {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  signal(SIGPIPE, SIG_IGN);
  return standin::Run(argc, argv);
}
