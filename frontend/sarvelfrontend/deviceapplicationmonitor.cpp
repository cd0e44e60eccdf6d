/*
 * Tracks one device application's life by giving the dispatcher four handlers at construction,
 * each of which sets flags that the query methods read. A registration whose name and label match
 * (an empty one matches any) claims the application's id and pid, and only the first such event
 * does. Started, crashed and unregistered events count only when their id equals the claimed one.
 * Attach takes the place of a registration when the application already runs. The destructor hands
 * every registration back, so no handler is left holding a pointer to a monitor that is gone.
 */
#include "deviceapplicationmonitor.h"

#include <cstdint>

#include "logger.h"
#include "process.h"
#include "zrpevents.pb.h"

DeviceApplicationMonitor::DeviceApplicationMonitor(EventDispatcher& dispatcher, const std::string& name,
                                                   const std::string& label)
    : dispatcher(dispatcher), name(name), label(label) {
  QNLOG_VERBOSE("Creating DeviceApplicationMonitor");
  registrations.push_back(dispatcher.RegisterTyped<qn::zrp::DeviceApplicationRegisteredEvent>(
      [this](qn::zrp::DeviceApplicationRegisteredEvent* event) {
        const auto& description = event->description();
        QNLOG_VERBOSE("Got DeviceApplicationRegisteredEvent %u = %s:%s (want %s:%s)", event->application_id(),
                      description.name().c_str(), description.label().c_str(), this->name.c_str(),
                      this->label.c_str());
        // After the first match, later registrations are ignored, so the first matching
        // application stays the one followed; wanting name "x" with label "" accepts "x:a" and
        // then skips "x:b".
        if (registered || (!this->name.empty() && this->name != description.name()) ||
            (!this->label.empty() && this->label != description.label())) {
          return true;
        }
        // Flags are reset so that an earlier application's state cannot make IsReady or IsCrashed
        // answer for this one.
        applicationId = event->application_id();
        pid = description.pid();
        started = false;
        crashed = false;
        unregistered = false;
        registered = true;
        return true;
      }));
  registrations.push_back(
      dispatcher.RegisterTyped<qn::zrp::DeviceApplicationStartedEvent>([this](qn::zrp::DeviceApplicationStartedEvent* event) {
        QNLOG_VERBOSE("Got DeviceApplicationStartedEvent %u (mine is %u)", event->application_id(), applicationId);
        // A start clears crash and unregistered, so a restart under the same id reads as ready
        // again.
        if (event->application_id() == applicationId) {
          crashed = false;
          unregistered = false;
          started = true;
        }
        return true;
      }));
  registrations.push_back(
      dispatcher.RegisterTyped<qn::zrp::DeviceApplicationCrashedEvent>([this](qn::zrp::DeviceApplicationCrashedEvent* event) {
        QNLOG_VERBOSE("Got DeviceApplicationCrashedEvent %u (mine is %u)", event->application_id(), applicationId);
        if (event->application_id() == applicationId) {
          crashMessage = event->message();
          crashed = true;
        }
        return true;
      }));
  registrations.push_back(dispatcher.RegisterTyped<qn::zrp::DeviceApplicationUnregisteredEvent>(
      [this](qn::zrp::DeviceApplicationUnregisteredEvent* event) {
        QNLOG_VERBOSE("Got DeviceApplicationUnregisteredEvent %u (mine is %u)", event->application_id(),
                      applicationId);
        if (event->application_id() == applicationId) unregistered = true;
        return true;
      }));
}

DeviceApplicationMonitor::~DeviceApplicationMonitor() {
  for (EventDispatcher::Registration& registration : registrations) {
    // Each registration is moved back to the dispatcher, which stops its lambda, which captures
    // this, from being called.
    dispatcher.UnregisterRegistration(std::move(registration));
  }
}

bool DeviceApplicationMonitor::IsReady() const {
  QNLOG_VERBOSE("App Ready: app=%u pid=%llu reg=%d, start=%d, crash=%d, unreg=%d", applicationId,
                static_cast<unsigned long long>(pid), static_cast<int>(registered.load()),
                static_cast<int>(started.load()), static_cast<int>(crashed.load()),
                static_cast<int>(unregistered.load()));
  return registered && started && !crashed && !unregistered;
}

// A zombie has ended and only waits to be reaped; a process that cannot be looked at has not.
bool DeviceApplicationMonitor::IsTerminated() const {
  // A pid outside 1..INT32_MAX cannot name a process, so it counts as ended without asking the
  // system; the default pid 0, before any registration, reads as terminated.
  return pid <= 0 || pid > INT32_MAX || Process(static_cast<int32_t>(pid)).GetState() == ProcessState::ENDED;
}

bool DeviceApplicationMonitor::IsCrashed(std::string& crashText) const {
  crashText = crashMessage;
  return crashed;
}

bool DeviceApplicationMonitor::IsStarted(uint32_t& id) const {
  id = applicationId;
  return started;
}

bool DeviceApplicationMonitor::Attach(uint32_t id, int64_t processId) {
  applicationId = id;
  pid = processId;
  registered = true;
  started = true;
  unregistered = false;
  // exchange clears the crash flag while returning it, so a crash seen before attaching is
  // reported once and no longer blocks IsReady.
  return crashed.exchange(false);
}

std::string DeviceApplicationMonitor::ToString() const {
  return "DeviceApplicationMonitor for " + name + ":" + label + " (" + std::to_string(applicationId) + ")";
}
