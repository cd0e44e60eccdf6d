// Channels, devices and the channel mapping: the listings, one device's record, the devices of
// a type, and a mapping that add, remove and clear change for later requests.
//
// Scenario "data" keys read here (all optional; a value of the wrong kind reads as absent):
//   channels: [{id, name, label, type, override}]   override: the channel holds absolute data
//   devices:  [{id, name, label, type, producers: [channel], observers: [channel],
//               initialized (default true), deviceApplicationId, qnsdkApplicationId}]
//   mappings: {producers: [{channel, device}], observers: [{channel, device}]}
//   timedActions: [{afterMs, addDevice: {device as above}} | {afterMs, initializeDevice: name}]
//       a device that appears, or finishes initialising, some time after start; with
//       "afterDeviceListing": true the time counts from the first qn.zrp.GetDeviceInfos instead,
//       so that a client's wait is met whatever its own start-up took
//
// qn.zrp.GetDeviceInfo for a name no device has answers its own Error "Unknown device <name>".
// Adding or removing a pair that names an unknown channel or device refuses that pair (it comes
// back in the Error's invalid_mappings) and applies the others. An added pair is an observer
// pair when the device lists the channel among its observers only, else a producer pair.
#include <cstdint>
#include <string>

#include "handlers.h"
#include "jsonfields.h"
#include "zrp.pb.h"
#include "zrprequests.pb.h"

namespace standin {
namespace {

uint32_t ApplicationId(const Json::Value& object, const char* key) {
  const Json::Value& value = Member(object, key);
  return value.isUInt() ? value.asUInt() : 0;
}

bool Lists(const Json::Value& object, const char* key, const std::string& name) {
  const Json::Value& list = Member(object, key);
  if (!list.isArray()) return false;
  for (const Json::Value& entry : list) {
    if (entry.isString() && entry.asString() == name) return true;
  }
  return false;
}

// The array at data[key] (made one when it is anything else), for changes.
Json::Value& ArrayIn(Json::Value& object, const char* key) {
  if (!object.isObject()) object = Json::Value(Json::objectValue);
  if (!object[key].isArray()) object[key] = Json::Value(Json::arrayValue);
  return object[key];
}

void FillChannel(const Json::Value& entry, qn::zrp::ChannelInfo& channel) {
  channel.set_id(static_cast<int32_t>(Number(entry, "id")));
  channel.set_name(Text(entry, "name"));
  channel.set_label(Text(entry, "label"));
  channel.set_type(Text(entry, "type"));
  channel.set_value_5("");
  channel.set_value_6(false);
  channel.set_value_7(false);
  channel.set_value_8(Flag(entry, "override", false));
}

void FillDevice(const Json::Value& entry, qn::zrp::DeviceInfo& device) {
  device.set_id(static_cast<int32_t>(Number(entry, "id")));
  device.set_name(Text(entry, "name"));
  device.set_label(Text(entry, "label"));
  device.set_type(Text(entry, "type"));
  for (const char* key : {"producers", "observers"}) {
    const Json::Value& list = Member(entry, key);
    if (!list.isArray()) continue;
    for (const Json::Value& channel : list) {
      if (!channel.isString()) continue;
      if (key[0] == 'p') device.add_producer_channels(channel.asString());
      else device.add_observer_channels(channel.asString());
    }
  }
  device.set_value_7(false);
  device.set_value_8(Flag(entry, "initialized", true));
  device.set_device_application_id(ApplicationId(entry, "deviceApplicationId"));
  device.set_qnsdk_application_id(ApplicationId(entry, "qnsdkApplicationId"));
}

const Json::Value* FindNamed(const Json::Value& list, const std::string& name) {
  if (!list.isArray()) return nullptr;
  for (const Json::Value& entry : list) {
    if (Text(entry, "name") == name) return &entry;
  }
  return nullptr;
}

Json::Value DescribePairs(const google::protobuf::RepeatedPtrField<qn::zrp::DeviceAndChannel>& pairs) {
  Json::Value list(Json::arrayValue);
  for (const auto& pair : pairs) {
    Json::Value entry;
    entry["channel"] = pair.channel_name();
    entry["device"] = pair.device_name();
    list.append(entry);
  }
  return list;
}

bool SamePair(const Json::Value& entry, const qn::zrp::DeviceAndChannel& pair) {
  return Text(entry, "channel") == pair.channel_name() && Text(entry, "device") == pair.device_name();
}

void RemovePair(Json::Value& list, const qn::zrp::DeviceAndChannel& pair) {
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& entry : list) {
    if (!SamePair(entry, pair)) kept.append(entry);
  }
  list = kept;
}

// Applies the pairs that name a known channel and device; returns the others.
template <typename Refusal>
Refusal ChangeMapping(const google::protobuf::RepeatedPtrField<qn::zrp::DeviceAndChannel>& pairs,
                      StandInContext& context, bool add) {
  Refusal refusal;
  Json::Value& mappings = context.data["mappings"];
  for (const auto& pair : pairs) {
    const Json::Value* device = FindNamed(Member(context.data, "devices"), pair.device_name());
    if (FindNamed(Member(context.data, "channels"), pair.channel_name()) == nullptr || device == nullptr) {
      *refusal.add_invalid_mappings() = pair;
      continue;
    }
    Json::Value& producers = ArrayIn(mappings, "producers");
    Json::Value& observers = ArrayIn(mappings, "observers");
    RemovePair(producers, pair);
    RemovePair(observers, pair);
    if (!add) continue;
    const bool observer = Lists(*device, "observers", pair.channel_name()) &&
                          !Lists(*device, "producers", pair.channel_name());
    Json::Value entry;
    entry["channel"] = pair.channel_name();
    entry["device"] = pair.device_name();
    (observer ? observers : producers).append(entry);
  }
  return refusal;
}

void FillPairs(const Json::Value& list, google::protobuf::RepeatedPtrField<qn::zrp::DeviceAndChannel>& pairs) {
  if (!list.isArray()) return;
  for (const Json::Value& entry : list) {
    qn::zrp::DeviceAndChannel* pair = pairs.Add();
    pair->set_channel_name(Text(entry, "channel"));
    pair->set_device_name(Text(entry, "device"));
  }
}

// The actions that count from the start, or (`afterListing`) from the first device listing.
void ScheduleTimedActions(StandInContext& context, bool afterListing) {
  const Json::Value& actions = Member(context.data, "timedActions");
  if (!actions.isArray()) return;
  for (const Json::Value& action : actions) {
    if (Flag(action, "afterDeviceListing", false) != afterListing) continue;
    context.scheduler.After(Number(action, "afterMs"), [&context, action]() {
      Json::Value entry;
      if (Member(action, "addDevice").isObject()) {
        ArrayIn(context.data, "devices").append(action["addDevice"]);
        entry["addDevice"] = Text(action["addDevice"], "name");
      }
      const std::string name = Text(action, "initializeDevice");
      if (!name.empty()) {
        for (Json::Value& device : ArrayIn(context.data, "devices")) {
          if (Text(device, "name") == name) device["initialized"] = true;
        }
        entry["initializeDevice"] = name;
      }
      context.journal.Write("timedAction", entry);
    });
  }
}

}  // namespace

void RegisterChannelHandlers(HandlerTable& table) {
  table.AddStartHook([](StandInContext& context) { ScheduleTimedActions(context, false); });

  AddFamily<qn::zrp::GetChannelInfos>(table, [](const qn::zrp::GetChannelInfos&, StandInContext& context) {
    qn::zrp::GetChannelInfos::Reply reply;
    const Json::Value& channels = Member(context.data, "channels");
    if (channels.isArray()) {
      for (const Json::Value& entry : channels) FillChannel(entry, *reply.add_channels());
    }
    return AnswerWith(reply);
  });

  AddFamily<qn::zrp::GetDeviceInfos>(table, [](const qn::zrp::GetDeviceInfos&, StandInContext& context) {
    // The data remembers that the listing was asked for, so its actions are scheduled once.
    if (!Flag(context.data, "deviceListingSeen", false)) {
      context.data["deviceListingSeen"] = true;
      ScheduleTimedActions(context, true);
    }
    qn::zrp::GetDeviceInfos::Reply reply;
    const Json::Value& devices = Member(context.data, "devices");
    if (devices.isArray()) {
      for (const Json::Value& entry : devices) FillDevice(entry, *reply.add_devices());
    }
    return AnswerWith(reply);
  });

  AddFamily<qn::zrp::GetDeviceInfo, qn::zrp::GetDeviceInfo::Error>(
      table,
      [](const qn::zrp::GetDeviceInfo& request, StandInContext& context) {
        const Json::Value* device = FindNamed(Member(context.data, "devices"), request.device_name());
        if (device == nullptr) {
          qn::zrp::GetDeviceInfo::Error error;
          error.set_message("Unknown device " + request.device_name());
          return AnswerWith(error);
        }
        qn::zrp::GetDeviceInfo::Reply reply;
        FillDevice(*device, *reply.mutable_device());
        return AnswerWith(reply);
      },
      [](const qn::zrp::GetDeviceInfo& request) {
        Json::Value description;
        description["deviceName"] = request.device_name();
        return description;
      });

  AddFamily<qn::zrp::GetDevicesOfType>(
      table,
      [](const qn::zrp::GetDevicesOfType& request, StandInContext& context) {
        qn::zrp::GetDevicesOfType::Reply reply;
        const Json::Value& devices = Member(context.data, "devices");
        if (devices.isArray()) {
          for (const Json::Value& entry : devices) {
            if (Text(entry, "type") == request.device_type()) reply.add_device_names(Text(entry, "name"));
          }
        }
        return AnswerWith(reply);
      },
      [](const qn::zrp::GetDevicesOfType& request) {
        Json::Value description;
        description["deviceType"] = request.device_type();
        return description;
      });

  AddFamily<qn::zrp::GetChannelMappings>(table, [](const qn::zrp::GetChannelMappings&, StandInContext& context) {
    qn::zrp::GetChannelMappings::Reply reply;
    const Json::Value& mappings = Member(context.data, "mappings");
    FillPairs(Member(mappings, "producers"), *reply.mutable_producer_mappings());
    FillPairs(Member(mappings, "observers"), *reply.mutable_observer_mappings());
    return AnswerWith(reply);
  });

  AddFamily<qn::zrp::AddChannelMappings>(
      table,
      [](const qn::zrp::AddChannelMappings& request, StandInContext& context) {
        const auto refusal = ChangeMapping<qn::zrp::AddChannelMappings::Error>(request.mappings(), context, true);
        if (refusal.invalid_mappings_size() > 0) return AnswerWith(refusal);
        return AnswerWith(qn::zrp::AddChannelMappings::Reply());
      },
      [](const qn::zrp::AddChannelMappings& request) {
        Json::Value description;
        description["mappings"] = DescribePairs(request.mappings());
        return description;
      });

  AddFamily<qn::zrp::RemoveChannelMappings>(
      table,
      [](const qn::zrp::RemoveChannelMappings& request, StandInContext& context) {
        const auto refusal =
            ChangeMapping<qn::zrp::RemoveChannelMappings::Error>(request.mappings(), context, false);
        if (refusal.invalid_mappings_size() > 0) return AnswerWith(refusal);
        return AnswerWith(qn::zrp::RemoveChannelMappings::Reply());
      },
      [](const qn::zrp::RemoveChannelMappings& request) {
        Json::Value description;
        description["mappings"] = DescribePairs(request.mappings());
        return description;
      });

  AddFamily<qn::zrp::ClearChannelMappings>(table, [](const qn::zrp::ClearChannelMappings&, StandInContext& context) {
    Json::Value& mappings = context.data["mappings"];
    ArrayIn(mappings, "producers") = Json::Value(Json::arrayValue);
    ArrayIn(mappings, "observers") = Json::Value(Json::arrayValue);
    return AnswerWith(qn::zrp::ClearChannelMappings::Reply());
  });
}

}  // namespace standin
