#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "logger.h"
#include "messageaddress.h"
#include "messageutils.h"
#include "process.h"
#include "serverdescriptor.h"
#include "serverstartoptions.h"
#include "tableprinter.h"
#include "zrprequests.pb.h"

class AMessageContext;
class AMessagePipeRequestReply;
class EventDispatcher;
class EventMonitor;
class FileLogHandler;
class ServerRegistry;
namespace qn::cfg {
class CommonPropertyInfo;
class ConfigurationSetting;
}  // namespace qn::cfg
namespace qn::zrp {
class ChannelInfo;
class DeviceInfo;
class GetChannelInfos_Reply;
class GetDeviceInfo_Reply;
class GetDeviceInfos_Reply;
class GetDevicesOfType_Reply;
}  // namespace qn::zrp

// The client library of the server: one object per run, with one member function per
// command. Each group of commands lives in its own source file (sarvelfrontend_<group>.cpp).
class SarvelFrontend {
 public:
  static constexpr int kClientProtocolVersion = 12;
  static constexpr int kTableWidth = 120;
  // The time-out of a server request, unless its command says otherwise.
  static constexpr int64_t kServerRequestTimeoutMs = 15000;
  // Init's wait for the events of a registered server.
  static constexpr int64_t kEventSetupTimeoutMs = 1000;
  static constexpr int64_t kHelloTimeoutMs = 5000;
  // The registry lock of one look-up, and of the purge of dead servers.
  static constexpr int64_t kRegistryLookupTimeoutMs = 3000;
  static constexpr int64_t kPurgeTimeoutMs = 5000;
  static constexpr int64_t kRegistryPollMs = 100;
  // How long a server the registry does not list has to take a connection at its address.
  static constexpr int64_t kServerProbeTimeoutMs = 1000;

  SarvelFrontend();
  ~SarvelFrontend();
  SarvelFrontend(const SarvelFrontend&) = delete;
  SarvelFrontend& operator=(const SarvelFrontend&) = delete;

  // --- Server contact (sarvelfrontend.cpp) ---
  bool Init(AMessageContext* context, bool parsable);
  bool InitServerEvents(int64_t timeoutMs);
  std::unique_ptr<EventMonitor> CreateServerEventMonitor(const std::string& identity);
  bool IsServerStarted(int requiredProtocol);
  bool FindServerDescriptor(ServerDescriptor& descriptor);
  bool IsServerRunning();
  bool ValidateServerVersion(const std::string& commandName, int requiredProtocol);
  static int GetClientProtocolVersion() { return kClientProtocolVersion; }
  void SetParsableOutput(bool parsable);
  void Cleanup();

  // MessageUtils::SendReceive on the server's pipe, refused before anything is sent when
  // there is no pipe, it was cancelled, or no server is there to answer (IsServerConnected).
  template <typename Request, typename Reply>
  bool SendReceiveServerRequest(const Request& request, Reply& reply, int64_t timeoutMs, bool* timedOut = nullptr) {
    if (!IsServerConnected()) return false;
    return MessageUtils::SendReceive(requestReplyPipe, request, reply, timeoutMs, timedOut);
  }
  template <typename Request, typename Reply, typename Error>
  bool SendReceiveServerRequest(const Request& request, Reply& reply, Error& error, int64_t timeoutMs,
                                bool* timedOut = nullptr) {
    if (!IsServerConnected()) return false;
    return MessageUtils::SendReceive(requestReplyPipe, request, reply, error, timeoutMs, timedOut);
  }
  // The first form with the reply's bytes read into a wire-compatible `view`
  // (MessageUtils::SendReceiveAs).
  template <typename Reply, typename Request, typename View>
  bool SendReceiveServerRequestAs(const Request& request, View& view, int64_t timeoutMs) {
    if (!IsServerConnected()) return false;
    return MessageUtils::SendReceiveAs<Request, Reply>(requestReplyPipe, request, view, timeoutMs);
  }

  // --- Server lifecycle (sarvelfrontend_server.cpp) ---
  // The start waits for the registry line (in registry polls), the hello, then the started
  // event; the stop waits for the reply, then for the server to leave the registry.
  static constexpr int64_t kStartEventSetupTimeoutMs = 10000;
  static constexpr int64_t kStartedEventWaitMs = 3000;
  static constexpr int64_t kKillServerTimeoutMs = 5000;
  static constexpr int64_t kStopWatchMs = 3000;
  static constexpr int64_t kServerExitWaitMs = 5000;
  // "SarvelServer -v" is killed past this: a hung program must not hang the command.
  static constexpr int64_t kVersionTimeoutMs = 10000;
  static constexpr char kServerExecutableName[] = "SarvelServer";
  bool StartServer(const ServerStartOptions& options);
  bool KillServer();
  bool KillAllServers();
  bool ListServers();
  bool PrintStatus();
  bool PrintVersion();
  // Whether the last Init failed on a server the registry lists at the address that did not
  // answer: the one failure a kill request gets past by ending server processes.
  bool InitFailedOnUnresponsiveServer() const { return initFailedOnUnresponsiveServer; }

  // --- The registry of running servers (sarvelfrontend_registry.cpp) ---
  // The server registered at the frontend's address; `registered` says whether there is one.
  // False, with the reason shown, when the registry cannot be read: that is no answer, so
  // nothing may be started or ended on the strength of it.
  bool LookUpServer(ServerDescriptor& descriptor, bool& registered);
  // The warning of a registry that Init could not read, given at the end of a run where no
  // command had to fail on it (and so said it as the error that ends the run).
  void ReportDeferredRegistryWarning();

  // --- Aiming a stop (sarvelfrontend_server.cpp) ---
  // The server a kill or restart is aimed at: the one registered at the frontend's address
  // (`registered` says whether there is one). False, with the reason shown, when the registry
  // cannot be read, or when several servers are registered and QN_ZRP_ADDRESS chose none of
  // them: nothing may be ended then.
  bool FindServerToStop(ServerDescriptor& descriptor, bool& registered);
  // Every server the registry lists, read for a stop: a read that timed out on the registry's
  // lock recovers the lock and reads once more. False, with the reason shown, when it still fails.
  bool ReadServersForStop(std::vector<ServerDescriptor>& servers);

  // --- Device applications (sarvelfrontend_deviceapps.cpp) ---
  static constexpr int64_t kLaunchWaitMs = 10000;
  static constexpr int64_t kKillApplicationWaitMs = 5000;
  static constexpr int64_t kApplicationEventStepMs = 50;
  bool GetAvailableDeviceApplications(qn::zrp::GetAvailableDeviceApplications::Reply& reply);
  bool GetDeviceApplications(qn::zrp::GetDeviceApplicationInfos::Reply& reply);
  bool GetQNSDKApplications(qn::zrp::GetQNSDKApplicationInfos::Reply& reply);
  bool PrintAvailableDeviceApplications();
  bool PrintActiveDeviceApplications();
  bool PrintRegisteredQNSDKApplications();
  bool LaunchDeviceApplication(const std::string& applicationName, bool noAutoMapping,
                               const std::string& labelOverride);
  bool KillDeviceApplication(const std::string& label);
  // Dispatches the queued server events; each wait for the next takes up to `timeoutMs`, and
  // none starts past `deadline`, so a steady stream of events cannot hold the caller beyond it.
  bool ProcessServerEvents(int64_t timeoutMs, EventMonitor* monitor = nullptr,
                           std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

  // --- Log-file commands (sarvelfrontend_logs.cpp) ---
  bool RunOnFileLogHandler(const std::function<bool(FileLogHandler*)>& visitor);
  bool PurgeOldLogs();
  bool PurgeAllLogs();
  bool ListLogs();

  // --- Channel and device listings (sarvelfrontend_listings.cpp) ---
  // True when the first record sorts before the second.
  using ChannelInfoOrder = std::function<bool(const qn::zrp::ChannelInfo&, const qn::zrp::ChannelInfo&)>;
  using DeviceInfoOrder = std::function<bool(const qn::zrp::DeviceInfo&, const qn::zrp::DeviceInfo&)>;
  bool GetChannelInfos(qn::zrp::GetChannelInfos_Reply& reply);
  bool GetDeviceInfos(qn::zrp::GetDeviceInfos_Reply& reply);
  bool GetDevicesOfType(const std::string& deviceType, qn::zrp::GetDevicesOfType_Reply& reply);
  bool GetDeviceInfo(const std::string& deviceName, qn::zrp::GetDeviceInfo_Reply& reply);
  bool IsDeviceInitialized(const std::string& deviceName);
  bool IsDeviceRegistered(const std::string& deviceName);
  bool PrintChannels();
  bool PrintChannels(const ChannelInfoOrder& order);
  bool PrintDevices();
  bool PrintDevices(const DeviceInfoOrder& order);
  bool PrintDevice(const std::string& deviceName);
  bool PrintDeviceChannels(const std::vector<std::string>& deviceNames);
  bool PrintChannelDevices(const std::vector<std::string>& channelNames);
  bool PrintChannelDeviceMap();
  bool PrintDevicesOfType(const std::string& deviceType);

  // --- Channel mapping and the channel-map file (sarvelfrontend_mapping.cpp) ---
  // (channel, device), channel first as everywhere in the mapping commands.
  using MappingPair = std::pair<std::string, std::string>;
  using MappingList = std::vector<MappingPair>;
  // MapDevices' wait for a device that is not yet listed, all tries together.
  static constexpr int64_t kDeviceWaitMs = 3000;
  static constexpr int64_t kDeviceWaitStepMs = 500;
  bool MapChannels(const MappingList& pairs);
  bool UnmapChannels(const MappingList& pairs);
  bool MapDevices(const std::vector<std::string>& deviceNames);
  bool UnmapDevices(const std::vector<std::string>& deviceNames);
  bool ClearMapping();
  bool ReadMapping(MappingList& pairs);
  bool LoadMapping(const std::string& path);
  bool SaveMapping(const std::string& path);

  // --- Channel data and override values (sarvelfrontend_channeldata.cpp) ---
  // Empty names: every channel of the server.
  bool PrintChannelData(const std::vector<std::string>& channelNames);
  // `value` may be of any generated type; it is sent as it is, complete or not.
  bool SetAbsoluteValue(const std::string& channelName, const google::protobuf::MessageLite& value, bool flag);
  bool ResetAbsoluteValue(const std::string& channelName);

  // --- Device configuration (sarvelfrontend_deviceconfig.cpp) ---
  // A device's settings by name, in byte-wise name order.
  using DeviceSettings = std::map<std::string, qn::cfg::ConfigurationSetting>;
  static constexpr char kDevicePipeIdentity[] = "zrf";
  bool GetDeviceRequestReplyAddress(const std::string& deviceName, MessageAddress& address);
  // Borrowed from the context's pipe provider, which owns it; none when there is no address.
  AMessagePipeRequestReply* GetDeviceRequestReplyPipe(const std::string& deviceName);
  // MessageUtils::SendReceive on the device's own pipe, whose address is asked of the server
  // for every exchange; refused before anything is sent when the server pipe is not usable.
  template <typename Request, typename Reply>
  bool SendReceiveSparseDeviceRequest(const std::string& deviceName, const Request& request, Reply& reply,
                                      int64_t timeoutMs, bool* timedOut = nullptr) {
    if (!IsServerConnected()) return false;
    AMessagePipeRequestReply* const pipe = GetDeviceRequestReplyPipe(deviceName);
    return pipe != nullptr && MessageUtils::SendReceive(pipe, request, reply, timeoutMs, timedOut);
  }
  template <typename Request, typename Reply, typename Error>
  bool SendReceiveSparseDeviceRequest(const std::string& deviceName, const Request& request, Reply& reply, Error& error,
                                      int64_t timeoutMs, bool* timedOut = nullptr) {
    if (!IsServerConnected()) return false;
    AMessagePipeRequestReply* const pipe = GetDeviceRequestReplyPipe(deviceName);
    return pipe != nullptr && MessageUtils::SendReceive(pipe, request, reply, error, timeoutMs, timedOut);
  }
  bool GetDeviceConfig(const std::string& deviceName, DeviceSettings& settings);
  bool PrintDeviceConfig(const std::vector<std::string>& deviceNames);
  bool PrintDeviceConfigProperties(const std::vector<std::string>& deviceNames);
  void PrintConfigurationTypes(const qn::cfg::CommonPropertyInfo& catalogue);
  // `settings`: value texts by setting name; each is converted to its property's type first.
  bool SendDeviceConfig(const std::string& deviceName, const std::map<std::string, std::string>& settings);
  // No names: every current setting of the device.
  bool ResetDeviceConfig(const std::string& deviceName, const std::vector<std::string>& names, bool remove);
  bool LoadConfigFile(const std::string& deviceName, const std::string& path);
  bool SaveConfigFile(const std::string& deviceName, const std::string& path);

  // --- Device properties and prune thresholds (sarvelfrontend_deviceproperties.cpp) ---
  bool PrintDeviceProperties();
  bool PruneDevice(const std::string& deviceName);
  bool PrintPruneThresholds();
  // Values of 0 or below mean no time-out and are sent as 0.
  bool SetPruneThresholds(int32_t spinupMs, int32_t heartbeatMs);

  // --- Recording, playback, statistics and the remote headset (sarvelfrontend_recording.cpp,
  // sarvelfrontend_stats.cpp, sarvelfrontend_remotedevice.cpp) ---
  // An empty device name: any suitable device for a start or load, every device otherwise.
  bool PrintRecordingStatus(const std::string& deviceName);
  bool PrintPlaybackStatus(const std::string& deviceName);
  bool PrintRecordingArchivePaths(const std::string& deviceName);
  bool PrintPlaybackArchivePaths(const std::string& deviceName);
  bool StartRecording(const std::string& archivePath, const std::string& deviceName);
  bool StopRecording(const std::string& deviceName);
  bool LoadPlaybackArchive(const std::string& archivePath, const std::string& deviceName);
  bool UnloadPlaybackArchive(const std::string& deviceName);
  bool StartPlayback(const std::string& archivePath, const std::string& deviceName);
  bool StopPlayback(const std::string& deviceName);
  // An empty list: every device the server lists.
  bool DumpStats(const std::vector<std::string>& deviceNames);
  bool EnableAutoStats(bool enable);
  bool GetDefaultRemoteDevice(std::string& deviceName);
  bool ValidateRemoteDevice(const std::string& deviceName);
  static std::string DeviceListToString(const std::vector<std::string>& deviceNames);
  bool ConnectRemoteDevice(const std::string& deviceName, int32_t remotePort);
  bool DisconnectRemoteDevice(const std::string& deviceName);

 protected:
  TablePrinter& GetTablePrinter() { return tablePrinter; }
  // The address the registry look-ups use: the context's, else the message manager's.
  MessageAddress GetServerAddress() const;
  // InitServerEvents without its purge of dead servers.
  bool ConnectServerEvents(int64_t timeoutMs);
  bool IsServerPipeUsable() const { return requestReplyPipe != nullptr && !requestReplyPipe->cancelled; }
  // --- The registry of running servers, continued (sarvelfrontend_registry.cpp) ---
  // Every server the registry lists, read with a wait of `timeoutMs` for its lock; where another
  // process held the lock past a wait earlier in this run, the lock is tried once, not waited
  // for again. False when it cannot be read, with `reason` (the earlier wait's for a lock still
  // held) and `timedOut` (the lock was held).
  bool ReadServerList(std::vector<ServerDescriptor>& servers, int64_t timeoutMs, std::string& reason,
                      bool* timedOut = nullptr);
  // ReadServerList, with the reason shown when it fails.
  bool ReadRegisteredServers(std::vector<ServerDescriptor>& servers, int64_t timeoutMs);
  // The look-up of LookUpServer; `reason` says why the registry could not be read.
  bool ReadServerAtAddress(ServerDescriptor& descriptor, bool& registered, std::string& reason);
  // Drops dead servers from the registry, learning from its lock as ReadServerList does.
  void PurgeDeadServers(int64_t timeoutMs = kPurgeTimeoutMs);
  // The wait for the registry's lock that a read of `timeoutMs` takes: none once another
  // process held the lock past a wait in this run.
  int64_t RegistryLockWaitMs(int64_t timeoutMs) const;
  // What a read or purge that waited `waitedMs` learnt of the lock: a read forgets a held lock,
  // and the first wait that ran out is kept as the reason.
  void NoteRegistryLock(bool read, bool timedOut, int64_t waitedMs);
  // Opens the registry's lock anew. A lock that is still held (its holder keeps the same lock
  // file) goes on being tried rather than waited for.
  void RecoverRegistry();
  // A usable pipe, and a server launched by this run and still running, registered at the
  // address, or else taking connections there; otherwise false, with "Server isn't running or
  // connected" (after the registry's reason when it could not be read). The pipe connects
  // whether or not anything listens, so without the look a request to no server would wait out
  // its whole time-out.
  bool IsServerConnected();
  // The registry's answer, then the probe's (made once per address in a run, the answer kept).
  bool IsServerListedOrAnswering();
  // The always-shown error of a registry that could not be read, once per reason in a run; a
  // warning deferred by Init is then not given.
  void ReportUnreadableRegistry(const std::string& reason);
  // The server listed at `address`, or null.
  static const ServerDescriptor* FindServerAt(const std::vector<ServerDescriptor>& servers,
                                              const MessageAddress& address);

  // The process-wide registry, opened on first use: runs that never look for a server (log
  // listings) leave its files alone.
  static ServerRegistry& Registry();
  AMessageContext* context = nullptr;
  Process serverProcess;
  AMessagePipeRequestReply* requestReplyPipe = nullptr;
  MessageAddress serverEventAddress;
  std::string launchEnvironment;
  TablePrinter tablePrinter;
  bool incompatibleServerWarned = false;
  bool initFailedOnUnresponsiveServer = false;
  // Whether anything took a connection at each resolved address probed in this run.
  std::map<std::string, bool> serverProbes;
  // Why the registry's lock was not had: another process held it past a wait in this run.
  std::string heldRegistryLock;
  // The addresses of the servers that the last purge could not check, and the warnings about
  // them already shown.
  std::vector<MessageAddress> uncheckedServers;
  std::vector<std::string> reportedUncheckedServers;
  // The reasons of unreadable registries already shown as errors, and the one Init found.
  std::vector<std::string> reportedRegistryProblems;
  std::string deferredRegistryWarning;
  std::unique_ptr<EventMonitor> eventMonitor;
  std::unique_ptr<EventDispatcher> eventDispatcher;
};
