// Sparse devices and device properties: the address of each device's own request socket, the
// server's description of device properties, pruning one device, and the prune thresholds.
//
// Data read (scenario "data"):
//   sparseDevices       {"<name>": device}, each with a request socket of its own that answers
//                       the qn.sd configuration families (sparsedevicehost.h lists its keys)
//   devicePropertyInfo  {definitions, groups, structTypes}: "definitions" is a definition
//                       document whose types become the catalogue; groups and structTypes are
//                       lists of {name, entries: [{name, propertyName, label, type, default,
//                       visible, readOnly, reset, description}]}, kept in the given order
//   pruneSettings       {spinupMs, heartbeatMs}: the thresholds (default 0 and 0); a set
//                       changes what the next get returns
// qn.zrp.GetDeviceRequestReplyAddress for a name that is no sparse device gets qn.zrp.Error.
#include <cstdio>
#include <map>
#include <memory>

#include "handlers.h"
#include "propertyutils.h"
#include "sparsedevicehost.h"
#include "variantutils.h"
#include "zrp.pb.h"
#include "zrprequests.pb.h"

namespace standin {
namespace {

using DeviceHosts = std::map<std::string, std::unique_ptr<SparseDeviceHost>>;

// Binds one request socket per scenario device and hands them to the main loop. A device the
// stand-in cannot set up stops it before it registers: a test must not run against less than
// its scenario asked for.
void StartSparseDevices(StandInContext& context, DeviceHosts& hosts) {
  const Json::Value devices = context.data.get("sparseDevices", Json::Value());
  if (devices.isNull()) return;
  std::string error = devices.isObject() ? "" : "data.sparseDevices must be an object";
  for (const std::string& name : devices.isObject() ? devices.getMemberNames() : std::vector<std::string>()) {
    std::unique_ptr<SparseDeviceHost> host = SparseDeviceHost::Create(name, devices[name], context, error);
    if (!host) break;
    SparseDeviceHost* device = host.get();
    context.polledSockets.push_back({device->Socket(), [device]() { device->ReceiveWaiting(); }});
    Json::Value entry;
    entry["device"] = name;
    entry["address"] = device->AddressText();
    context.journal.Write("deviceListening", entry);
    hosts[name] = std::move(host);
  }
  if (error.empty()) return;
  fprintf(stderr, "SarvelServer: %s\n", error.c_str());
  Json::Value entry;
  entry["error"] = error;
  context.journal.Write("scenarioError", entry);
  context.stop("bad scenario", true);
}

bool ReadGroups(const Json::Value& list, const std::string& path,
                google::protobuf::RepeatedPtrField<qn::cfg::DevicePropertyGroup>& groups, std::string& error) {
  for (Json::ArrayIndex index = 0; list.isArray() && index < list.size(); ++index) {
    const Json::Value& item = list[index];
    if (!item.isObject()) {
      error = path + "." + std::to_string(index) + " must be an object";
      return false;
    }
    qn::cfg::DevicePropertyGroup& group = *groups.Add();
    group.set_name(item["name"].asString());
    group.set_value_2("");
    const Json::Value& entries = item["entries"];
    for (Json::ArrayIndex entryIndex = 0; entries.isArray() && entryIndex < entries.size(); ++entryIndex) {
      const Json::Value& source = entries[entryIndex];
      if (!source.isObject()) {
        error = path + "." + std::to_string(index) + ".entries must hold objects";
        return false;
      }
      qn::cfg::DevicePropertyEntry& entry = *group.add_entries();
      entry.set_name(source["name"].asString());
      qn::cfg::DeviceProperty& property = *entry.mutable_property();
      qn::cfg::CommonProperty& definition = *property.mutable_property();
      definition.set_name(source.get("propertyName", source["name"]).asString());
      definition.set_type(source.get("type", "string").asString());
      if (source.isMember("label")) definition.set_label(source["label"].asString());
      if (source.isMember("description")) definition.set_description(source["description"].asString());
      if (source.isMember("visible")) definition.set_user_visible(source["visible"].asBool());
      if (source.isMember("default") &&
          !ConvertJsonToVariant(path, source["default"], *definition.mutable_default_value())) {
        error = path + "." + std::to_string(index) + ": unusable default";
        return false;
      }
      if (source.isMember("readOnly")) property.set_read_only(source["readOnly"].asString());
      if (source.isMember("reset")) property.set_reset(source["reset"].asString());
    }
  }
  return true;
}

Answer DevicePropertyInfo(const Json::Value& data) {
  qn::zrp::GetDevicePropertyInfo::Reply reply;
  qn::zrp::DevicePropertyInfo& info = *reply.mutable_property_info();
  info.set_value_1(1);
  info.mutable_common_info();
  const Json::Value& source = data["devicePropertyInfo"];
  if (source.isNull()) return AnswerWith(reply);
  if (!source.isObject()) return ProtocolError("data.devicePropertyInfo must be an object");
  std::string error;
  if (source.isMember("definitions")) {
    PropertyTypeRegistry registry;
    if (!ParsePropertyTypes(source["definitions"], registry)) {
      return ProtocolError("data.devicePropertyInfo.definitions is not a definition document");
    }
    registry.ExportTo(*info.mutable_common_info());
  }
  if (!ReadGroups(source["groups"], "data.devicePropertyInfo.groups", *info.mutable_property_groups(), error) ||
      !ReadGroups(source["structTypes"], "data.devicePropertyInfo.structTypes", *info.mutable_struct_types(), error)) {
    return ProtocolError(error);
  }
  return AnswerWith(reply);
}

}  // namespace

void RegisterDeviceConfigHandlers(HandlerTable& table) {
  // Shared by the start hook that binds the devices and the handler that names their addresses;
  // the table owns it, and goes before the sockets' context does.
  auto hosts = std::make_shared<DeviceHosts>();
  table.AddStartHook([hosts](StandInContext& context) { StartSparseDevices(context, *hosts); });

  AddFamily<qn::zrp::GetDeviceRequestReplyAddress>(
      table,
      [hosts](const qn::zrp::GetDeviceRequestReplyAddress& request, StandInContext&) {
        const auto found = hosts->find(request.device_name());
        if (found == hosts->end()) return ProtocolError("Unknown device " + request.device_name());
        qn::zrp::GetDeviceRequestReplyAddress::Reply reply;
        reply.set_address(found->second->AddressText());
        return AnswerWith(reply);
      },
      [](const qn::zrp::GetDeviceRequestReplyAddress& request) {
        Json::Value described;
        described["deviceName"] = request.device_name();
        if (request.has_value_2()) described["value2"] = request.value_2();
        if (request.has_value_3()) described["value3"] = request.value_3();
        return described;
      });

  AddFamily<qn::zrp::GetDevicePropertyInfo, qn::zrp::GetDevicePropertyInfo::Error>(
      table, [](const qn::zrp::GetDevicePropertyInfo&, StandInContext& context) {
        return DevicePropertyInfo(context.data);
      });

  AddFamily<qn::zrp::PruneDevice, qn::zrp::PruneDevice::Error>(
      table, [](const qn::zrp::PruneDevice&, StandInContext&) { return AnswerWith(qn::zrp::PruneDevice::Reply()); },
      [](const qn::zrp::PruneDevice& request) {
        Json::Value described;
        described["deviceName"] = request.device_name();
        return described;
      });

  AddFamily<qn::zrp::GetDevicePruneSettings>(table, [](const qn::zrp::GetDevicePruneSettings&, StandInContext& context) {
    const Json::Value settings = context.data.get("pruneSettings", Json::Value(Json::objectValue));
    qn::zrp::GetDevicePruneSettings::Reply reply;
    reply.set_spinup_ms(settings.get("spinupMs", 0).asUInt());
    reply.set_heartbeat_ms(settings.get("heartbeatMs", 0).asUInt());
    return AnswerWith(reply);
  });

  AddFamily<qn::zrp::SetDevicePruneSettings>(
      table,
      [](const qn::zrp::SetDevicePruneSettings& request, StandInContext& context) {
        context.data["pruneSettings"]["spinupMs"] = request.spinup_ms();
        context.data["pruneSettings"]["heartbeatMs"] = request.heartbeat_ms();
        return AnswerWith(qn::zrp::SetDevicePruneSettings::Reply());
      },
      [](const qn::zrp::SetDevicePruneSettings& request) {
        Json::Value described;
        described["spinupMs"] = request.spinup_ms();
        described["heartbeatMs"] = request.heartbeat_ms();
        return described;
      });
}

}  // namespace standin
