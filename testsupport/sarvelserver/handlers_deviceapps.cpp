// Device applications and QNSDK applications: the catalogue, the running applications, and a
// launch and kill that start and end a real child process and publish its events.
//
// Scenario "data" keys read here (all optional):
//   availableApplications: [name]      the catalogue, sent in this order (duplicates kept)
//   deviceApplications: [{id, name, label, pid, host, initialized, kill}]   running ones;
//       a launch adds its application here, a kill removes it
//   qnsdkApplications: [{id, name, pid}]
//   launch: {"<name>": {outcome, crashMessage, kill, killDelayMs, decoy, garbage, delayMs}}
//       how a launch of that catalogue name goes (a name not in the catalogue gets the
//       family's own Error): outcome "ready" (default): registered, then started; "crash":
//       registered, then crashed with crashMessage, the child ended; "unregister": registered,
//       then unregistered, the child ended; "neverStart": registered only.
//       decoy true: first a registered and a started event of another application (name and
//       label with "-other", another id); garbage true: first an undecodable registered event.
//       delayMs: the first event comes that much later (an application slow to start).
//   kill (of a running entry, or of the launch entry for what it launches): "normal" (default:
//       the child ended and reaped, then the unregistered event), "noEvent" (ended, no event),
//       "ignore" (answered, nothing else happens); killDelayMs (of a running entry, or of the
//       launch entry): the child ends and the event follows only that long after the answer
//       (an application slow to stop).
// A launched application runs /bin/sleep as a child of the stand-in, which ends with the
// stand-in (a parent-death signal) and is reaped when the stand-in ends it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "handlers.h"
#include "jsonfields.h"
#include "zrpevents.pb.h"
#include "zrprequests.pb.h"

namespace standin {
namespace {

constexpr char kSleeper[] = "/bin/sleep";
constexpr char kSleepSeconds[] = "600";
// The events follow the reply, spaced so that a client sees them in order.
constexpr int64_t kEventStepMs = 100;
constexpr char kDefaultHost[] = "localhost";

Json::Value& ApplicationList(StandInContext& context) {
  Json::Value& list = context.data["deviceApplications"];
  if (!list.isArray()) list = Json::Value(Json::arrayValue);
  return list;
}

qn::descriptors::data::DeviceApplicationDescription Description(const Json::Value& entry) {
  qn::descriptors::data::DeviceApplicationDescription description;
  description.set_name(Text(entry, "name"));
  description.set_label(Text(entry, "label"));
  description.set_value_4(false);
  description.set_value_5(false);
  description.set_value_6(false);
  description.set_pid(Member(entry, "pid").isInt64() ? Member(entry, "pid").asInt64() : 0);
  description.set_value_8(false);
  description.set_host(Text(entry, "host", kDefaultHost));
  return description;
}

// A sleeper that dies with the stand-in; -1 when it cannot be started.
pid_t StartChild() {
  const pid_t child = fork();
  if (child != 0) return child;
  // Only async-signal-safe calls here: the stand-in has other threads.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);  // the stand-in blocks SIGTERM for its signalfd
  char* const arguments[] = {const_cast<char*>(kSleeper), const_cast<char*>(kSleepSeconds), nullptr};
  execv(kSleeper, arguments);
  _exit(127);
}

void EndChild(int64_t pid) {
  if (pid <= 0) return;
  if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) return;
  while (waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
  }
}

void JournalEvent(StandInContext& context, const char* what, uint32_t id) {
  Json::Value entry;
  entry["what"] = what;
  entry["applicationId"] = id;
  context.journal.Write("deviceApplicationEvent", entry);
}

void PublishRegistered(StandInContext& context, uint32_t id, const Json::Value& entry) {
  qn::zrp::DeviceApplicationRegisteredEvent event;
  event.set_application_id(id);
  *event.mutable_description() = Description(entry);
  context.events.Publish(event);
  JournalEvent(context, "registered", id);
}

void PublishStarted(StandInContext& context, uint32_t id, const Json::Value& entry) {
  qn::zrp::DeviceApplicationStartedEvent event;
  event.set_application_id(id);
  *event.mutable_description() = Description(entry);
  context.events.Publish(event);
  JournalEvent(context, "started", id);
}

void PublishUnregistered(StandInContext& context, uint32_t id) {
  qn::zrp::DeviceApplicationUnregisteredEvent event;
  event.set_application_id(id);
  context.events.Publish(event);
  JournalEvent(context, "unregistered", id);
}

// Removes the running entry of `id`; returns it (null when there was none).
Json::Value TakeApplication(StandInContext& context, uint32_t id) {
  Json::Value& list = ApplicationList(context);
  Json::Value kept(Json::arrayValue);
  Json::Value taken;
  for (const Json::Value& entry : list) {
    if (taken.isNull() && Member(entry, "id").isUInt() && Member(entry, "id").asUInt() == id) {
      taken = entry;
    } else {
      kept.append(entry);
    }
  }
  list = kept;
  return taken;
}

bool InCatalogue(const StandInContext& context, const std::string& name) {
  const Json::Value& catalogue = Member(context.data, "availableApplications");
  if (!catalogue.isArray()) return false;
  for (const Json::Value& entry : catalogue) {
    if (entry.isString() && entry.asString() == name) return true;
  }
  return false;
}

uint32_t NextApplicationId(StandInContext& context) {
  uint32_t highest = 0;
  for (const Json::Value& entry : ApplicationList(context)) {
    if (Member(entry, "id").isUInt()) highest = std::max(highest, Member(entry, "id").asUInt());
  }
  const uint32_t launched = Member(context.data, "lastLaunchedId").isUInt() ? context.data["lastLaunchedId"].asUInt() : 0;
  const uint32_t id = std::max(highest, launched) + 1;
  context.data["lastLaunchedId"] = id;
  return id;
}

// The events of one launch, after the reply.
void ScheduleLaunchEvents(StandInContext& context, const Json::Value& behaviour, uint32_t id, const Json::Value& entry) {
  int64_t at = kEventStepMs + Number(behaviour, "delayMs");
  if (Member(behaviour, "garbage").asBool()) {
    context.scheduler.After(at, [&context]() {
      const std::string type = qn::zrp::DeviceApplicationRegisteredEvent::default_instance().GetTypeName();
      context.events.PublishFrames(EventHeader(type, "", 0), std::string("\xff\xff\xff", 3));
    });
    at += kEventStepMs;
  }
  if (Member(behaviour, "decoy").asBool()) {
    Json::Value other = entry;
    other["name"] = Text(entry, "name") + "-other";
    other["label"] = Text(entry, "label") + "-other";
    context.scheduler.After(at, [&context, id, other]() {
      PublishRegistered(context, id + 1000, other);
      PublishStarted(context, id + 1000, other);
    });
    at += kEventStepMs;
  }
  context.scheduler.After(at, [&context, id, entry]() { PublishRegistered(context, id, entry); });
  at += kEventStepMs;
  const std::string outcome = Text(behaviour, "outcome", "ready");
  if (outcome == "ready") {
    context.scheduler.After(at, [&context, id, entry]() {
      for (Json::Value& running : ApplicationList(context)) {
        if (Member(running, "id").asUInt() == id) running["initialized"] = true;
      }
      PublishStarted(context, id, entry);
    });
  } else if (outcome == "crash") {
    const std::string text = Text(behaviour, "crashMessage", "crashed");
    context.scheduler.After(at, [&context, id, text]() {
      EndChild(Member(TakeApplication(context, id), "pid").asInt64());
      qn::zrp::DeviceApplicationCrashedEvent event;
      event.set_application_id(id);
      event.set_message(text);
      context.events.Publish(event);
      JournalEvent(context, "crashed", id);
    });
  } else if (outcome == "unregister") {
    context.scheduler.After(at, [&context, id]() {
      EndChild(Member(TakeApplication(context, id), "pid").asInt64());
      PublishUnregistered(context, id);
    });
  }
}

}  // namespace

void RegisterDeviceApplicationHandlers(HandlerTable& table) {
  AddFamily<qn::zrp::GetAvailableDeviceApplications>(
      table, [](const qn::zrp::GetAvailableDeviceApplications&, StandInContext& context) {
        qn::zrp::GetAvailableDeviceApplications::Reply reply;
        const Json::Value& catalogue = Member(context.data, "availableApplications");
        for (const Json::Value& name : catalogue) {
          if (name.isString()) reply.add_application_names(name.asString());
        }
        return AnswerWith(reply);
      });

  AddFamily<qn::zrp::GetDeviceApplicationInfos>(
      table, [](const qn::zrp::GetDeviceApplicationInfos&, StandInContext& context) {
        qn::zrp::GetDeviceApplicationInfos::Reply reply;
        for (const Json::Value& entry : ApplicationList(context)) {
          qn::zrp::DeviceApplicationInfo* info = reply.add_applications();
          info->set_application_id(Member(entry, "id").isUInt() ? Member(entry, "id").asUInt() : 0);
          *info->mutable_description() = Description(entry);
          info->set_initialized(Member(entry, "initialized").isBool() && entry["initialized"].asBool());
        }
        return AnswerWith(reply);
      });

  AddFamily<qn::zrp::GetQNSDKApplicationInfos>(
      table, [](const qn::zrp::GetQNSDKApplicationInfos&, StandInContext& context) {
        qn::zrp::GetQNSDKApplicationInfos::Reply reply;
        for (const Json::Value& entry : Member(context.data, "qnsdkApplications")) {
          qn::zrp::QNSDKApplicationInfo* info = reply.add_applications();
          info->set_application_id(Member(entry, "id").isUInt() ? Member(entry, "id").asUInt() : 0);
          info->mutable_description()->set_name(Text(entry, "name"));
          info->mutable_description()->set_pid(Member(entry, "pid").isInt64() ? entry["pid"].asInt64() : 0);
        }
        return AnswerWith(reply);
      });

  AddFamily<qn::zrp::LaunchDeviceApplication, qn::zrp::LaunchDeviceApplication::Error>(
      table,
      [](const qn::zrp::LaunchDeviceApplication& request, StandInContext& context) {
        const std::string& name = request.application_name();
        if (!InCatalogue(context, name)) {
          qn::zrp::LaunchDeviceApplication::Error error;
          error.set_message("Unknown device application " + name);
          return AnswerWith(error);
        }
        const Json::Value behaviour = Member(Member(context.data, "launch"), name.c_str());
        const pid_t child = StartChild();
        if (child < 0) return ProtocolError("Cannot start a process for " + name);
        const uint32_t id = NextApplicationId(context);
        Json::Value entry;
        entry["id"] = id;
        entry["name"] = name;
        entry["label"] = request.label_override().empty() ? name : request.label_override();
        entry["pid"] = static_cast<Json::Int64>(child);
        entry["host"] = kDefaultHost;
        entry["initialized"] = false;
        entry["kill"] = Text(behaviour, "kill", "normal");
        entry["killDelayMs"] = static_cast<Json::Int64>(Number(behaviour, "killDelayMs"));
        ApplicationList(context).append(entry);
        qn::zrp::LaunchDeviceApplication::Reply reply;
        reply.set_pid(child);
        Answer answer = AnswerWith(reply);
        answer.afterSent = [&context, behaviour, id, entry]() { ScheduleLaunchEvents(context, behaviour, id, entry); };
        return answer;
      },
      [](const qn::zrp::LaunchDeviceApplication& request) {
        Json::Value description;
        description["application_name"] = request.application_name();
        description["label_override"] = request.label_override();
        description["has_label_override"] = request.has_label_override();
        description["no_auto_mapping"] = request.no_auto_mapping();
        return description;
      });

  AddFamily<qn::zrp::KillDeviceApplication, qn::zrp::KillDeviceApplication::Error>(
      table,
      [](const qn::zrp::KillDeviceApplication& request, StandInContext& context) {
        const uint32_t id = request.application_id();
        Json::Value entry;
        for (const Json::Value& running : ApplicationList(context)) {
          if (Member(running, "id").isUInt() && running["id"].asUInt() == id) entry = running;
        }
        if (entry.isNull()) {
          qn::zrp::KillDeviceApplication::Error error;
          error.set_message("Unknown application " + std::to_string(id));
          return AnswerWith(error);
        }
        const std::string how = Text(entry, "kill", "normal");
        Answer answer = AnswerWith(qn::zrp::KillDeviceApplication::Reply());
        if (how == "ignore") return answer;
        TakeApplication(context, id);
        const int64_t pid = Member(entry, "pid").asInt64();
        auto end = [&context, how, id, pid]() {
          // Only a child of ours is ended; a listed pid of the scenario is left alone.
          if (pid > 0 && waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == 0) EndChild(pid);
          if (how != "noEvent") context.scheduler.After(kEventStepMs, [&context, id]() { PublishUnregistered(context, id); });
        };
        const int64_t delayMs = Number(entry, "killDelayMs");
        if (delayMs > 0) {
          answer.afterSent = [&context, delayMs, end]() { context.scheduler.After(delayMs, end); };
        } else {
          end();
        }
        return answer;
      },
      [](const qn::zrp::KillDeviceApplication& request) {
        Json::Value description;
        description["application_id"] = request.application_id();
        return description;
      });
}

}  // namespace standin
