// The road of a setting: a device parses its definition document and publishes its catalogue;
// the front end reads the catalogue off the wire, registers its enumerations, converts what a
// user typed to a typed value and sends it as a setting; the device reads the setting back,
// checks it against the property's type, and writes and reads it as JSON.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configurationsettings.pb.h"
#include "definitiondocuments.h"
#include "jsonutils.h"
#include "logcapture.h"
#include "propertydefinitions.h"
#include "propertyutils.h"
#include "variantutils.h"

namespace {

using qn::cfg::Variant;

// What the device side holds after parsing its document.
struct Device {
  PropertyTypeRegistry registry;
  std::map<std::string, qn::cfg::CommonProperty> properties;
  std::string catalogueBytes;    // the qn.cfg.CommonPropertyInfo it publishes
  std::string propertiesBytes;   // its properties, one qn.cfg.ConfigurationProperty each
  std::vector<std::string> propertyBytes;
};

void LoadDevice(Device& device) {
  Json::Value root;
  ASSERT_TRUE(GetJsonRootOfFile(PELLIX_DEVICE_DEFINITION, root));
  LogCapture log;
  std::vector<qn::cfg::CommonProperty> parsed;
  ASSERT_TRUE(ParseDefinitionDocument(root, device.registry, &parsed)) << log.ProblemText();
  ASSERT_TRUE(log.Problems().empty()) << log.ProblemText();
  for (const qn::cfg::CommonProperty& property : parsed) {
    device.properties[property.name()] = property;
    qn::cfg::ConfigurationProperty published;
    *published.mutable_property() = property;
    ASSERT_TRUE(published.IsInitialized()) << property.name();
    device.propertyBytes.push_back(published.SerializeAsString());
  }
  qn::cfg::CommonPropertyInfo catalogue;
  device.registry.ExportTo(catalogue);
  ASSERT_TRUE(catalogue.IsInitialized());
  device.catalogueBytes = catalogue.SerializeAsString();
}

struct SettingCase {
  const char* property;
  const char* text;         // as typed after --set-device-config
  const char* display;      // the value the front end prints
  const char* deviceValue;  // the value once the device has coerced it to the property's type
  bool rereads;             // the printed text typed again gives the same value (texts inside
                            // lists and maps print without the quotes JSON needs)
};

TEST(EndToEndTest, CommandLineTextToDeviceSettingAndBack) {
  Device device;
  ASSERT_NO_FATAL_FAILURE(LoadDevice(device));
  ASSERT_EQ(24u, device.properties.size());

  // The front end: the catalogue from the wire, enumerations only.
  qn::cfg::CommonPropertyInfo catalogue;
  ASSERT_TRUE(catalogue.ParseFromString(device.catalogueBytes));
  PropertyTypeRegistry frontEnd;
  for (const qn::cfg::Enumeration& enumeration : catalogue.enumerations()) {
    frontEnd.Adopt(enumeration.name(), std::make_unique<qn::cfg::Enumeration>(enumeration));
  }
  std::map<std::string, std::string> typeOf;
  for (const std::string& bytes : device.propertyBytes) {
    qn::cfg::ConfigurationProperty published;
    ASSERT_TRUE(published.ParseFromString(bytes));
    typeOf[published.property().name()] = published.property().type();
  }

  const SettingCase cases[] = {
      {"exposure", "-3", "-3", "-3", true},
      {"gamma", "1.8", "1.8", "1.8", true},
      {"serialName", "front camera", "front camera", "front camera", true},
      {"enabled", "yes", "true", "true", true},
      {"frameSizes", "[1920, 1080]", "[1920, 1080]", "[1920, 1080]", true},
      {"weights", "[0.5, 1]", "[0.5, 1]", "[0.5, 1]", true},
      {"tags", R"(["a", "b c"])", "[a, b c]", "[a, b c]", false},
      {"flags", "[true, false]", "[true, false]", "[true, false]", true},
      {"extra", R"({"mode": "fast", "gain": 3})", R"({"gain": 3, "mode": "fast"})", R"({"gain": 3, "mode": "fast"})",
       false},
      {"regions", R"([{"x": 1}, {}])", R"([{"x": 1}, {}])", R"([{"x": 1}, {}])", false},
      {"center", "[1.5, 2]", "[1.5, 2]", "[1.5, 2]", true},
      // A vector typed as whole numbers stays integers on the front end; the device makes them floats.
      {"origin", "[1, 2, 3]", "[1, 2, 3]", "[1, 2, 3]", true},
      {"up", "[0, 0, -1]", "[0, 0, -1]", "[0, 0, -1]", true},
      {"plane", "[0, 1, 0, 2.5]", "[0, 1, 0, 2.5]", "[0, 1, 0, 2.5]", true},
      {"rotation", "[1, 0, 0, 0]", "[1, 0, 0, 0]", "[1, 0, 0, 0]", true},
      {"tint", "[1, 0.5, 0]", "[1, 0.5, 0]", "[1, 0.5, 0]", true},
      // An empty list is the type's default once the device has it.
      {"background", "[]", "[]", "[0, 0, 0, 1]", true},
      {"shutterKey", "65", "65", "65", true},
      {"zoomAxis", "0.75", "0.75", "0.75", true},
      {"note", "{not json", "{not json", "{not json", true},
      {"speed", "FAST", "Fast", "Fast", true},
      // Simple types are not registered on the front end: the text is read as JSON.
      {"brightness", "75", "75", "75", true},
      {"gain", "2", "2", "2", true},
      {"channelGain", "[1, 1, 0.5]", "[1, 1, 0.5]", "[1, 1, 0.5]", true},
  };
  ASSERT_EQ(device.properties.size(), std::size(cases));

  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.property);
    LogCapture log;
    ASSERT_EQ(1u, typeOf.count(c.property));
    const std::string& type = typeOf[c.property];

    // Front end: text to value, and the value printed.
    Variant value;
    ASSERT_TRUE(ConvertStringToVariant(type, c.text, frontEnd, value)) << log.ProblemText();
    EXPECT_EQ(c.display, ConvertVariantToString(value, false));
    if (c.rereads) {
      Variant reread;
      ASSERT_TRUE(ConvertStringToVariant(type, ConvertVariantToString(value, false), frontEnd, reread));
      EXPECT_EQ(BytesOf(value), BytesOf(reread));
    }

    // The wire: a complete setting, byte for byte.
    qn::cfg::ConfigurationSetting setting;
    setting.set_name(c.property);
    *setting.mutable_value() = value;
    ASSERT_TRUE(setting.IsInitialized());
    qn::cfg::ConfigurationSetting received;
    ASSERT_TRUE(received.ParseFromString(setting.SerializeAsString()));
    EXPECT_EQ(c.property, received.name());
    EXPECT_EQ(BytesOf(value), BytesOf(received.value()));

    // The device: the value coerced to the property's own type.
    Variant applied = received.value();
    ASSERT_TRUE(CoerceVariantToType(applied, device.properties[c.property].type(), device.registry))
        << log.ProblemText();
    EXPECT_EQ(c.deviceValue, ConvertVariantToString(applied, false));

    // JSON, as a configuration file holds it: written, read and coerced back to the same value.
    Json::Value json;
    ASSERT_TRUE(ConvertVariantToJson(applied, json));
    Variant fromJson;
    ASSERT_TRUE(ConvertJsonToVariant(c.property, JsonOf(json.toStyledString()), fromJson));
    ASSERT_TRUE(CoerceVariantToType(fromJson, device.properties[c.property].type(), device.registry));
    EXPECT_EQ(BytesOf(applied), BytesOf(fromJson));
    EXPECT_TRUE(log.Problems().empty()) << log.ProblemText();
  }
}

TEST(EndToEndTest, DeviceCatalogueHoldsCompletedProperties) {
  Device device;
  ASSERT_NO_FATAL_FAILURE(LoadDevice(device));
  const auto& properties = device.properties;
  EXPECT_EQ("0", ConvertVariantToString(properties.at("exposure").default_value(), false));
  EXPECT_EQ("Image", properties.at("exposure").category());
  EXPECT_EQ("Slow", properties.at("speed").default_value().string_value());
  EXPECT_EQ("50", ConvertVariantToString(properties.at("brightness").default_value(), false));
  EXPECT_EQ("[1, 0, 0, 0]", ConvertVariantToString(properties.at("rotation").default_value(), false));
  EXPECT_EQ("[0, 0, 0, 1]", ConvertVariantToString(properties.at("background").default_value(), false));
  EXPECT_FALSE(properties.at("shutterKey").has_default_value());
  EXPECT_FALSE(properties.at("channelGain").has_default_value());
  EXPECT_EQ("serialName", properties.at("serialName").label());  // a lower-case first letter stays
  EXPECT_FALSE(properties.at("note").user_visible());
  EXPECT_EQ("gainSimpleType", properties.at("gain").type());
  EXPECT_EQ(Variant::kFloatValue, properties.at("gain").default_value().value_case());
  EXPECT_EQ(Variant::kFloatListValue, properties.at("up").default_value().value_case());

  qn::cfg::CommonPropertyInfo catalogue;
  ASSERT_TRUE(catalogue.ParseFromString(device.catalogueBytes));
  EXPECT_EQ(1, catalogue.constants_size());
  EXPECT_EQ(1, catalogue.enumerations_size());
  EXPECT_EQ(2, catalogue.simple_types_size());  // percent and the synthetic gainSimpleType
  EXPECT_EQ(1, catalogue.array_types_size());
  EXPECT_EQ(2, catalogue.categories_size());
  EXPECT_FALSE(catalogue.enumerations(0).enumerants(2).user_visible());
}

}  // namespace
