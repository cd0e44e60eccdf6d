/*
 * Runs the headset debug-bridge tool as a child process and turns its exit code and output into
 * bool results, logging tool failures rather than letting them escape. Queries build their
 * argument vector (mostly through CreateCommand), run it through RunTool with the accessor's
 * time-out, and parse the captured stdout. ForwardPort and ReversePort record each mapping that
 * succeeded in sets guarded by portsMutex, and the Un... methods drop them again. CleanupPorts
 * empties both sets and removes the mappings in parallel, forwards first, and the destructor runs
 * it. GetDefaultDevice is static and lists devices through a temporary accessor that has no
 * serial.
 */
#include "qndbaccessor.h"

#include <json/json.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <sstream>
#include <utility>

#include "jsonutils.h"
#include "logger.h"
#include "osutils.h"
#include "process.h"
#include "stringutils.h"

namespace {

constexpr const char* kToolName = "qndb";
constexpr const char* kSerialVariable = "QN_SERIAL";

// Set once a "ps -j" output did not have the expected form, so that a root of another kind
// is reported once. Process-wide and never cleared; it decides nothing about later outputs.
std::atomic<bool> packageFormatChanged{false};

// Builds the tool's port operand, e.g. 5555 gives "tcp:5555".
std::string TcpPort(int port) { return "tcp:" + std::to_string(port); }

// Exact, case-sensitive match against the table; text such as "running" or "" yields Unknown with
// `known` false, so callers can tell an unlisted state from a listed one.
QndbAccessor::PackageState PackageStateFromText(const std::string& text, bool& known) {
  static const std::pair<const char*, QndbAccessor::PackageState> kStates[] = {
      {"NotReady", QndbAccessor::NotReady}, {"StartNotReg", QndbAccessor::StartNotReg},
      {"Running", QndbAccessor::Running},   {"OnPause", QndbAccessor::OnPause},
      {"Paused", QndbAccessor::Paused},     {"OnStop", QndbAccessor::OnStop},
      {"SigkillSent", QndbAccessor::SigkillSent},
  };
  known = true;
  for (const auto& entry : kStates) {
    if (text == entry.first) return entry.second;
  }
  known = false;
  return QndbAccessor::Unknown;
}

bool IsTextMember(const Json::Value& element, const char* name) {
  return element.isMember(name) && element[name].isString();
}

}  // namespace

// The tool path is resolved once, here; IsConfigured later treats a path that is not absolute as a
// tool that was not found.
QndbAccessor::QndbAccessor(const std::string& serial, int64_t toolTimeoutMs)
    : serial(serial), toolPath(ResolveExecutablePath(kToolName)), toolTimeoutMs(toolTimeoutMs) {
  QNLOG_VERBOSE("qndb located at %s", toolPath.c_str());
}

QndbAccessor::~QndbAccessor() {
  // The mutex is recursive because CleanupPorts locks it again on this same thread.
  std::lock_guard<std::recursive_mutex> lock(portsMutex);
  // Every mapping goes, also when a forward removal failed: a reverse mapping left behind
  // would keep a headset port pointing at a host port that nothing serves any more.
  CleanupPorts(false);
}

bool QndbAccessor::IsConfigured() const {
  if (IsAbsolutePath(toolPath)) return true;
  QNLOG_RAW(LOG_ERROR, "Failed to locate 'qndb': please run 'envsetup'");
  return false;
}

// Example: serial "abc" and words {"get-state"} give {toolPath, "-s", "abc", "get-state"}; with an
// empty serial the "-s" pair is left out.
std::vector<std::string> QndbAccessor::CreateCommand(std::vector<std::string> words) const {
  std::vector<std::string> arguments{toolPath};
  if (!serial.empty()) {
    arguments.push_back("-s");
    arguments.push_back(serial);
  }
  arguments.insert(arguments.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
  return arguments;
}

ProcessResult QndbAccessor::RunTool(const std::vector<std::string>& arguments, int64_t timeoutMs) {
  ProcessFactory factory(arguments);
  factory.RedirectOutput();
  Process tool = factory.Spawn();
  const ProcessResult result = tool.Wait(timeoutMs);
  // A status still PROCESS_RUNNING after Wait means the time-out passed; the child is killed
  // before the exception so it does not outlive the call.
  if (result.status != PROCESS_RUNNING) return result;
  tool.Kill();
  // Every caller already reports a tool that cannot be run; a hung one is reported the same way.
  throw ProcessException("'" + factory.BuildCommandLine() + "' did not finish within " + std::to_string(timeoutMs) +
                         " ms; it was ended");
}

bool QndbAccessor::GetConnectedDevices(std::vector<std::string>& devices) {
  devices.clear();
  // Placeholder only, since the result must exist before the try; every path that reads it has
  // assigned it from RunTool.
  ProcessResult result(PROCESS_FAILED, kProcessExitCodeUnknown);
  try {
    // Built without CreateCommand, so no "-s" is passed and every connected headset is listed
    // whatever this accessor's serial is.
    result = RunTool({toolPath, "devices"}, toolTimeoutMs);
  } catch (const ProcessException& error) {
    // Callers (the front end) expect a result, not an exception, for a missing tool.
    QNLOG_RAW(LOG_ERROR, "Failed to run qndb: %s", error.what());
    return false;
  }
  if (result.exitCode != 0) {
    QNLOG_ERROR("Error %d detecting devices:\n%s\n%s\n", result.exitCode, result.stdoutText.c_str(),
                result.stderrText.c_str());
    return false;
  }
  // Only lines containing a tab count, and the text before the first tab is taken as the serial;
  // any other line is skipped.
  for (const std::string& line : SplitLines(result.stdoutText, false)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) devices.push_back(line.substr(0, tab));
  }
  return true;
}

bool QndbAccessor::GetDefaultDevice(std::string& serial, std::string& error) {
  serial.clear();
  error.clear();
  std::vector<std::string> devices;
  bool listed = false;
  {
    // A serial-less accessor is enough to list devices; the block ends its life, and so its port
    // cleanup, before the choice is made.
    QndbAccessor lister("");
    listed = lister.GetConnectedDevices(devices);
  }
  if (!listed) {
    error = "Failed to talk to qndb.";
    return false;
  }
  if (devices.empty()) {
    error = "No Quendra devices connected.";
    return false;
  }
  // The environment variable takes precedence: when set, a connected device with another serial is
  // not chosen even if it is the only one.
  if (const char* wanted = std::getenv(kSerialVariable)) {
    serial = wanted;
    for (const std::string& device : devices) {
      if (device == serial) return true;
    }
    error = "QN_SERIAL refers to '" + serial + "' which is not currently connected";
    return false;
  }
  if (devices.size() == 1) {
    serial = devices.front();
    return true;
  }
  error = "More than one Quendra device connected.  Specify one with QN_SERIAL=<...> or with --device <...>:\n";
  for (const std::string& device : devices) error += "\n\t" + device;
  return false;
}

bool QndbAccessor::IsConnected() {
  ProcessResult result(PROCESS_FAILED, kProcessExitCodeUnknown);
  try {
    result = RunTool(CreateCommand({"get-state"}), toolTimeoutMs);
  } catch (const ProcessException& error) {
    QNLOG_RAW(LOG_ERROR, "Failed to run qndb: %s", error.what());
    return false;
  }
  // Both a zero exit code and the word "device" in stdout are needed; an exit code of zero with
  // other text is logged as unexpected.
  if (result.exitCode != 0) return false;
  if (result.stdoutText.find("device") != std::string::npos) return true;
  QNLOG_ERROR("Unexpected device state: %s%s", result.stderrText.c_str(), result.stdoutText.c_str());
  return false;
}

// Results: true with the parsed state when a matching element is found; false on tool or parse
// failure, or when a well-formed listing lacks the package; true with Running assumed when the
// output cannot be read reliably.
bool QndbAccessor::GetPackageState(PackageState& state, const std::string& packageName,
                                   const std::string& componentName) {
  state = Unknown;
  ProcessResult result(PROCESS_FAILED, kProcessExitCodeUnknown);
  try {
    result = RunTool(CreateCommand({"ps", "-j"}), toolTimeoutMs);
  } catch (const ProcessException& error) {
    QNLOG_RAW(LOG_ERROR, "Failed to run qndb: %s", error.what());
    return false;
  }
  if (result.exitCode != 0) {
    QNLOG_ERROR("Error %d checking processes\n%s\n%s\n", result.exitCode, result.stdoutText.c_str(),
                result.stderrText.c_str());
    return false;
  }
  QNLOG_VERBOSE("qndb output:\n%s\n%s", result.stdoutText.c_str(), result.stderrText.c_str());
  Json::Value root;
  std::ostringstream parseErrors;
  if (!GetJsonRootOfString(result.stdoutText, root, parseErrors)) {
    QNLOG_ERROR("failed to parse 'qndb ps -j' output: %s", parseErrors.str().c_str());
    return false;
  }
  if (root.isArray()) {
    // Only this output's own unreadable elements may hide the package: a package missing
    // from a well-formed listing is not running, whatever earlier outputs looked like.
    bool unreadableElement = false;
    // The first element matching both package and component decides; later duplicates are not
    // looked at.
    for (const Json::Value& element : root) {
      // An element that is not an object would make the member lookups throw.
      if (!element.isObject() || !IsTextMember(element, "package") || !IsTextMember(element, "component") ||
          !IsTextMember(element, "state")) {
        QNLOG_ERROR("format of 'qndb ps -j' changed!");
        packageFormatChanged = true;
        unreadableElement = true;
        continue;
      }
      if (element["package"].asString() != packageName || element["component"].asString() != componentName) continue;
      const std::string stateText = element["state"].asString();
      QNLOG_VERBOSE("Package %s%s is in state %s on %s", packageName.c_str(), componentName.c_str(),
                    stateText.c_str(), serial.c_str());
      bool known = false;
      state = PackageStateFromText(stateText, known);
      if (!known) {
        QNLOG_WARNING("Unknown package state '%s' for %s%s", stateText.c_str(), packageName.c_str(),
                      componentName.c_str());
      }
      return true;
    }
    // Reached only when no element matched; an unreadable element falls through to the Running
    // assumption instead.
    if (!unreadableElement) return false;
  } else if (!packageFormatChanged) {
    QNLOG_ERROR("format of 'qndb ps -j' changed!");
    packageFormatChanged = true;
  }
  QNLOG_WARNING("Assuming package %s is (still) running", packageName.c_str());
  state = Running;
  return true;
}

// True means the tool ran to completion, whatever its exit code; callers check the exit code
// themselves.
bool QndbAccessor::RunMappingCommand(const std::vector<std::string>& words, ProcessResult& result) {
  try {
    result = RunTool(CreateCommand(words), toolTimeoutMs);
    return true;
  } catch (const ProcessException& error) {
    QNLOG_RAW(LOG_ERROR, "Failed to run qndb: %s", error.what());
    return false;
  }
}

bool QndbAccessor::ForwardPort(int localPort, int remotePort) {
  ProcessResult result(PROCESS_FAILED, kProcessExitCodeUnknown);
  if (!RunMappingCommand({"forward", "--no-rebind", TcpPort(localPort), TcpPort(remotePort)}, result)) return false;
  if (result.exitCode != 0) {
    QNLOG_ERROR("Error %d forwarding port %d to %d:\n%s\n%s\n", result.exitCode, localPort, remotePort,
                result.stdoutText.c_str(), result.stderrText.c_str());
    return false;
  }
  QNLOG_VERBOSE("Forwarded local port %d to remote port %d", localPort, remotePort);
  std::lock_guard<std::recursive_mutex> lock(portsMutex);
  // Forwards are remembered by local port because the removal command names the local port; the
  // lock covers only the set, not the tool run.
  forwardedPorts.insert(localPort);
  return true;
}

bool QndbAccessor::ReversePort(int localPort, int remotePort) {
  ProcessResult result(PROCESS_FAILED, kProcessExitCodeUnknown);
  if (!RunMappingCommand({"reverse", "--no-rebind", TcpPort(remotePort), TcpPort(localPort)}, result)) return false;
  if (result.exitCode != 0) {
    QNLOG_ERROR("Error %d reversing port %d to %d:\n%s\n%s\n", result.exitCode, localPort, remotePort,
                result.stdoutText.c_str(), result.stderrText.c_str());
    return false;
  }
  QNLOG_VERBOSE("Reversed local port %d to remote port %d", localPort, remotePort);
  std::lock_guard<std::recursive_mutex> lock(portsMutex);
  // Reverses are remembered by remote port, the port their removal command names.
  reversedPorts.insert(remotePort);
  return true;
}

bool QndbAccessor::UnforwardPort(int localPort, int remotePort) {
  ProcessResult result(PROCESS_FAILED, kProcessExitCodeUnknown);
  // remotePort is used only in the log message; removal names the local port alone.
  if (!RunMappingCommand({"forward", "--remove", TcpPort(localPort)}, result)) return false;
  if (result.exitCode != 0) {
    QNLOG_ERROR("Error %d un-forwarding port %d:\n%s\n%s\n", result.exitCode, localPort, result.stdoutText.c_str(),
                result.stderrText.c_str());
    return false;
  }
  QNLOG_VERBOSE("Un-forwarded local port %d to %d", localPort, remotePort);
  std::lock_guard<std::recursive_mutex> lock(portsMutex);
  forwardedPorts.erase(localPort);
  return true;
}

bool QndbAccessor::UnreversePort(int localPort, int remotePort) {
  ProcessResult result(PROCESS_FAILED, kProcessExitCodeUnknown);
  if (!RunMappingCommand({"reverse", "--remove", TcpPort(remotePort)}, result)) return false;
  if (result.exitCode != 0) {
    QNLOG_ERROR("Error %d un-reversing port %d\n%s\n%s\n", result.exitCode, remotePort, result.stdoutText.c_str(),
                result.stderrText.c_str());
    return false;
  }
  QNLOG_VERBOSE("Un-reversed local port %d to remote port %d", localPort, remotePort);
  std::lock_guard<std::recursive_mutex> lock(portsMutex);
  reversedPorts.erase(remotePort);
  return true;
}

bool QndbAccessor::CleanupPorts(bool stopOnForwardFailure) {
  std::set<int> forwards;
  std::set<int> reverses;
  {
    std::lock_guard<std::recursive_mutex> lock(portsMutex);
    // Swapping empties the member sets under the lock, so removals run without holding it and
    // mappings made meanwhile land in fresh sets; the swapped ports are forgotten even if their
    // removal fails.
    forwards.swap(forwardedPorts);
    reverses.swap(reversedPorts);
  }
  // One removal: it works on its own copies and never touches the accessor. A tool that
  // cannot be started raises ProcessException, which the wait for the task raises again.
  auto removeMapping = [timeoutMs = toolTimeoutMs](std::vector<std::string> arguments, int port, bool forward) {
    // RunTool is static and the time-out is captured by value, so tasks need nothing from the
    // accessor.
    const ProcessResult result = RunTool(arguments, timeoutMs);
    if (result.exitCode != 0) {
      if (forward) {
        QNLOG_ERROR("Error %d removing forwarded port %d:\n%s\n%s\n", result.exitCode, port,
                    result.stdoutText.c_str(), result.stderrText.c_str());
      } else {
        QNLOG_ERROR("Error %d removing reversed port mapping to %d:\n%s\n%s\n", result.exitCode, port,
                    result.stdoutText.c_str(), result.stderrText.c_str());
      }
      return false;
    }
    if (forward) {
      QNLOG_VERBOSE("Removed forwarded port %d", port);
    } else {
      QNLOG_VERBOSE("Removed reversed port %d", port);
    }
    return true;
  };
  // Runs one phase: every removal at once, then waits for all of them in start order. The
  // futures of std::async wait for their task when destroyed, so a failure to start one
  // still leaves the others waited for.
  auto runPhase = [this, &removeMapping](const std::set<int>& ports, const char* direction, bool forward,
                                         bool& failed) {
    std::vector<std::future<bool>> tasks;
    std::string firstError;
    try {
      for (const int port : ports) {
        // std::async can raise when a thread cannot be started; the loop then stops, and only the
        // tasks already started are waited for below.
        tasks.push_back(std::async(std::launch::async, removeMapping,
                                   CreateCommand({direction, "--remove", TcpPort(port)}), port, forward));
      }
    } catch (const std::exception& error) {
      firstError = error.what();
    }
    for (std::future<bool>& task : tasks) {
      try {
        // A task that ran but got a nonzero exit code marks the phase failed through the shared
        // flag; an exception keeps only the first message.
        if (!task.get()) failed = true;
      } catch (const std::exception& error) {
        if (firstError.empty()) firstError = error.what();
      }
    }
    if (firstError.empty()) return true;
    QNLOG_RAW(LOG_ERROR, "Failed to remove forwarded/reversed port via qndb. Reason: %s", firstError.c_str());
    return false;
  };
  // A forward removal that could not even be started is a failed one too: unless told to
  // stop, the reverse mappings still go.
  bool failed = false;
  // Example: one forward removal exits nonzero, so failed becomes true; with stopOnForwardFailure
  // true the reverse set, already taken out of the accessor, is never removed; the destructor
  // passes false, so reverses still go.
  if (!runPhase(forwards, "forward", true, failed)) failed = true;
  if (failed && stopOnForwardFailure) return false;
  if (!runPhase(reverses, "reverse", false, failed)) failed = true;
  return !failed;
}
