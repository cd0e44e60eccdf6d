/*
 * Serves one scenario device on its own request socket. Create reads the scenario entry into a
 * property catalogue, a list of current settings and a table of refusal texts. It then registers
 * one handler per qn.sd request family into handlers_ and binds a RequestServer on a port the
 * system picks. The handlers share settings_, so a set or reset changes what the next get returns.
 * Each handler first looks up its request type in the scenario's errors and answers that refusal
 * instead. The two manifest families render and parse JSON text and never touch the stored
 * settings.
 */
#include "sparsedevicehost.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <sstream>

#include "propertyutils.h"
#include "sparsedevicerequests.pb.h"
#include "variantutils.h"
#include "zrp.pb.h"

namespace standin {
namespace {

// The setting as the journal shows it: its name, its value as JSON and the value's kind, so a
// test sees how the front end typed what it sent.
Json::Value DescribeSetting(const qn::cfg::ConfigurationSetting& setting) {
  // The value is left out when the setting has none or its variant does not convert, but kind is
  // still written from value_case.
  Json::Value described;
  described["name"] = setting.name();
  Json::Value value;
  if (setting.has_value() && ConvertVariantToJson(setting.value(), value)) described["value"] = value;
  described["kind"] = GetVariantTypeName(setting.value().value_case());
  return described;
}

// Keeps the request's order. No settings gives an empty JSON array rather than null.
Json::Value DescribeSettings(const google::protobuf::RepeatedPtrField<qn::cfg::ConfigurationSetting>& settings) {
  Json::Value list(Json::arrayValue);
  for (const auto& setting : settings) list.append(DescribeSetting(setting));
  return list;
}

// Parse messages are collected and dropped; only the success flag reaches the caller. Text that is
// not JSON and JSON that is not a manifest object therefore get the same protocol error.
bool ParseJsonText(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

}  // namespace

// The order matters: the scenario is read and the families registered before the RequestServer is
// built from handlers_. On any failure the partly built host is dropped, nullptr is returned and
// error says why.
std::unique_ptr<SparseDeviceHost> SparseDeviceHost::Create(const std::string& name, const Json::Value& entry,
                                                           StandInContext& context, std::string& error) {
  std::unique_ptr<SparseDeviceHost> host(new SparseDeviceHost(name));
  if (!host->ReadScenario(entry, error)) return nullptr;
  host->RegisterFamilies();
  host->server_ = std::make_unique<RequestServer>(*context.zmqContext, context, host->handlers_);
  host->server_->SetJournalTag("device", name);
  // Port 0: the system picks a free one, which the bound endpoint then names.
  if (!host->server_->Bind(0)) {
    error = "cannot bind the request socket of device " + name;
    return nullptr;
  }
  const std::string endpoint = host->server_->Socket().get(zmq::sockopt::last_endpoint);
  const std::string actual = "SOCKET:127.0.0.1:" + endpoint.substr(endpoint.rfind(':') + 1);
  // An address from the scenario wins. The bound address is used only when none was given, so the
  // answered address can differ from the real one.
  if (host->addressText_.empty()) host->addressText_ = actual;
  return host;
}

// Unknown keys are rejected before any key is read, so a misspelt key fails the whole device
// instead of being ignored. Each error names its JSON path, e.g.
// data.sparseDevices.pump.settings.2 for the third setting.
bool SparseDeviceHost::ReadScenario(const Json::Value& entry, std::string& error) {
  const std::string path = "data.sparseDevices." + name_;
  if (!entry.isObject()) {
    error = path + " must be an object";
    return false;
  }
  for (const std::string& key : entry.getMemberNames()) {
    if (key != "definitions" && key != "settings" && key != "errors" && key != "address") {
      error = "unknown key " + path + "." + key;
      return false;
    }
  }
  if (entry.isMember("address")) {
    if (!entry["address"].isString()) {
      error = path + ".address must be a text";
      return false;
    }
    addressText_ = entry["address"].asString();
  }
  if (entry.isMember("errors")) {
    // Only the object shape is checked here. A value that is not text is accepted and later
    // refuses with the text refused (see Refuses).
    errors_ = entry["errors"];
    if (!errors_.isObject()) {
      error = path + ".errors must be an object of texts";
      return false;
    }
  }
  // The catalogue comes from the project's own definition parser, so the types the front end
  // converts to are the ones a device declares.
  if (entry.isMember("definitions")) {
    const Json::Value& definitions = entry["definitions"];
    PropertyTypeRegistry registry;
    google::protobuf::RepeatedPtrField<qn::cfg::ConfigurationProperty>& properties = *catalogue_.mutable_properties();
    // Types are parsed into registry first, and then Properties are parsed against them. Each
    // parsed property is appended to the catalogue in the order the parser reports it.
    const bool parsed = ParsePropertyTypes(definitions, registry) &&
                        ParseProperties(path, definitions, "Properties", registry,
                                        [&properties](const Json::Value&, const qn::cfg::CommonProperty& property) {
                                          *properties.Add()->mutable_property() = property;
                                          return true;
                                        });
    if (!parsed) {
      error = path + ".definitions is not a definition document the parser accepts";
      return false;
    }
    // Exported only after every property has parsed, so the catalogue's common info holds the
    // types the definitions declared.
    registry.ExportTo(*catalogue_.mutable_common_info());
  }
  // Calling the mutable accessor makes common_info present even without definitions, so the
  // catalogue reply carries that submessage, empty in that case.
  catalogue_.mutable_common_info();
  // A missing settings key reads as null, whose size is 0, so the loop below then runs zero times.
  const Json::Value& settings = entry["settings"];
  if (!settings.isNull() && !settings.isArray()) {
    error = path + ".settings must be a list of {name, value}";
    return false;
  }
  for (Json::ArrayIndex index = 0; index < settings.size(); ++index) {
    const Json::Value& item = settings[index];
    qn::cfg::ConfigurationSetting setting;
    if (!item.isObject() || !item["name"].isString() ||
        !ConvertJsonToVariant(path + ".settings", item["value"], *setting.mutable_value())) {
      error = path + ".settings." + std::to_string(index) + " must be {name: text, value: a JSON value}";
      return false;
    }
    setting.set_name(item["name"].asString());
    // Going through Apply means a name repeated in the scenario keeps its first position but takes
    // the later value.
    Apply(setting);
  }
  return true;
}

bool SparseDeviceHost::Refuses(const std::string& requestType, std::string& text) const {
  // Looked up by the full request type name.
  const Json::Value* refusal = errors_.find(requestType.data(), requestType.data() + requestType.size());
  if (refusal == nullptr) return false;
  text = refusal->isString() ? refusal->asString() : "refused";
  return true;
}

// An existing name is replaced in place, so get replies list names in the order of their first
// appearance; new names go to the end.
void SparseDeviceHost::Apply(const qn::cfg::ConfigurationSetting& setting) {
  const auto same = std::find_if(settings_.begin(), settings_.end(),
                                 [&setting](const auto& current) { return current.name() == setting.name(); });
  if (same != settings_.end()) {
    *same = setting;
  } else {
    settings_.push_back(setting);
  }
}

// A name not held is ignored. Without remove, the first catalogue property of that name that has a
// default restores the value to that default. With remove, or when no such default exists, the
// setting is erased, so the next get no longer lists it.
void SparseDeviceHost::Reset(const std::string& name, bool remove) {
  const auto same = std::find_if(settings_.begin(), settings_.end(),
                                 [&name](const auto& current) { return current.name() == name; });
  if (same == settings_.end()) return;
  if (!remove) {
    for (const auto& property : catalogue_.properties()) {
      if (property.property().name() == name && property.property().has_default_value()) {
        *same->mutable_value() = property.property().default_value();
        return;
      }
    }
  }
  settings_.erase(same);
}

// Works on the request's settings, not the stored ones. A variant that does not convert is left
// out silently, and a repeated name keeps its last value because it overwrites the same key.
// JsonCpp keeps members sorted, so Settings comes out in name order.
std::string SparseDeviceHost::RenderManifest(
    const std::string& deviceName,
    const google::protobuf::RepeatedPtrField<qn::cfg::ConfigurationSetting>& settings) const {
  Json::Value manifest;
  manifest["DeviceName"] = deviceName;
  manifest["Settings"] = Json::Value(Json::objectValue);
  for (const auto& setting : settings) {
    Json::Value value;
    if (ConvertVariantToJson(setting.value(), value)) manifest["Settings"][setting.name()] = value;
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  return Json::writeString(writer, manifest) + "\n";
}

void SparseDeviceHost::RegisterFamilies() {
  using namespace qn::sd;
  // The scenario's refusal of a request type, as the family's own Error.
  auto refusal = [this](const std::string& type, auto error, Answer& answer) {
    std::string text;
    if (!Refuses(type, text)) return false;
    error.set_message(text);
    answer = AnswerWith(error);
    return true;
  };

  AddFamily<GetConfigurationPropertyInfo, GetConfigurationPropertyInfo::Error>(
      handlers_, [this, refusal](const GetConfigurationPropertyInfo& request, StandInContext&) {
        Answer answer;
        if (refusal(request.GetTypeName(), GetConfigurationPropertyInfo::Error(), answer)) return answer;
        GetConfigurationPropertyInfo::Reply reply;
        *reply.mutable_property_info() = catalogue_;
        return AnswerWith(reply);
      });

  AddFamily<GetDeviceConfiguration, GetDeviceConfiguration::Error>(
      handlers_, [this, refusal](const GetDeviceConfiguration& request, StandInContext&) {
        Answer answer;
        if (refusal(request.GetTypeName(), GetDeviceConfiguration::Error(), answer)) return answer;
        GetDeviceConfiguration::Reply reply;
        // Copies settings_ as it stands, so a set or reset that came before shows in this reply.
        for (const auto& setting : settings_) *reply.add_settings() = setting;
        return AnswerWith(reply);
      });

  AddFamily<SetDeviceConfiguration, SetDeviceConfiguration::Error>(
      handlers_,
      [this, refusal](const SetDeviceConfiguration& request, StandInContext&) {
        Answer answer;
        if (refusal(request.GetTypeName(), SetDeviceConfiguration::Error(), answer)) return answer;
        // Applied in request order, so a name repeated within one request ends with its last
        // value. The second lambda gives the journal's description of the request.
        for (const auto& setting : request.settings()) Apply(setting);
        return AnswerWith(SetDeviceConfiguration::Reply());
      },
      [](const SetDeviceConfiguration& request) {
        Json::Value described;
        described["settings"] = DescribeSettings(request.settings());
        return described;
      });

  AddFamily<ResetDeviceConfiguration, ResetDeviceConfiguration::Error>(
      handlers_,
      [this, refusal](const ResetDeviceConfiguration& request, StandInContext&) {
        Answer answer;
        if (refusal(request.GetTypeName(), ResetDeviceConfiguration::Error(), answer)) return answer;
        // Each name is reset on its own, with the request's one remove flag applied to every name.
        for (const std::string& name : request.names()) Reset(name, request.remove());
        return AnswerWith(ResetDeviceConfiguration::Reply());
      },
      [](const ResetDeviceConfiguration& request) {
        Json::Value described;
        described["names"] = Json::Value(Json::arrayValue);
        for (const std::string& name : request.names()) described["names"].append(name);
        // remove is journaled only when the request set it, so the journal tells an explicit false
        // from an absent field.
        if (request.has_remove()) described["remove"] = request.remove();
        return described;
      });

  // Families without an Error type answer a refusal with ProtocolError, the generic error.
  AddFamily<SerializeDeviceConfiguration>(
      handlers_,
      [this](const SerializeDeviceConfiguration& request, StandInContext&) {
        std::string text;
        if (Refuses(request.GetTypeName(), text)) return ProtocolError(text);
        SerializeDeviceConfiguration::Reply reply;
        reply.set_manifest(RenderManifest(request.device_name(), request.settings()));
        return AnswerWith(reply);
      },
      [](const SerializeDeviceConfiguration& request) {
        Json::Value described;
        described["deviceName"] = request.device_name();
        // value_3 is only journaled; rendering does not use it.
        described["value3"] = request.value_3();
        described["settings"] = DescribeSettings(request.settings());
        return described;
      });

  AddFamily<DeserializeDeviceConfiguration>(
      handlers_,
      [this](const DeserializeDeviceConfiguration& request, StandInContext&) {
        std::string text;
        if (Refuses(request.GetTypeName(), text)) return ProtocolError(text);
        Json::Value manifest;
        // Anything but an object whose Settings is an object is refused. DeviceName is optional
        // and falls back to the host's own name.
        if (!ParseJsonText(request.manifest(), manifest) || !manifest.isObject() ||
            !manifest["Settings"].isObject()) {
          return ProtocolError("The manifest is not a device configuration");
        }
        DeserializeDeviceConfiguration::Reply reply;
        reply.set_device_name(manifest["DeviceName"].isString() ? manifest["DeviceName"].asString() : name_);
        reply.set_value_3("");
        const Json::Value& settings = manifest["Settings"];
        // getMemberNames returns names sorted, so the reply lists settings in name order whatever
        // order the manifest text had. The first value that does not convert fails the whole
        // request and discards the reply built so far.
        for (const std::string& name : settings.getMemberNames()) {
          qn::cfg::ConfigurationSetting* setting = reply.add_settings();
          setting->set_name(name);
          if (!ConvertJsonToVariant(name, settings[name], *setting->mutable_value())) {
            return ProtocolError("The manifest's setting " + name + " has no usable value");
          }
        }
        return AnswerWith(reply);
      },
      [](const DeserializeDeviceConfiguration& request) {
        Json::Value described;
        described["manifest"] = request.manifest();
        return described;
      });
}

}  // namespace standin
