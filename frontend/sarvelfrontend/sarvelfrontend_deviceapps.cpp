// Device applications: the catalogue, the running ones, the QNSDK applications, and the
// launch and kill that follow an application through the server's events.
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "deviceapplicationmonitor.h"
#include "eventdispatcher.h"
#include "eventmonitor.h"
#include "sarvelfrontend.h"

namespace {

using Clock = std::chrono::steady_clock;

// Time left until `deadline`, in whole milliseconds for a wait. `time_point::max()` stands for no
// deadline and gives INT64_MAX. Rounding up keeps a partial millisecond from becoming a zero wait,
// so 2.4 ms left gives 3. A deadline already passed gives 0, never a negative value.
int64_t MillisecondsLeft(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return INT64_MAX;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return std::max<int64_t>(0, left);
}

}  // namespace

// Asks the server for the names of the device applications it can launch. When
// ValidateServerVersion rejects protocol 2, no message is sent. On false, `reply` must not be
// relied on.
bool SarvelFrontend::GetAvailableDeviceApplications(qn::zrp::GetAvailableDeviceApplications::Reply& reply) {
  if (!ValidateServerVersion("SarvelFrontend::GetAvailableDeviceApplications", 2)) return false;
  if (!SendReceiveServerRequest(qn::zrp::GetAvailableDeviceApplications(), reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device applications, failed to send message");
    return false;
  }
  return true;
}

// The same exchange for the applications the server reports as active, with their ids, PIDs and
// descriptions, and it needs protocol 11. KillDeviceApplication uses this list to find its target
// by label.
bool SarvelFrontend::GetDeviceApplications(qn::zrp::GetDeviceApplicationInfos::Reply& reply) {
  if (!ValidateServerVersion("SarvelFrontend::GetDeviceApplications", 11)) return false;
  if (!SendReceiveServerRequest(qn::zrp::GetDeviceApplicationInfos(), reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device applications, failed to send message");
    return false;
  }
  return true;
}

// The same exchange for the registered QNSDK applications, and it needs protocol 11.
bool SarvelFrontend::GetQNSDKApplications(qn::zrp::GetQNSDKApplicationInfos::Reply& reply) {
  if (!ValidateServerVersion("SarvelFrontend::GetQNSDKApplications", 11)) return false;
  if (!SendReceiveServerRequest(qn::zrp::GetQNSDKApplicationInfos(), reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device applications, failed to send message");
    return false;
  }
  return true;
}

bool SarvelFrontend::PrintAvailableDeviceApplications() {
  qn::zrp::GetAvailableDeviceApplications::Reply reply;
  if (!GetAvailableDeviceApplications(reply)) return false;
  // The set sorts the names and drops repeats, so each name is printed once and in alphabetical
  // order, whatever order the server sent them in.
  const std::set<std::string> names(reply.application_names().begin(), reply.application_names().end());
  tablePrinter.PrintTopRule();
  tablePrinter.PrintText("Available Sparse Device Applications:");
  for (const std::string& name : names) tablePrinter.PrintText(name);
  tablePrinter.PrintBottomRule();
  return true;
}

bool SarvelFrontend::PrintActiveDeviceApplications() {
  if (!ValidateServerVersion("SarvelFrontend::PrintActiveDeviceApplications", 11)) return false;
  qn::zrp::GetDeviceApplicationInfos::Reply reply;
  if (!GetDeviceApplications(reply)) return false;
  tablePrinter.PrintTopRule();
  tablePrinter.PrintText("Active Device Applications:");
  // There are six widths for the six cells of the header and of each row below, so changing the
  // columns means changing all three.
  tablePrinter.SetColumnWidths({6, 6, 5, 30, 30, 12});
  tablePrinter.PrintRow({"ID", "PID", "Init?", "Application Label", "Application Name", "Host"});
  tablePrinter.PrintSeparator();
  for (const qn::zrp::DeviceApplicationInfo& application : reply.applications()) {
    const auto& description = application.description();
    // Rows follow the server's order, and the Init? cell is Y or N from `initialized()`.
    tablePrinter.PrintRow({std::to_string(application.application_id()), std::to_string(description.pid()),
                           application.initialized() ? "Y" : "N", description.label(), description.name(),
                           description.host()});
  }
  tablePrinter.PrintBottomRule();
  return true;
}

bool SarvelFrontend::PrintRegisteredQNSDKApplications() {
  qn::zrp::GetQNSDKApplicationInfos::Reply reply;
  if (!GetQNSDKApplications(reply)) return false;
  tablePrinter.PrintTopRule();
  tablePrinter.PrintText("Registered QNSDK Applications");
  tablePrinter.SetColumnWidths({10, 50, 10});
  tablePrinter.PrintRow({"ID", "Name", "PID"});
  tablePrinter.PrintSeparator();
  // An empty list still prints the header, with this line in place of rows.
  if (reply.applications_size() == 0) tablePrinter.PrintText("---No Registered Applications---");
  for (const qn::zrp::QNSDKApplicationInfo& application : reply.applications()) {
    tablePrinter.PrintRow({std::to_string(application.application_id()), application.description().name(),
                           std::to_string(application.description().pid())});
  }
  tablePrinter.PrintBottomRule();
  return true;
}

// Launches an application and waits until its monitor reports it ready, crashed or unregistered,
// or until kLaunchWaitMs pass. Only the ready case returns true. A non-empty labelOverride is also
// the name used in the messages.
bool SarvelFrontend::LaunchDeviceApplication(const std::string& applicationName, bool noAutoMapping,
                                             const std::string& labelOverride) {
  if (!ValidateServerVersion("SarvelFrontend::LaunchDeviceApplication", 2)) return false;
  // The events are how the start is followed: without them nothing is launched.
  if (!eventDispatcher) {
    QNLOG_ERROR("Server events are not set up; cannot follow the launch of %s", applicationName.c_str());
    return false;
  }
  // Built before the request, so that no event of the new application is missed.
  DeviceApplicationMonitor monitor(*eventDispatcher, applicationName, labelOverride);
  qn::zrp::LaunchDeviceApplication request;
  request.set_application_name(applicationName);
  request.set_label_override(labelOverride);
  request.set_no_auto_mapping(noAutoMapping);
  const std::string displayName = labelOverride.empty() ? applicationName : labelOverride;
  qn::zrp::LaunchDeviceApplication::Reply reply;
  qn::zrp::LaunchDeviceApplication::Error error;
  // A failed send or receive and a refusal are told apart: an initialized `error` means the server
  // answered but refused.
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to launch device application for %s, failed to send message", displayName.c_str());
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to launch device application for %s, %s", displayName.c_str(),
              error.message().c_str());
    return false;
  }
  // One deadline bounds the whole wait. Each round dispatches the events that came in, waiting at
  // most kApplicationEventStepMs at a time, and then asks the monitor.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLaunchWaitMs);
  while (true) {
    // The deadline is checked before each round. Any false return from ProcessServerEvents ends
    // the wait with the same time-out message.
    if (Clock::now() >= deadline || !ProcessServerEvents(kApplicationEventStepMs, nullptr, deadline)) {
      QNLOG_ERROR("Timed out waiting for %s to start", displayName.c_str());
      return false;
    }
    std::string crashText;
    // After each round the checks run in this order: ready, crashed, unregistered. If none holds,
    // the loop waits again.
    if (monitor.IsReady()) return true;
    if (monitor.IsCrashed(crashText)) {
      QNLOG_ERROR("The device application %s crashed!\n(%s)", displayName.c_str(), crashText.c_str());
      return false;
    }
    if (monitor.IsUnregistered()) {
      QNLOG_ERROR("The device application %s unregistered unexpectedly -- it may be misconfigured",
                  displayName.c_str());
      return false;
    }
  }
}

// Kills the first active application whose label equals `label`. It then waits up to
// kKillApplicationWaitMs for the monitor to see the application unregister or terminate.
bool SarvelFrontend::KillDeviceApplication(const std::string& label) {
  if (!ValidateServerVersion("SarvelFrontend::KillDeviceApplication", 11)) return false;
  qn::zrp::GetDeviceApplicationInfos::Reply applications;
  if (!GetDeviceApplications(applications)) return false;
  const auto& list = applications.applications();
  const auto found = std::find_if(list.begin(), list.end(), [&label](const qn::zrp::DeviceApplicationInfo& info) {
    return info.description().label() == label;
  });
  // No match, or a match with application id 0, is taken as not running. Nothing is sent, and the
  // call counts as a success.
  if (found == list.end() || found->application_id() == 0) {
    QNLOG_RAW(LOG_INFO, "Application %s is not running", label.c_str());
    return true;
  }
  if (!eventDispatcher) {
    QNLOG_ERROR("Server events are not set up; cannot follow the end of %s", label.c_str());
    return false;
  }
  DeviceApplicationMonitor monitor(*eventDispatcher, found->description().name(), found->description().label());
  // Attach gives the monitor the id and PID of the application that is already running. It is done
  // before the kill request, so the events that follow it are not missed.
  monitor.Attach(found->application_id(), found->description().pid());
  qn::zrp::KillDeviceApplication request;
  request.set_application_id(found->application_id());
  qn::zrp::KillDeviceApplication::Reply reply;
  qn::zrp::KillDeviceApplication::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to kill device application for %s, failed to send message", label.c_str());
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to kill device application for %s: %s", label.c_str(), error.message().c_str());
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kKillApplicationWaitMs);
  // A crash is logged only once. The wait then goes on, because the kill counts as done only after
  // an unregister or a termination.
  bool crashReported = false;
  while (true) {
    // Unlike the launch loop, this one checks the deadline after the monitor, so events dispatched
    // in the last round are still looked at.
    if (!ProcessServerEvents(kApplicationEventStepMs, nullptr, deadline)) break;
    std::string crashText;
    if (!crashReported && monitor.IsCrashed(crashText)) {
      crashReported = true;
      QNLOG_ERROR("The device application %s crashed!\n(%s)", label.c_str(), crashText.c_str());
    }
    if (monitor.IsUnregistered() || monitor.IsTerminated()) return true;
    if (Clock::now() >= deadline) break;
  }
  QNLOG_ERROR("Failed to kill device application for %s, timeout on waiting for the application to terminate",
              label.c_str());
  return false;
}

// Waits for events from `monitor`, or from the frontend's own eventMonitor when `monitor` is null,
// and dispatches each one. Returns false when there is no source or no dispatcher, or when any
// dispatch failed.
bool SarvelFrontend::ProcessServerEvents(int64_t timeoutMs, EventMonitor* monitor, Clock::time_point deadline) {
  EventMonitor* const source = monitor != nullptr ? monitor : eventMonitor.get();
  if (source == nullptr || !eventDispatcher) return false;
  bool result = true;
  while (true) {
    // Every wait, also the first, ends by the caller's deadline.
    const EventQueue::Event event = source->WaitForEvent("", std::min(timeoutMs, MillisecondsLeft(deadline)));
    // A wait that yields no event ends the call, so events arriving back to back are all handled
    // in one call. For example, with timeoutMs 50 and an event every 10 ms, the loop runs until
    // the deadline.
    if (!event) break;
    QNLOG_VERBOSE("Processing server message %s", event->GetTypeName().c_str());
    // A failed dispatch is remembered, but the remaining events are still dispatched.
    if (!eventDispatcher->DispatchEvent(event.get())) result = false;
    if (Clock::now() >= deadline) break;
  }
  return result;
}
