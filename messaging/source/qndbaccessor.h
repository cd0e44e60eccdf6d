#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct ProcessResult;

// Drives the headset's debug-bridge tool "qndb": lists the connected headsets, picks the one
// to use, reads package states and makes and removes TCP port mappings. The mappings this
// accessor made are removed when it is destroyed.
class QndbAccessor {
 public:
  enum PackageState {
    NotReady = 0,
    StartNotReg = 1,
    Running = 2,
    OnPause = 3,
    Paused = 4,
    OnStop = 5,
    SigkillSent = 6,
    Unknown = 7,
  };

  // A run of the tool that has not ended by then is killed and fails: a wedged tool (or the
  // daemon it waits for) must not hang its caller. Generous, since the tool may first have to
  // start its daemon.
  static constexpr int64_t kDefaultToolTimeoutMs = 20000;

  // An empty serial lets the tool pick the headset itself.
  explicit QndbAccessor(const std::string& serial, int64_t toolTimeoutMs = kDefaultToolTimeoutMs);
  ~QndbAccessor();
  QndbAccessor(const QndbAccessor&) = delete;
  QndbAccessor& operator=(const QndbAccessor&) = delete;

  // True when the tool was found on the search path.
  bool IsConfigured() const;
  bool IsConnected();
  bool GetConnectedDevices(std::vector<std::string>& devices);
  // The headset to use: QN_SERIAL when set (it must be connected), else the only one.
  static bool GetDefaultDevice(std::string& serial, std::string& error);
  bool GetPackageState(PackageState& state, const std::string& packageName, const std::string& componentName);
  bool ForwardPort(int localPort, int remotePort);
  bool ReversePort(int localPort, int remotePort);
  bool UnforwardPort(int localPort, int remotePort);
  bool UnreversePort(int localPort, int remotePort);
  // Forgets and removes every remembered mapping, forward ones first.
  bool CleanupPorts(bool stopOnForwardFailure);
  // The argument vector of one run: the tool, "-s" and the serial when there is one, the words.
  std::vector<std::string> CreateCommand(std::vector<std::string> words) const;

  const std::string serial;
  const std::string toolPath;
  const int64_t toolTimeoutMs;

 private:
  // Raises ProcessException when the tool cannot be started, and when it has not ended
  // within `timeoutMs` (it is killed first).
  static ProcessResult RunTool(const std::vector<std::string>& arguments, int64_t timeoutMs);
  bool RunMappingCommand(const std::vector<std::string>& words, ProcessResult& result);

  std::recursive_mutex portsMutex;
  std::set<int> forwardedPorts;
  std::set<int> reversedPorts;
};
