// The remote headset: choosing it through the debug-bridge tool, and asking the server to
// connect to it or disconnect from it.
#include <string>
#include <vector>

#include "logger.h"
#include "qndbaccessor.h"
#include "sarvelfrontend.h"
#include "zrp.pb.h"
#include "zrprequests.pb.h"

namespace {

// The level passed to ValidateServerVersion by both ConnectRemoteDevice and
// DisconnectRemoteDevice, checked before either request is built.
constexpr int kRemoteDeviceProtocol = 2;

// The requests have no Error of their own: the server refuses with qn.zrp.Error, whose text
// is the reason shown to the user. An empty text fails without a word.
bool ReportRefusal(const qn::zrp::Error& refusal) {
  // Always returns false, so a caller can return its result directly.
  if (!refusal.message().empty()) QNLOG_RAW(LOG_ERROR, "%s", refusal.message().c_str());
  return false;
}

}  // namespace

bool SarvelFrontend::GetDefaultRemoteDevice(std::string& deviceName) {
  std::string error;
  // On failure the accessor's own error text is logged as it stands.
  if (!QndbAccessor::GetDefaultDevice(deviceName, error)) {
    QNLOG_RAW(LOG_ERROR, "%s", error.c_str());
    return false;
  }
  return true;
}

bool SarvelFrontend::ValidateRemoteDevice(const std::string& deviceName) {
  std::vector<std::string> devices;
  bool listed = false;
  {
    // The accessor lives only inside this block, so it is destroyed before the result is checked
    // and any message is logged.
    QndbAccessor lister("");
    listed = lister.GetConnectedDevices(devices);
  }
  if (!listed) {
    QNLOG_RAW(LOG_ERROR, "Failed to talk to qndb.  (Try 'qndb kill-server' if this situation continues.)");
    return false;
  }
  for (const std::string& device : devices) {
    // An exact string match: "abc" does not match "abc1".
    if (device == deviceName) return true;
  }
  std::string message = "No available Quendra device found matching '" + deviceName + "'.";
  // The detected-device list is appended only when at least one device was found.
  if (!devices.empty()) message += "\nDetected devices:\n" + DeviceListToString(devices);
  QNLOG_RAW(LOG_ERROR, "%s", message.c_str());
  return false;
}

std::string SarvelFrontend::DeviceListToString(const std::vector<std::string>& deviceNames) {
  std::string text;
  // Each name becomes a tab, the name, then a newline. An empty list yields an empty string.
  for (const std::string& name : deviceNames) text += "\t" + name + "\n";
  return text;
}

bool SarvelFrontend::ConnectRemoteDevice(const std::string& deviceName, int32_t remotePort) {
  if (!ValidateServerVersion("SarvelFrontend::ConnectRemoteDevice", kRemoteDeviceProtocol)) return false;
  qn::zrp::ConnectRemoteDevice request;
  request.set_remote_device(deviceName);
  request.set_remote_port(remotePort);
  qn::zrp::ConnectRemoteDevice::Reply reply;
  qn::zrp::Error refusal;
  if (!SendReceiveServerRequest(request, reply, refusal, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to connect remote device %s, failed to send message", deviceName.c_str());
    return false;
  }
  // A refusal makes the call fail through ReportRefusal; a reply without one returns true.
  if (refusal.IsInitialized()) return ReportRefusal(refusal);
  return true;
}

bool SarvelFrontend::DisconnectRemoteDevice(const std::string& deviceName) {
  // Same version gate and refusal handling as ConnectRemoteDevice, but no port is sent.
  if (!ValidateServerVersion("SarvelFrontend::DisconnectRemoteDevice", kRemoteDeviceProtocol)) return false;
  qn::zrp::DisconnectRemoteDevice request;
  request.set_remote_device(deviceName);
  qn::zrp::DisconnectRemoteDevice::Reply reply;
  qn::zrp::Error refusal;
  if (!SendReceiveServerRequest(request, reply, refusal, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to disconnect remote device %s, failed to send message", deviceName.c_str());
    return false;
  }
  if (refusal.IsInitialized()) return ReportRefusal(refusal);
  return true;
}
