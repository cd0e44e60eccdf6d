// Device configuration: the settings of a sparse device and its property catalogue, read and
// changed over the device's own request/reply pipe. The server only names the device's address.
#include <json/writer.h>

#include <exception>
#include <memory>

#include "amessagecontext.h"
#include "amessagepipeprovider.h"
#include "jsonutils.h"
#include "propertytyperegistry.h"
#include "sarvelfrontend.h"
#include "savefile.h"
#include "sparsedevicerequests.pb.h"
#include "stringutils.h"
#include "variantutils.h"

namespace {

// These are the server protocols the config requests need; a reset needs the later protocol 5.
constexpr int kDeviceConfigProtocol = 2;
constexpr int kResetDeviceConfigProtocol = 5;
// These widths belong to the tables this file builds itself, not to the frontend's own printer.
constexpr int32_t kPropertyTableWidth = 160;
constexpr int32_t kTypeTableWidth = 80;

// A table of its own that keeps the frontend's choice of bordered or parsable output.
TablePrinter MakePrinter(const TablePrinter& frontendPrinter, int32_t totalWidth) {
  // A fresh printer, so the column widths set on it leave the frontend's printer as it was. Only
  // the bordered choice is copied.
  TablePrinter printer(totalWidth);
  printer.SetBordered(frontendPrinter.IsBordered());
  return printer;
}

std::string YesNo(bool flag) { return flag ? "yes" : "no"; }

// Every table cell in this file that shows a variant goes through here.
std::string ValueText(const qn::cfg::Variant& value) { return ConvertVariantToString(value, false); }

// Entries by name, a later entry of the same name replacing an earlier one.
template <typename Entry, typename Name>
std::map<std::string, const Entry*> ByName(const google::protobuf::RepeatedPtrField<Entry>& entries, Name name) {
  // The map sorts by name, so tables print in alphabetical order rather than in the order the
  // device sent. For example, entries b, a, b give a and then the second b. The pointers point
  // into `entries`, which must outlive the map.
  std::map<std::string, const Entry*> sorted;
  for (const Entry& entry : entries) sorted[name(entry)] = &entry;
  return sorted;
}

template <typename Entry>
std::map<std::string, const Entry*> ByName(const google::protobuf::RepeatedPtrField<Entry>& entries) {
  // This overload is for entry types with a name() of their own. PrintDeviceConfigProperties uses
  // the general form because its names sit one level down.
  return ByName(entries, [](const Entry& entry) { return entry.name(); });
}

// Any handling other than clamp or wrap leaves the Range cell empty.
std::string RangeText(qn::cfg::OutOfRangeHandling handling) {
  switch (handling) {
    case qn::cfg::OUT_OF_RANGE_CLAMP: return "clamp";
    case qn::cfg::OUT_OF_RANGE_WRAP: return "wrap";
    default: return "";
  }
}

// One type table: top rule, title, header, separator (when asked), rows, bottom rule.
void PrintTypeTable(const TablePrinter& frontendPrinter, const std::string& title, const std::vector<int32_t>& widths,
                    const std::vector<std::string>& header, bool separator,
                    const std::vector<std::vector<std::string>>& rows) {
  // Each table gets a new printer of kTypeTableWidth, so the widths of one table never carry into
  // the next.
  TablePrinter printer = MakePrinter(frontendPrinter, kTypeTableWidth);
  printer.SetColumnWidths(widths);
  printer.PrintTopRule();
  printer.PrintText(title);
  printer.PrintRow(header);
  if (separator) printer.PrintSeparator();
  for (const auto& row : rows) printer.PrintRow(row);
  printer.PrintBottomRule();
}

// Splits `names`, in their order, into those the server lists as devices and the others.
bool SplitDeviceNames(SarvelFrontend& frontend, const std::vector<std::string>& names,
                      std::vector<std::string>& found, std::vector<std::string>& missing) {
  // This fails only when the device list cannot be fetched, and then neither output is filled.
  qn::zrp::GetDeviceInfos::Reply devices;
  if (!frontend.GetDeviceInfos(devices)) return false;
  for (const std::string& name : names) {
    bool listed = false;
    // `listed ||` stops the comparisons once a match is found. A name given twice lands twice in
    // the same output.
    for (const auto& device : devices.devices()) listed = listed || device.name() == name;
    (listed ? found : missing).push_back(name);
  }
  return true;
}

// Every member name and text of a parsed document. The reader's depth limit bounds the walk.
bool IsUtf8Document(const Json::Value& value) {
  // Numbers, booleans and null carry no text and pass. Only strings and member names are checked.
  if (value.isString()) return IsUtf8(value.asString());
  if (value.isArray()) {
    for (const Json::Value& element : value) {
      if (!IsUtf8Document(element)) return false;
    }
  }
  // Every element and member is walked, and the walk stops at the first text that fails.
  if (value.isObject()) {
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (!IsUtf8(member.name()) || !IsUtf8Document(*member)) return false;
    }
  }
  return true;
}

// Names and values from the command line, checked before anything goes to the device.
bool AreUtf8Texts(const std::string& deviceName, const std::vector<std::string>& texts) {
  // Stops at the first text that fails, after logging it. An empty list passes.
  for (const std::string& text : texts) {
    if (!IsUtf8(text)) {
      QNLOG_RAW(LOG_ERROR, "Config text '%s' for %s is not UTF-8 text", text.c_str(), deviceName.c_str());
      return false;
    }
  }
  return true;
}

void ReportMissingDevices(const std::vector<std::string>& missing) {
  for (const std::string& name : missing) QNLOG_RAW(LOG_ERROR, "No device with the name %s", name.c_str());
}

}  // namespace

// Asks the server for the address of the device's own request/reply pipe. Returns false on a
// failed exchange, and also when the address in the reply parses to NONE, so a true return always
// carries a usable address type.
bool SarvelFrontend::GetDeviceRequestReplyAddress(const std::string& deviceName, MessageAddress& address) {
  if (!ValidateServerVersion("SarvelFrontend::GetDeviceRequestReplyAddress", kDeviceConfigProtocol)) return false;
  qn::zrp::GetDeviceRequestReplyAddress request;
  request.set_device_name(deviceName);
  // value_2 is sent as false on every lookup here.
  request.set_value_2(false);
  qn::zrp::GetDeviceRequestReplyAddress::Reply reply;
  if (!SendReceiveServerRequest(request, reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device address, failed to send message");
    return false;
  }
  address = MessageAddress::FromString(reply.address());
  return address.type != MessageAddress::NONE;
}

// Looks up the address, then gets a client from the message context's pipe provider. Every failure
// returns null and is logged. An exception from the provider is caught and logged, not passed on.
AMessagePipeRequestReply* SarvelFrontend::GetDeviceRequestReplyPipe(const std::string& deviceName) {
  MessageAddress address;
  if (!GetDeviceRequestReplyAddress(deviceName, address)) return nullptr;
  AMessagePipeProvider* const provider = context != nullptr ? context->pipeProvider.get() : nullptr;
  if (provider == nullptr) {
    QNLOG_ERROR("No message context to reach device %s", deviceName.c_str());
    return nullptr;
  }
  try {
    return provider->GetRequestReplyClient(address, kDevicePipeIdentity);
  } catch (const std::exception& error) {
    QNLOG_ERROR("%s", error.what());
    return nullptr;
  }
}

// Fetches every setting of one device through SendReceiveSparseDeviceRequest and stores them by
// name. A name already in `settings` is overwritten while other entries are kept, and of a name
// sent twice the later one stays.
bool SarvelFrontend::GetDeviceConfig(const std::string& deviceName, DeviceSettings& settings) {
  qn::sd::GetDeviceConfiguration request;
  qn::sd::GetDeviceConfiguration::Reply reply;
  qn::sd::GetDeviceConfiguration::Error error;
  if (!SendReceiveSparseDeviceRequest(deviceName, request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device config for %s, failed to send message", deviceName.c_str());
    return false;
  }
  // An initialized `error` means the device answered with a refusal.
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to get device config for %s, %s", deviceName.c_str(), error.message().c_str());
    return false;
  }
  for (const auto& setting : reply.settings()) settings[setting.name()].CopyFrom(setting);
  return true;
}

// Prints the settings of the named devices in one table, with a separator between devices. Names
// the server does not list are logged after the table. They do not make the result false, but a
// failed fetch does.
bool SarvelFrontend::PrintDeviceConfig(const std::vector<std::string>& deviceNames) {
  if (!ValidateServerVersion("SarvelFrontend::PrintDeviceConfig", kDeviceConfigProtocol)) return false;
  if (deviceNames.empty()) {
    QNLOG_RAW(LOG_ERROR, "At least one device name is required to print device config");
    return false;
  }
  std::vector<std::string> found;
  std::vector<std::string> missing;
  if (!SplitDeviceNames(*this, deviceNames, found, missing)) return false;
  bool result = true;
  // When no name is a listed device, no table is drawn at all.
  if (!found.empty()) {
    tablePrinter.PrintTopRule();
    for (size_t index = 0; index < found.size(); ++index) {
      const std::string& name = found[index];
      // Each device's header is printed before its settings are fetched. A device whose fetch
      // fails keeps its header with no rows under it, and the loop goes on to the next.
      if (index > 0) tablePrinter.PrintSeparator();
      tablePrinter.PrintText("Device: " + name);
      tablePrinter.PrintText("Device Configuration:");
      tablePrinter.SetColumnWidths({60, 58});
      tablePrinter.PrintRow({"Config Key", "Config Value"});
      tablePrinter.PrintSeparator();
      DeviceSettings settings;
      if (!GetDeviceConfig(name, settings)) {
        result = false;
        continue;
      }
      for (const auto& [settingName, setting] : settings) tablePrinter.PrintRow({settingName, ValueText(setting.value())});
    }
    tablePrinter.PrintBottomRule();
  }
  ReportMissingDevices(missing);
  return result;
}

// For each listed device, prints the type tables of its catalogue and then its properties sorted
// by name. A device that fails is logged and skipped, and the others are still printed.
bool SarvelFrontend::PrintDeviceConfigProperties(const std::vector<std::string>& deviceNames) {
  if (!ValidateServerVersion("SarvelFrontend::PrintDeviceConfigProperties", kDeviceConfigProtocol)) return false;
  if (deviceNames.empty()) {
    QNLOG_RAW(LOG_ERROR, "At least one device name is required to print device properties");
    return false;
  }
  std::vector<std::string> found;
  std::vector<std::string> missing;
  if (!SplitDeviceNames(*this, deviceNames, found, missing)) return false;
  bool result = true;
  // One printer serves all devices, and its widths are set again on each pass.
  TablePrinter printer = MakePrinter(tablePrinter, kPropertyTableWidth);
  for (const std::string& name : found) {
    qn::sd::GetConfigurationPropertyInfo request;
    qn::sd::GetConfigurationPropertyInfo::Reply reply;
    qn::sd::GetConfigurationPropertyInfo::Error error;
    if (!SendReceiveSparseDeviceRequest(name, request, reply, error, kServerRequestTimeoutMs)) {
      QNLOG_ERROR("Failed to get device properties for %s, failed to send message", name.c_str());
      result = false;
      continue;
    }
    if (error.IsInitialized()) {
      QNLOG_RAW(LOG_ERROR, "Failed to get device properties for %s, %s", name.c_str(), error.message().c_str());
      result = false;
      continue;
    }
    const qn::sd::ConfigurationPropertyInfo& info = reply.property_info();
    PrintConfigurationTypes(info.common_info());
    printer.PrintTopRule();
    printer.PrintText(name + " Properties:");
    printer.SetColumnWidths({21, 35, 20, 20, 3, 40});
    printer.PrintRow({"ID", "Label", "Type", "Default", "Visible", "Description"});
    printer.PrintSeparator();
    // Property names sit one level down in entry.property().name(), so the general ByName is given
    // its own name function.
    const auto properties = ByName(info.properties(), [](const auto& entry) { return entry.property().name(); });
    for (const auto& [propertyName, entry] : properties) {
      const qn::cfg::CommonProperty& property = entry->property();
      // An empty label shows the property name instead.
      printer.PrintRow({propertyName, property.label().empty() ? propertyName : property.label(), property.type(),
                        ValueText(property.default_value()), YesNo(property.user_visible()),
                        property.description()});
    }
    printer.PrintBottomRule();
  }
  ReportMissingDevices(missing);
  return result;
}

// Prints up to four tables: constants, simple types, enumerations and array types. Each is printed
// only when the catalogue has entries of that kind. `rows` is reused, so it is cleared before
// every table after the first.
void SarvelFrontend::PrintConfigurationTypes(const qn::cfg::CommonPropertyInfo& catalogue) {
  std::vector<std::vector<std::string>> rows;
  if (catalogue.constants_size() > 0) {
    for (const auto& [name, constant] : ByName(catalogue.constants())) rows.push_back({name, ValueText(constant->value())});
    PrintTypeTable(tablePrinter, "Constants:", {40, 30}, {"ID", "Value"}, true, rows);
  }
  if (catalogue.simple_types_size() > 0) {
    rows.clear();
    for (const auto& [name, type] : ByName(catalogue.simple_types())) {
      rows.push_back({name, type->base_type(), ValueText(type->default_value()), ValueText(type->lower_limit()),
                      ValueText(type->upper_limit()), RangeText(type->out_of_range_handling())});
    }
    PrintTypeTable(tablePrinter, "Simple Types:", {30, 10, 10, 10, 10, 10},
                   {"ID", "Base Type", "Default", "Lower", "Upper", "Range"}, true, rows);
  }
  if (catalogue.enumerations_size() > 0) {
    rows.clear();
    for (const auto& [name, enumeration] : ByName(catalogue.enumerations())) {
      for (const auto& enumerant : enumeration->enumerants()) {
        // There is one row per enumerant, named enumeration.enumerant, so enumeration Mode with
        // enumerant Fast gives Mode.Fast. Enumerations are sorted by name, but enumerants keep
        // their order.
        rows.push_back({name + "." + enumerant.name(), enumerant.label(), YesNo(enumerant.user_visible())});
      }
    }
    // This table has no line between its header and its rows.
    PrintTypeTable(tablePrinter, "Enumerations:", {50, 20, 3}, {"ID", "Label", "Visible"}, false, rows);
  }
  if (catalogue.array_types_size() > 0) {
    rows.clear();
    for (const auto& [name, type] : ByName(catalogue.array_types())) {
      rows.push_back({name, type->element_type(), ValueText(type->element_count())});
    }
    PrintTypeTable(tablePrinter, "Array Types:", {30, 30, 10}, {"ID", "Element Type", "Count"}, true, rows);
  }
}

// Converts each name/value text by the type the device declares for it and sends them all in one
// request. No set request goes out until every value has converted.
bool SarvelFrontend::SendDeviceConfig(const std::string& deviceName, const std::map<std::string, std::string>& settings) {
  if (!ValidateServerVersion("SarvelFrontend::SendDeviceConfig", kDeviceConfigProtocol)) return false;
  if (settings.empty()) {
    QNLOG_RAW(LOG_ERROR, "At least one config name, value pairing is required to send config settings");
    return false;
  }
  std::vector<std::string> texts;
  // Names and values are flattened in pairs, so both are checked.
  for (const auto& [name, text] : settings) texts.insert(texts.end(), {name, text});
  if (!AreUtf8Texts(deviceName, texts)) return false;
  AMessagePipeRequestReply* const pipe = GetDeviceRequestReplyPipe(deviceName);
  if (pipe == nullptr) {
    QNLOG_ERROR("No device found for %s", deviceName.c_str());
    return false;
  }
  // The property catalogue is fetched over the same pipe the settings will use.
  qn::sd::GetConfigurationPropertyInfo infoRequest;
  qn::sd::GetConfigurationPropertyInfo::Reply info;
  qn::sd::GetConfigurationPropertyInfo::Error infoError;
  if (!MessageUtils::SendReceive(pipe, infoRequest, info, infoError, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device properties for %s, failed to send message", deviceName.c_str());
    return false;
  }
  if (infoError.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to get device properties for %s, %s", deviceName.c_str(),
              infoError.message().c_str());
    return false;
  }
  // Only the enumerations: the other declared types convert through their JSON form.
  PropertyTypeRegistry registry;
  for (const auto& enumeration : info.property_info().common_info().enumerations()) {
    // The registry takes ownership of a copy of each enumeration.
    registry.Adopt(enumeration.name(), std::make_unique<qn::cfg::Enumeration>(enumeration));
  }
  qn::sd::SetDeviceConfiguration request;
  for (const auto& [name, text] : settings) {
    const qn::cfg::CommonProperty* property = nullptr;
    // The first property with this name is the one used.
    for (const auto& entry : info.property_info().properties()) {
      if (entry.property().name() == name) {
        property = &entry.property();
        break;
      }
    }
    qn::cfg::ConfigurationSetting* setting = request.add_settings();
    setting->set_name(name);
    // A name the device does not declare is sent as a string value, with only a warning.
    if (property == nullptr) {
      QNLOG_RAW(LOG_WARNING, "Setting unknown property '%s' for %s", name.c_str(), deviceName.c_str());
      setting->mutable_value()->set_string_value(text);
    } else if (!ConvertStringToVariant(property->type(), text, registry, *setting->mutable_value())) {
      // The conversion has said why; the device is left untouched.
      return false;
    }
  }
  qn::sd::SetDeviceConfiguration::Reply reply;
  qn::sd::SetDeviceConfiguration::Error error;
  if (!MessageUtils::SendReceive(pipe, request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to set device configuration for %s, failed to send message", deviceName.c_str());
    return false;
  }
  // The settings are printed once the exchange worked, even when the device refused, so the user
  // sees the state it was left in. The refusal is reported after.
  PrintDeviceConfig({deviceName});
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to set device configuration for %s, %s", deviceName.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

// Resets the named settings of one device and passes `remove` on in the request. It needs protocol
// 5.
bool SarvelFrontend::ResetDeviceConfig(const std::string& deviceName, const std::vector<std::string>& names,
                                       bool remove) {
  if (!ValidateServerVersion("SarvelFrontend::ResetDeviceConfig", kResetDeviceConfigProtocol)) return false;
  if (!AreUtf8Texts(deviceName, names)) return false;
  AMessagePipeRequestReply* const pipe = GetDeviceRequestReplyPipe(deviceName);
  if (pipe == nullptr) {
    QNLOG_ERROR("No device found for %s", deviceName.c_str());
    return false;
  }
  qn::sd::ResetDeviceConfiguration request;
  request.set_remove(remove);
  // An empty list stands for every setting the device reports now, fetched and then named one by
  // one.
  if (!names.empty()) {
    for (const std::string& name : names) request.add_names(name);
  } else {
    DeviceSettings current;
    if (!GetDeviceConfig(deviceName, current)) return false;
    for (const auto& entry : current) request.add_names(entry.first);
  }
  qn::sd::ResetDeviceConfiguration::Reply reply;
  qn::sd::ResetDeviceConfiguration::Error error;
  if (!MessageUtils::SendReceive(pipe, request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to reset device properties for %s, failed to send message", deviceName.c_str());
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to reset device properties for %s, %s", deviceName.c_str(), error.message().c_str());
    return false;
  }
  // The settings are printed only on success, unlike in SendDeviceConfig.
  PrintDeviceConfig({deviceName});
  return true;
}

// Reads a JSON file, has the device turn it into settings, and then sets those settings on the
// same device. The pipe is obtained first, so nothing is read when the device cannot be reached.
bool SarvelFrontend::LoadConfigFile(const std::string& deviceName, const std::string& path) {
  AMessagePipeRequestReply* const pipe = GetDeviceRequestReplyPipe(deviceName);
  if (pipe == nullptr) {
    QNLOG_ERROR("Could not get device request reply pipe for %s", deviceName.c_str());
    return false;
  }
  Json::Value root;
  if (!GetJsonRootOfFile(path, root)) {
    QNLOG_ERROR("Could not parse configuration file at %s", path.c_str());
    return false;
  }
  // The writer below would put U+FFFD in place of bytes that are not UTF-8: the device would
  // get other settings than the file holds.
  if (!IsUtf8Document(root)) {
    QNLOG_ERROR("Configuration file %s holds text that is not UTF-8", path.c_str());
    QNLOG_ERROR("Could not parse configuration file at %s", path.c_str());
    return false;
  }
  // The device reads the manifest in the form this writer gives it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  qn::sd::DeserializeDeviceConfiguration request;
  // The manifest is the styled text of the parsed document, not the file's bytes as they were.
  request.set_manifest(writer.write(root));
#pragma GCC diagnostic pop
  qn::sd::DeserializeDeviceConfiguration::Reply manifest;
  // This exchange has no error message type, so only a failed send or receive is caught.
  if (!MessageUtils::SendReceive(pipe, request, manifest, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to deserialize configuration file %s for device %s, failed to send message", path.c_str(),
                deviceName.c_str());
    return false;
  }
  // The device named on the command line gets the settings, whatever the manifest names.
  qn::sd::SetDeviceConfiguration setRequest;
  // The settings are copied one by one into a new set request.
  for (const auto& setting : manifest.settings()) *setRequest.add_settings() = setting;
  qn::sd::SetDeviceConfiguration::Reply reply;
  qn::sd::SetDeviceConfiguration::Error error;
  if (!MessageUtils::SendReceive(pipe, setRequest, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to set device configuration for %s, failed to send message", deviceName.c_str());
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to set device configuration for %s: %s", deviceName.c_str(), error.message().c_str());
    return false;
  }
  QNLOG_INFO("Configuration loaded from %s", path.c_str());
  return true;
}

// Reads the device's current settings, has the device serialize them into a manifest, and writes
// that manifest to `path`.
bool SarvelFrontend::SaveConfigFile(const std::string& deviceName, const std::string& path) {
  qn::sd::GetDeviceConfiguration request;
  qn::sd::GetDeviceConfiguration::Reply current;
  qn::sd::GetDeviceConfiguration::Error error;
  if (!SendReceiveSparseDeviceRequest(deviceName, request, current, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device config for %s, failed to send message", deviceName.c_str());
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to get device config for %s: %s", deviceName.c_str(), error.message().c_str());
    return false;
  }
  qn::sd::SerializeDeviceConfiguration serialize;
  serialize.set_device_name(deviceName);
  // value_3 is sent empty.
  serialize.set_value_3("");
  *serialize.mutable_settings() = current.settings();
  qn::sd::SerializeDeviceConfiguration::Reply manifest;
  // This exchange has no error message type either, so only a failed send or receive is caught.
  if (!SendReceiveSparseDeviceRequest(deviceName, serialize, manifest, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to serialize config settings for %s, failed to send message", deviceName.c_str());
    return false;
  }
  // A save that fails half-way must not cost the user the file they had: SaveFile replaces an
  // ordinary file only once the new one is written and closed without error.
  std::string reason;
  SaveFailure failure = SaveFailure::kNone;
  if (!SaveFile(path, manifest.manifest(), reason, &failure)) {
    // The failure kind only picks the message; both paths return false.
    if (failure == SaveFailure::kOpen) {
      QNLOG_ERROR("Could not open configuration manifest for writing: %s", reason.c_str());
    } else {
      QNLOG_ERROR("Writing configuration manifest data failed: %s", reason.c_str());
    }
    return false;
  }
  QNLOG_INFO("Configuration saved to %s", path.c_str());
  return true;
}
