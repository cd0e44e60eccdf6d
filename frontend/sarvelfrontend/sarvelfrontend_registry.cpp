// The frontend's reading of the registry of running servers: the look-ups, the purge of dead
// servers, and the one account of a registry that cannot be read.
//
// Another process that holds the registry's lock past one wait is not waited for again in the
// same run: its holder does not let go within a run's seconds, and every later look-up would
// only add its own wait before failing for the same reason. The lock is still tried each time,
// so a holder that lets go is noticed.
#include <algorithm>
#include <string>
#include <vector>

#include "logger.h"
#include "sarvelfrontend.h"
#include "sarvelserverutils.h"
#include "serverregistry.h"

const ServerDescriptor* SarvelFrontend::FindServerAt(const std::vector<ServerDescriptor>& servers,
                                                     const MessageAddress& address) {
  const auto found = std::find_if(servers.begin(), servers.end(),
                                  [&address](const ServerDescriptor& server) { return server.address == address; });
  return found != servers.end() ? &*found : nullptr;
}

int64_t SarvelFrontend::RegistryLockWaitMs(int64_t timeoutMs) const {
  return heldRegistryLock.empty() ? timeoutMs : 0;
}

void SarvelFrontend::NoteRegistryLock(bool read, bool timedOut, int64_t waitedMs) {
  if (read) {
    heldRegistryLock.clear();
  } else if (timedOut && heldRegistryLock.empty()) {
    heldRegistryLock = ServerRegistry::DescribeHeldLock(waitedMs);
  }
}

bool SarvelFrontend::ReadServerList(std::vector<ServerDescriptor>& servers, int64_t timeoutMs, std::string& reason,
                                    bool* timedOut) {
  const int64_t waitMs = RegistryLockWaitMs(timeoutMs);
  bool lockTimedOut = false;
  const bool read = Registry().ReadServers(servers, waitMs, &reason, &lockTimedOut);
  NoteRegistryLock(read, lockTimedOut, waitMs);
  // A lock still held is told by the wait that ran out, not by the try after it.
  if (lockTimedOut) reason = heldRegistryLock;
  if (timedOut != nullptr) *timedOut = lockTimedOut;
  return read;
}

bool SarvelFrontend::ReadRegisteredServers(std::vector<ServerDescriptor>& servers, int64_t timeoutMs) {
  std::string reason;
  if (ReadServerList(servers, timeoutMs, reason)) return true;
  ReportUnreadableRegistry(reason);
  return false;
}

bool SarvelFrontend::ReadServerAtAddress(ServerDescriptor& descriptor, bool& registered, std::string& reason) {
  registered = false;
  const MessageAddress address = GetServerAddress();
  if (!ServerRegistry::ValidateAddress(address)) return true;
  std::vector<ServerDescriptor> servers;
  if (!ReadServerList(servers, kRegistryLookupTimeoutMs, reason)) return false;
  if (const ServerDescriptor* found = FindServerAt(servers, address)) {
    descriptor = *found;
    registered = true;
  }
  return true;
}

bool SarvelFrontend::LookUpServer(ServerDescriptor& descriptor, bool& registered) {
  std::string reason;
  if (ReadServerAtAddress(descriptor, registered, reason)) return true;
  ReportUnreadableRegistry(reason);
  return false;
}

void SarvelFrontend::PurgeDeadServers(int64_t timeoutMs) {
  const int64_t waitMs = RegistryLockWaitMs(timeoutMs);
  bool timedOut = false;
  // A purge that cannot read the registry leaves it as it is; the look-up after it says why.
  std::vector<SarvelServerUtils::UncheckedServer> unchecked;
  const bool purged = SarvelServerUtils::PurgeDeadServers(Registry(), waitMs, &timedOut, &unchecked);
  NoteRegistryLock(purged, timedOut, waitMs);
  if (!purged) return;
  // The stop watch purges ten times a second: each server's reason is said once in a run.
  uncheckedServers.clear();
  for (const SarvelServerUtils::UncheckedServer& entry : unchecked) {
    uncheckedServers.push_back(entry.server.address);
    if (std::find(reportedUncheckedServers.begin(), reportedUncheckedServers.end(), entry.warning) !=
        reportedUncheckedServers.end()) {
      continue;
    }
    reportedUncheckedServers.push_back(entry.warning);
    QNLOG_RAW(LOG_WARNING, "%s", entry.warning.c_str());
  }
}

void SarvelFrontend::RecoverRegistry() {
  if (Registry().Recover()) heldRegistryLock.clear();
}

void SarvelFrontend::ReportUnreadableRegistry(const std::string& reason) {
  deferredRegistryWarning.clear();
  if (std::find(reportedRegistryProblems.begin(), reportedRegistryProblems.end(), reason) !=
      reportedRegistryProblems.end()) {
    return;
  }
  reportedRegistryProblems.push_back(reason);
  QNLOG_RAW(LOG_ERROR, "Failed to read the server registry: %s", reason.c_str());
}

void SarvelFrontend::ReportDeferredRegistryWarning() {
  if (deferredRegistryWarning.empty()) return;
  QNLOG_RAW(LOG_WARNING, "Failed to read the server registry: %s", deferredRegistryWarning.c_str());
  deferredRegistryWarning.clear();
}
