// Starting, stopping, listing and reporting the Sarvel Servers of this machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "amessagecontext.h"
#include "amessagepipeprovider.h"
#include "eventmonitor.h"
#include "loggingoptions.h"
#include "sarvelfrontend.h"
#include "serverregistry.h"
#include "sharedmutex.h"
#include "standardoutput.h"
#include "zrpevents.pb.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kServerAddressEntry[] = "QN_ZRP_ADDRESS=";
constexpr int64_t kEventWaitStepMs = 100;
constexpr int64_t kRegistryRecoverLockMs = 5000;
// One start at a time per user, from the registry check until the new server is registered:
// of two starts at once, the second sees the first one's server instead of launching its own.
// The wait covers a whole start (registry wait, event address, hello) with room for a prune.
constexpr char kServerStartLockName[] = "PellixServerStart.mutex";
constexpr int64_t kServerStartLockWaitMs = 40000;

int64_t MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return std::max<int64_t>(0, left);
}

// A kill that did not take: nothing ended, the wait failed, or the process was never ours to end.
bool KillFailed(const ProcessResult& result) {
  return result.status == PROCESS_RUNNING || result.status == PROCESS_FAILED ||
         (result.status == PROCESS_EXITED && result.exitCode == kProcessExitCodeUnknown);
}

std::vector<std::string> ServerArguments(const ServerStartOptions& options) {
  std::vector<std::string> arguments{SarvelFrontend::kServerExecutableName};
  for (const std::string& argument : GetLoggingArguments(GetLogger())) arguments.push_back(argument);
  if (options.optionP >= 0) arguments.insert(arguments.end(), {"-P", std::to_string(options.optionP)});
  if (options.optionS >= 0) arguments.insert(arguments.end(), {"-S", std::to_string(options.optionS)});
  if (options.clearManifests) arguments.push_back("--clear-manifests");
  if (options.sendManifests) {
    arguments.push_back("-m");
    arguments.insert(arguments.end(), options.manifests.begin(), options.manifests.end());
  }
  if (options.nullMapping) arguments.push_back("-N");
  if (options.mapChannels) {
    arguments.push_back("-M");
    for (const auto& [channel, device] : options.channelMappings) arguments.insert(arguments.end(), {channel, device});
  }
  return arguments;
}

}  // namespace

bool SarvelFrontend::StartServer(const ServerStartOptions& options) {
  SharedMutex startLock(kServerStartLockName);
  bool lockTimedOut = false;
  if (!startLock.Create()) {
    const OwnFileFailure& failure = startLock.GetOpenFailure();
    const std::string described = DescribeOwnFileFailures({{"its lock file", failure}});
    QNLOG_RAW(LOG_ERROR, "Failed to start server: %s", described.empty() ? failure.reason.c_str() : described.c_str());
    return false;
  }
  if (!startLock.Lock(kServerStartLockWaitMs, &lockTimedOut)) {
    if (lockTimedOut) {
      QNLOG_ERROR("Failed to start server, another start did not finish within %lld ms",
                  static_cast<long long>(kServerStartLockWaitMs));
    }
    return false;
  }
  QNLOG_TRACE("Attempting to start server - checking status");
  ServerDescriptor descriptor;
  bool registered = false;
  // A registry that cannot be read may list a server here, and a new one could not register.
  if (!LookUpServer(descriptor, registered)) return false;
  if (registered) {
    QNLOG_RAW(LOG_ERROR, "Failed to start server, server already started");
    return false;
  }
  QNLOG_TRACE("Server isn't started yet");
  std::vector<std::string> environment{launchEnvironment};
  if (options.serverAddress.type != MessageAddress::NONE) {
    environment.push_back(kServerAddressEntry + options.serverAddress.ToString());
  }
  try {
    ProcessFactory factory(ServerArguments(options));
    // Detached: in a session of its own with its standard streams on /dev/null, the server
    // outlives this run and its terminal, and never holds our output open (`out=$(pellix -s)`
    // returns when we are done).
    factory.AddEnvironment(environment).SetWorkingDirectoryToExecutable().RunDetached();
    serverProcess = factory.Spawn();
  } catch (const ProcessException& error) {
    QNLOG_ERROR("Failed to issue start server command %s", error.what());
    return false;
  }

  QNLOG_TRACE("Attempting to re-init server events since we just started the server");
  if (!InitServerEvents(kStartEventSetupTimeoutMs)) return false;
  // Registered and answering: a start that waited for the lock now finds this server.
  startLock.Close();

  const std::string ownAddress = context->address.ToString();
  const std::string startedType = qn::zrp::ServerStartedEvent::default_instance().GetTypeName();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStartedEventWaitMs);
  // Why the wait ended is on record, so that a run shows whether an announcement was taken
  // for the new server's own.
  const char* ended = "its time ran out";
  while (eventMonitor && Clock::now() < deadline) {
    const EventQueue::Event event =
        eventMonitor->WaitForEvent(startedType, std::min(kEventWaitStepMs, MillisecondsLeft(deadline)));
    if (event) {
      qn::zrp::ServerStartedEvent started;
      if (context->DecodeMessage(event.get(), &started) && started.address() == ownAddress) {
        ended = "the new server announced itself";
        break;
      }
    } else if (IsServerStarted(0)) {
      // A server that never announces itself still counts once the registry lists it.
      ended = "the registry lists the new server";
      break;
    }
  }
  QNLOG_VERBOSE("The start wait ended: %s", ended);
  if (IsServerStarted(0)) return true;
  QNLOG_ERROR("Failed to start server");
  return false;
}

bool SarvelFrontend::ReadServersForStop(std::vector<ServerDescriptor>& servers) {
  std::string reason;
  bool timedOut = false;
  if (ReadServerList(servers, kPurgeTimeoutMs, reason, &timedOut)) return true;
  if (!timedOut) {
    ReportUnreadableRegistry(reason);
    return false;
  }
  // A new lock of the same name: one held on a lock file that was since replaced no longer
  // stands in the way. A lock still held ends the stop: nothing is ended on a guess.
  QNLOG_WARNING("Failed to fetch Yavrin Server list; recovering");
  RecoverRegistry();
  return ReadRegisteredServers(servers, kPurgeTimeoutMs);
}

bool SarvelFrontend::FindServerToStop(ServerDescriptor& descriptor, bool& registered) {
  registered = false;
  std::vector<ServerDescriptor> servers;
  if (!ReadServersForStop(servers)) return false;
  // The message manager follows QN_ZRP_ADDRESS alone (a server name is no choice of its): without
  // it, several servers leave the default address, which names none of them for certain.
  if (servers.size() > 1 && ServerRegistry::GetUserServerAddress().type == MessageAddress::NONE) {
    std::string listed;
    for (const ServerDescriptor& server : servers) {
      listed += (listed.empty() ? "'" : ", '") + server.name + "' at " + server.address.ToString();
    }
    QNLOG_RAW(LOG_ERROR,
              "Failed to kill server - %zu servers are registered and %s chooses none of them: %s; set %s to the "
              "address of the server to stop",
              servers.size(), kServerAddressVariable, listed.c_str(), kServerAddressVariable);
    return false;
  }
  const MessageAddress address = GetServerAddress();
  if (!ServerRegistry::ValidateAddress(address)) return true;
  if (const ServerDescriptor* found = FindServerAt(servers, address)) {
    descriptor = *found;
    registered = true;
  }
  return true;
}

bool SarvelFrontend::KillServer() {
  if (context == nullptr) {
    QNLOG_ERROR("Failed to kill server before Init() called");
    return false;
  }
  const MessageAddress address = GetServerAddress();
  // A registered pid that names no server process (handed on after a crash, written by hand),
  // or that another line of the registry gives to its server, is never adopted: the server at
  // the address is asked to stop, and nothing is killed by that pid.
  ServerDescriptor aimed;
  int32_t strangerPid = 0;
  if (serverProcess.GetPid() == 0) {
    QNLOG_TRACE("Killing a previously-launched server");
    std::vector<ServerDescriptor> servers;
    if (!ServerRegistry::ValidateAddress(address) || !ReadServersForStop(servers)) return false;
    const ServerDescriptor* listed = FindServerAt(servers, address);
    if (listed == nullptr) return false;
    aimed = *listed;
    const auto pid = static_cast<int32_t>(aimed.pid);
    const auto claimant = std::find_if(servers.begin(), servers.end(), [&aimed](const ServerDescriptor& server) {
      return server.pid == aimed.pid && !(server.address == aimed.address);
    });
    Process registered(pid);
    if (claimant != servers.end()) {
      strangerPid = pid;
      QNLOG_RAW(LOG_WARNING, "Process %u registered for the server at %s is also registered for the server at %s; "
                "it will not be killed", static_cast<unsigned>(pid), address.ToString().c_str(),
                claimant->address.ToString().c_str());
    } else if (registered.RunsProgram(kServerExecutableName)) {
      serverProcess = std::move(registered);
    } else if (const ProcessState state = Process::GetPidState(pid); state == ProcessState::UNKNOWN) {
      // Not known to be a Sarvel Server, nor to have ended: the server is asked to stop, and
      // nothing is killed by that pid.
      const std::string reason = FormatSystemError(errno);
      strangerPid = pid;
      QNLOG_RAW(LOG_WARNING, "Cannot check process %u registered for the server at %s (%s); it will not be killed",
                static_cast<unsigned>(pid), address.ToString().c_str(), reason.c_str());
    } else if (state == ProcessState::RUNNING) {
      strangerPid = pid;
      QNLOG_RAW(LOG_WARNING, "Process %u registered for the server at %s is not a Sarvel Server; it will not be killed",
                static_cast<unsigned>(pid), address.ToString().c_str());
    } else {
      // The registered process has ended: the server is gone.
      serverProcess = std::move(registered);
    }
  }

  bool gone = false;
  if (serverProcess.GetPid() != 0 && serverProcess.GetState() == ProcessState::ENDED) {
    // Collects our own child; a stranger's end needs nothing more.
    serverProcess.Wait(0);
    serverProcess = Process();
    gone = true;
  }

  if (!gone && IsServerPipeUsable()) {
    QNLOG_VERBOSE("Terminating sparse device applications");
    qn::zrp::GetDeviceApplicationInfos::Reply applications;
    if (GetDeviceApplications(applications)) {
      for (const qn::zrp::DeviceApplicationInfo& application : applications.applications()) {
        KillDeviceApplication(application.description().label());
      }
    }
    QNLOG_VERBOSE("Asking to kill server");
    qn::zrp::KillServer request;
    qn::zrp::KillServer::Reply reply;
    if (!SendReceiveServerRequest(request, reply, kKillServerTimeoutMs) && serverProcess.GetPid() != 0 &&
        serverProcess.IsRunning()) {
      QNLOG_RAW(LOG_WARNING, "Server shutdown request never received a reply");
    }
    if (eventMonitor) {
      const std::string stoppingType = qn::zrp::ServerStoppingEvent::default_instance().GetTypeName();
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStopWatchMs);
      while (Clock::now() < deadline) {
        // The stopping event only paces the watch: the registry decides.
        eventMonitor->WaitForEvent(stoppingType, kEventWaitStepMs);
        PurgeDeadServers();
        std::vector<ServerDescriptor> servers;
        std::string reason;
        bool timedOut = false;
        const bool read = ReadServerList(servers, kRegistryLookupTimeoutMs, reason, &timedOut);
        if (read ? FindServerAt(servers, address) == nullptr : !timedOut) {
          gone = true;
          break;
        }
        QNLOG_RAW(LOG_INFO, "Waiting");
      }
    }
  }

  if (requestReplyPipe != nullptr) {
    if (context->pipeProvider) context->pipeProvider->DisposePipe(requestReplyPipe);
    requestReplyPipe = nullptr;
  }
  if (serverProcess.GetPid() == 0) {
    if (gone || strangerPid == 0) return true;
    // Still registered and alive at the end of the watch: the stop did not happen.
    QNLOG_RAW(LOG_ERROR, "Failed to stop the server '%s' at %s: it is still registered and running, and nothing "
              "was killed", aimed.name.c_str(), address.ToString().c_str());
    return false;
  }

  const bool stoppedCleanly = gone && serverProcess.Wait(kServerExitWaitMs).status != PROCESS_RUNNING;
  if (!stoppedCleanly) {
    QNLOG_RAW(LOG_ERROR, "Failed to stop Yavrin Server cleanly... killing it");
    const int32_t pid = serverProcess.GetPid();
    if (KillFailed(serverProcess.Kill())) {
      QNLOG_RAW(LOG_ERROR, "Failed to kill Yavrin Server process %u!", static_cast<unsigned>(pid));
      serverProcess = Process();
      return false;
    }
    PurgeDeadServers();
  }
  serverProcess = Process();
  return true;
}

bool SarvelFrontend::KillAllServers() {
  // A server the registry lists at another address is not the one aimed at, so the registry
  // must be read first: one that cannot be read ends nothing.
  std::vector<ServerDescriptor> servers;
  if (!ReadRegisteredServers(servers, kRegistryRecoverLockMs)) return false;
  const MessageAddress address = GetServerAddress();
  // Matched by the executable's base name, as the process layer compares names; zombies and
  // processes of other users are never listed.
  bool killedAny = false;
  for (const int32_t pid : Process::FindRunningProcesses(kServerExecutableName)) {
    // A server in a PID namespace nested below ours (a container, a sandbox, a test run kept
    // apart) belongs to that world and its own registry; /proc shows it here all the same.
    if (!Process::IsInOwnPidNamespace(pid)) {
      QNLOG_RAW(LOG_INFO, "Leaving process %ld alone: it runs in another PID namespace", static_cast<long>(pid));
      continue;
    }
    const auto listed = std::find_if(servers.begin(), servers.end(), [pid](const ServerDescriptor& server) {
      return static_cast<int32_t>(server.pid) == pid;
    });
    if (listed != servers.end() && !(listed->address == address)) {
      QNLOG_RAW(LOG_INFO, "Leaving process %ld alone: it is the server at %s", static_cast<long>(pid),
                listed->address.ToString().c_str());
      continue;
    }
    QNLOG_RAW(LOG_INFO, "Killing process %ld", static_cast<long>(pid));
    Process(pid).Kill();
    killedAny = true;
  }
  RecoverRegistry();
  PurgeDeadServers(kRegistryRecoverLockMs);
  return killedAny;
}

bool SarvelFrontend::ListServers() {
  PurgeDeadServers();
  std::vector<ServerDescriptor> servers;
  if (!ReadRegisteredServers(servers, kRegistryLookupTimeoutMs)) {
    QNLOG_RAW(LOG_ERROR, "Failed to find list of servers");
    return false;
  }
  tablePrinter.PrintTopRule();
  tablePrinter.PrintText("Servers");
  tablePrinter.SetColumnWidths({16, 24, 24, 24, 6, 8, 8});
  tablePrinter.PrintRow({"Name", "Address", "Heartbeat", "Memory", "PID", "Protocol", "Minimum"});
  tablePrinter.PrintSeparator();
  for (const ServerDescriptor& server : servers) {
    tablePrinter.PrintRow({server.name, server.address.ToString(), server.heartbeatAddress.ToString(),
                           server.memoryEventAddress.ToString(), std::to_string(server.pid),
                           std::to_string(server.protocol), std::to_string(server.minimumProtocol)});
  }
  tablePrinter.PrintBottomRule();
  return true;
}

bool SarvelFrontend::PrintStatus() {
  PurgeDeadServers();
  ServerDescriptor descriptor;
  bool registered = false;
  // A registry that cannot be read says nothing of the server: no "Off" on the strength of it.
  if (!LookUpServer(descriptor, registered)) return false;
  // Nor does a listed server that could not be checked: no "On" either.
  if (registered && std::find(uncheckedServers.begin(), uncheckedServers.end(), descriptor.address) !=
                        uncheckedServers.end()) {
    QNLOG_RAW(LOG_ERROR, "Failed to tell whether the server at %s is On: it could not be checked",
              descriptor.address.ToString().c_str());
    return false;
  }
  if (registered) {
    QNLOG_RAW(LOG_INFO, "Sarvel Server is On (protocol %d)", static_cast<int>(descriptor.protocol));
  } else {
    QNLOG_RAW(LOG_INFO, "Sarvel Server is Off");
  }
  return true;
}

bool SarvelFrontend::PrintVersion() {
  Process program;
  try {
    ProcessFactory factory({kServerExecutableName, "-v"});
    factory.AddEnvironment({launchEnvironment}).RedirectOutput();
    program = factory.Spawn();
  } catch (const ProcessException& error) {
    QNLOG_ERROR("Failed to issue version command %s", error.what());
    return false;
  }
  // Bounded: a program that hangs is ended, and the command fails instead of waiting forever.
  ProcessResult result = program.Wait(kVersionTimeoutMs);
  const bool hung = result.status == PROCESS_RUNNING;
  if (hung) result = program.Kill();
  // Through the console writer, so a version text that never reached standard output fails the run.
  WriteConsoleStream(stdout, result.stdoutText);
  WriteConsoleStream(stderr, result.stderrText);
  const std::pair<const char*, uint64_t> dropped[] = {{"output", result.stdoutDropped},
                                                      {"error output", result.stderrDropped}};
  for (const auto& [stream, bytes] : dropped) {
    if (bytes == 0) continue;
    QNLOG_RAW(LOG_WARNING, "The version command's %s was cut after %zu bytes; %llu more were dropped", stream,
              kProcessCaptureLimit, static_cast<unsigned long long>(bytes));
  }
  if (hung) {
    QNLOG_RAW(LOG_ERROR, "The version command did not finish within %lld ms; it was ended",
              static_cast<long long>(kVersionTimeoutMs));
    return false;
  }
  // Whatever its exit code, the program ran and said what it had to say.
  return true;
}
