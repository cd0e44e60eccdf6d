// The requests a sparse device answers on its own address: configuration, documents,
// control, recording, playback and statistics.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coreschema_testutil.h"
#include "sparsedevicerequests.pb.h"

namespace {

using namespace coreschema;

// The C++ names of nested Reply and Error types join with an underscore, while their full names
// use a dot under the outer message. The list fixes both spellings and the declaration order.
TEST(CoreSchemaSparseDeviceRequestsTest, DeclaresEveryMessageUnderItsFullNameInOrder) {
  using namespace qn::sd;
  ExpectDeclaredInOrder({
      Type<GetLogParameters>("qn.sd.GetLogParameters"),
      Type<GetLogParameters_Reply>("qn.sd.GetLogParameters.Reply"),
      Type<SetLogParameters>("qn.sd.SetLogParameters"),
      Type<SetLogParameters_Reply>("qn.sd.SetLogParameters.Reply"),
      Type<RefreshDevice>("qn.sd.RefreshDevice"),
      Type<RefreshDevice_Reply>("qn.sd.RefreshDevice.Reply"),
      Type<QuitDevice>("qn.sd.QuitDevice"),
      Type<QuitDevice_Reply>("qn.sd.QuitDevice.Reply"),
      Type<QuitDevice_Error>("qn.sd.QuitDevice.Error"),
      Type<QuitApplication>("qn.sd.QuitApplication"),
      Type<QuitApplication_Reply>("qn.sd.QuitApplication.Reply"),
      Type<QuitApplication_Error>("qn.sd.QuitApplication.Error"),
      Type<NotifyServerStopping>("qn.sd.NotifyServerStopping"),
      Type<NotifyServerStopping_Reply>("qn.sd.NotifyServerStopping.Reply"),
      Type<NotifyServerStopping_Error>("qn.sd.NotifyServerStopping.Error"),
      Type<GetConfigurationPropertyInfo>("qn.sd.GetConfigurationPropertyInfo"),
      Type<GetConfigurationPropertyInfo_Reply>("qn.sd.GetConfigurationPropertyInfo.Reply"),
      Type<GetConfigurationPropertyInfo_Error>("qn.sd.GetConfigurationPropertyInfo.Error"),
      Type<SetDeviceConfiguration>("qn.sd.SetDeviceConfiguration"),
      Type<SetDeviceConfiguration_Reply>("qn.sd.SetDeviceConfiguration.Reply"),
      Type<SetDeviceConfiguration_Error>("qn.sd.SetDeviceConfiguration.Error"),
      Type<ResetDeviceConfiguration>("qn.sd.ResetDeviceConfiguration"),
      Type<ResetDeviceConfiguration_Reply>("qn.sd.ResetDeviceConfiguration.Reply"),
      Type<ResetDeviceConfiguration_Error>("qn.sd.ResetDeviceConfiguration.Error"),
      Type<GetDeviceConfiguration>("qn.sd.GetDeviceConfiguration"),
      Type<GetDeviceConfiguration_Reply>("qn.sd.GetDeviceConfiguration.Reply"),
      Type<GetDeviceConfiguration_Error>("qn.sd.GetDeviceConfiguration.Error"),
      Type<DeserializeDeviceConfiguration>("qn.sd.DeserializeDeviceConfiguration"),
      Type<DeserializeDeviceConfiguration_Reply>("qn.sd.DeserializeDeviceConfiguration.Reply"),
      Type<SerializeDeviceConfiguration>("qn.sd.SerializeDeviceConfiguration"),
      Type<SerializeDeviceConfiguration_Reply>("qn.sd.SerializeDeviceConfiguration.Reply"),
      Type<DeviceConfigurationData>("qn.sd.DeviceConfigurationData"),
      Type<DeserializeMultiDeviceConfiguration>("qn.sd.DeserializeMultiDeviceConfiguration"),
      Type<DeserializeMultiDeviceConfiguration_Reply>("qn.sd.DeserializeMultiDeviceConfiguration.Reply"),
      Type<SerializeMultiDeviceConfiguration>("qn.sd.SerializeMultiDeviceConfiguration"),
      Type<SerializeMultiDeviceConfiguration_Reply>("qn.sd.SerializeMultiDeviceConfiguration.Reply"),
      Type<SetDeviceMaximumUpdateRate>("qn.sd.SetDeviceMaximumUpdateRate"),
      Type<SetDeviceMaximumUpdateRate_Reply>("qn.sd.SetDeviceMaximumUpdateRate.Reply"),
      Type<GetDeviceMaximumUpdateRate>("qn.sd.GetDeviceMaximumUpdateRate"),
      Type<GetDeviceMaximumUpdateRate_Reply>("qn.sd.GetDeviceMaximumUpdateRate.Reply"),
      Type<SparseDeviceRequestReplyPipe>("qn.sd.SparseDeviceRequestReplyPipe"),
      Type<StartRecording>("qn.sd.StartRecording"),
      Type<StartRecording_Reply>("qn.sd.StartRecording.Reply"),
      Type<StartRecording_Error>("qn.sd.StartRecording.Error"),
      Type<StopRecording>("qn.sd.StopRecording"),
      Type<StopRecording_Reply>("qn.sd.StopRecording.Reply"),
      Type<StopRecording_Error>("qn.sd.StopRecording.Error"),
      Type<StartPlayback>("qn.sd.StartPlayback"),
      Type<StartPlayback_Reply>("qn.sd.StartPlayback.Reply"),
      Type<StartPlayback_Error>("qn.sd.StartPlayback.Error"),
      Type<StopPlayback>("qn.sd.StopPlayback"),
      Type<StopPlayback_Reply>("qn.sd.StopPlayback.Reply"),
      Type<StopPlayback_Error>("qn.sd.StopPlayback.Error"),
      Type<RequestStats>("qn.sd.RequestStats"),
      Type<RequestStats_Reply>("qn.sd.RequestStats.Reply"),
      Type<RequestStats_Error>("qn.sd.RequestStats.Error"),
      Type<EnableAutomaticStatsCollection>("qn.sd.EnableAutomaticStatsCollection"),
      Type<EnableAutomaticStatsCollection_Reply>("qn.sd.EnableAutomaticStatsCollection.Reply"),
      Type<EnableAutomaticStatsCollection_Error>("qn.sd.EnableAutomaticStatsCollection.Error"),
  });
}

// Every field of the tables, in declaration order: see the CORE_ rows in coreschema_testutil.h.
TEST(CoreSchemaSparseDeviceRequestsTest, EveryFieldHasItsTypeDefaultNumberAndEncoding) {
  using namespace qn::sd;
  // Rows follow declaration order, not number: DeserializeDeviceConfiguration.Reply and
  // SerializeDeviceConfiguration both declare value_3 before settings at 2. SetDeviceConfiguration
  // declares no field 1, so bytes under that number stay unknown, as
  // ParsedInputIsWrittenBackInNumberOrder shows. Messages without fields have no row.
  ExpectFieldRows("sparsedevicerequests.proto", {
      CORE_REPEATED(GetLogParameters_Reply, parameters, std::string, 1),
      CORE_REPEATED(SetLogParameters, parameters, std::string, 1),
      CORE_FIELD(QuitDevice_Error, message, std::string, 1, ""),
      CORE_FIELD(QuitApplication_Error, message, std::string, 1, ""),
      CORE_FIELD(NotifyServerStopping_Error, message, std::string, 1, ""),
      CORE_MESSAGE(GetConfigurationPropertyInfo_Reply, property_info, ConfigurationPropertyInfo, 1),
      CORE_FIELD(GetConfigurationPropertyInfo_Error, message, std::string, 1, ""),
      CORE_REPEATED_MESSAGE(SetDeviceConfiguration, settings, qn::cfg::ConfigurationSetting, 2),
      CORE_FIELD(SetDeviceConfiguration_Error, message, std::string, 1, ""),
      CORE_REPEATED(ResetDeviceConfiguration, names, std::string, 1),
      CORE_FIELD(ResetDeviceConfiguration, remove, bool, 2, false),
      CORE_FIELD(ResetDeviceConfiguration_Error, message, std::string, 1, ""),
      CORE_REPEATED_MESSAGE(GetDeviceConfiguration_Reply, settings, qn::cfg::ConfigurationSetting, 1),
      CORE_FIELD(GetDeviceConfiguration_Error, message, std::string, 1, ""),
      CORE_FIELD(DeserializeDeviceConfiguration, manifest, std::string, 1, ""),
      CORE_FIELD(DeserializeDeviceConfiguration_Reply, device_name, std::string, 1, ""),
      CORE_FIELD(DeserializeDeviceConfiguration_Reply, value_3, std::string, 3, ""),
      CORE_REPEATED_MESSAGE(DeserializeDeviceConfiguration_Reply, settings, qn::cfg::ConfigurationSetting, 2),
      CORE_FIELD(SerializeDeviceConfiguration, device_name, std::string, 1, ""),
      CORE_FIELD(SerializeDeviceConfiguration, value_3, std::string, 3, ""),
      CORE_REPEATED_MESSAGE(SerializeDeviceConfiguration, settings, qn::cfg::ConfigurationSetting, 2),
      CORE_FIELD(SerializeDeviceConfiguration_Reply, manifest, std::string, 1, ""),
      CORE_FIELD(DeviceConfigurationData, device_name, std::string, 1, ""),
      CORE_FIELD(DeviceConfigurationData, value_2, std::string, 2, ""),
      CORE_REPEATED_MESSAGE(DeviceConfigurationData, settings, qn::cfg::ConfigurationSetting, 3),
      CORE_FIELD(DeserializeMultiDeviceConfiguration, manifest, std::string, 1, ""),
      CORE_REPEATED_MESSAGE(DeserializeMultiDeviceConfiguration_Reply, devices, DeviceConfigurationData, 1),
      CORE_REPEATED_MESSAGE(SerializeMultiDeviceConfiguration, devices, DeviceConfigurationData, 1),
      CORE_FIELD(SerializeMultiDeviceConfiguration_Reply, manifest, std::string, 1, ""),
      CORE_FIELD(SetDeviceMaximumUpdateRate, maximum_update_rate, float, 1, 0.0f),
      CORE_FIELD(GetDeviceMaximumUpdateRate_Reply, maximum_update_rate, float, 1, 0.0f),
      CORE_FIELD(SparseDeviceRequestReplyPipe, value_1, std::string, 1, ""),
      CORE_FIELD(SparseDeviceRequestReplyPipe, value_2, std::string, 2, ""),
      CORE_FIELD(StartRecording, archive_path, std::string, 1, ""),
      CORE_FIELD(StartRecording, device_name, std::string, 2, ""),
      CORE_FIELD(StartRecording_Error, message, std::string, 1, ""),
      CORE_FIELD(StopRecording, device_name, std::string, 1, ""),
      CORE_FIELD(StopRecording_Reply, stopped, bool, 1, false),
      CORE_REPEATED(StopRecording_Reply, archive_paths, std::string, 2),
      CORE_FIELD(StopRecording_Error, message, std::string, 1, ""),
      CORE_REPEATED(StartPlayback, archive_paths, std::string, 1),
      CORE_FIELD(StartPlayback, device_name, std::string, 2, ""),
      CORE_FIELD(StartPlayback_Error, message, std::string, 1, ""),
      CORE_FIELD(StopPlayback, device_name, std::string, 1, ""),
      CORE_FIELD(StopPlayback_Reply, stopped, bool, 1, false),
      CORE_FIELD(StopPlayback_Error, message, std::string, 1, ""),
      CORE_MESSAGE(RequestStats_Reply, stats, qn::st::StatsCollection, 1),
      CORE_FIELD(RequestStats_Error, message, std::string, 1, ""),
      CORE_FIELD(EnableAutomaticStatsCollection, enable, bool, 1, false),
      CORE_FIELD(EnableAutomaticStatsCollection_Error, message, std::string, 1, ""),
  });
}

// The setting "a" = true, as the device examples carry it.
void SetFlagA(qn::cfg::ConfigurationSetting* setting) {
  // The hand-written byte examples below depend on exactly this setting: the name "a" and a
  // boolean value of true inside the value message.
  setting->set_name("a");
  setting->mutable_value()->set_boolean_value(true);
}

// One row of the byte table. The message is held through MessageLite so rows of different
// generated types fit in one array, and initialised is the expected IsInitialized result. The
// pointers refer to locals declared before the array, so they outlive it.
struct ByteExample {
  const char* name;
  const google::protobuf::MessageLite* message;
  std::string golden;
  bool initialised;
};

// Byte examples written out by hand; the encoder form beside some of them says the same.
TEST(CoreSchemaSparseDeviceRequestsTest, MessagesMatchTheByteExamples) {
  // noReply sets nothing. noCatalogue has an empty property_info that lacks its required
  // common_info, so it writes an empty submessage yet is incomplete. emptyCatalogue adds an empty
  // common_info and is complete.
  qn::sd::GetConfigurationPropertyInfo_Reply noCatalogue, emptyCatalogue, noReply;
  noCatalogue.mutable_property_info();
  emptyCatalogue.mutable_property_info()->mutable_common_info();
  qn::sd::SetDeviceConfiguration set;
  SetFlagA(set.add_settings());
  qn::sd::GetDeviceConfiguration_Reply got;
  SetFlagA(got.add_settings());
  qn::sd::ResetDeviceConfiguration reset, resetFalse, resetUnset;
  // All three get the same names, so they differ only in remove: true, false or unset. remove is
  // optional, so all three are complete, and only the unset one omits field 2.
  for (auto* m : {&reset, &resetFalse, &resetUnset}) {
    m->add_names("a");
    m->add_names("bc");
  }
  reset.set_remove(true);
  resetFalse.set_remove(false);
  qn::sd::QuitDevice_Error emptyError;
  // An empty text still counts as set, so the required message is present and is written as an
  // empty field.
  emptyError.set_message("");
  // value_3 is required. serialize and serializeWithSetting set it to an empty text and are
  // complete; serializeNoSecond omits it and is not.
  qn::sd::SerializeDeviceConfiguration serialize, serializeWithSetting, serializeNoSecond;
  serialize.set_device_name("d");
  serialize.set_value_3("");
  serializeWithSetting.set_device_name("d");
  serializeWithSetting.set_value_3("");
  SetFlagA(serializeWithSetting.add_settings());
  serializeNoSecond.set_device_name("d");
  qn::sd::DeviceConfigurationData block;
  block.set_device_name("d");
  block.set_value_2("");
  SetFlagA(block.add_settings());
  qn::sd::DeserializeMultiDeviceConfiguration_Reply multi, multiNoSecond;
  // Each devices element needs device_name and value_2. multiNoSecond leaves value_2 unset, and
  // that incomplete element makes the reply incomplete.
  multi.add_devices()->set_device_name("d");
  multi.mutable_devices(0)->set_value_2("");
  multiNoSecond.add_devices()->set_device_name("d");
  qn::sd::DeserializeDeviceConfiguration emptyManifest, noManifest;
  emptyManifest.set_manifest("");
  // rate0 is still written as four bytes because it was set, even to 0.0. noRate leaves the
  // required rate absent and writes nothing.
  qn::sd::SetDeviceMaximumUpdateRate rate60, rate0, noRate;
  rate60.set_maximum_update_rate(60.0f);
  rate0.set_maximum_update_rate(0.0f);
  qn::sd::GetDeviceMaximumUpdateRate_Reply replyRate;
  replyRate.set_maximum_update_rate(60.0f);
  qn::sd::SetLogParameters logParameters;
  logParameters.add_parameters("a");
  logParameters.add_parameters("bc");
  // Both texts of the pipe are required, so halfPipe, which has only value_1, is incomplete.
  qn::sd::SparseDeviceRequestReplyPipe pipe, halfPipe;
  pipe.set_value_1("");
  pipe.set_value_2("");
  halfPipe.set_value_1("");
  // archive_paths is repeated and may be empty, but device_name is required. So playbackNoPaths is
  // complete and playbackNoName is not.
  qn::sd::StartPlayback playback, playbackNoName, playbackNoPaths;
  playback.add_archive_paths("a");
  playback.add_archive_paths("b");
  playback.set_device_name("c");
  playbackNoName.add_archive_paths("a");
  playbackNoPaths.set_device_name("c");
  qn::sd::StartRecording recordingNoName;
  recordingNoName.set_archive_path("a");
  // stopped is required even when false, so stoppedUnset, which has only a path, is incomplete.
  // stoppedTrue writes the flag before the path because of their numbers.
  qn::sd::StopRecording_Reply stoppedFalse, stoppedTrue, stoppedUnset;
  stoppedFalse.set_stopped(false);
  stoppedTrue.set_stopped(true);
  stoppedTrue.add_archive_paths("a");
  stoppedUnset.add_archive_paths("a");
  qn::sd::EnableAutomaticStatsCollection enableFalse, enableUnset;
  enableFalse.set_enable(false);
  qn::sd::StopPlayback_Reply playbackStopped;
  playbackStopped.set_stopped(false);
  // An empty StatsCollection satisfies the required stats, so emptyStats is complete and noStats
  // is not.
  qn::sd::RequestStats_Reply emptyStats, noStats;
  emptyStats.mutable_stats();

  const ByteExample cases[] = {
      {"catalogue reply without catalogue", &noReply, "", false},
      {"catalogue without type catalogue", &noCatalogue,
       Bytes({0x0a, 0x00}), false},
      {"empty catalogue", &emptyCatalogue,
       Bytes({0x0a, 0x02, 0x0a, 0x00}), true},
      {"set configuration", &set,
       Bytes({0x12, 0x07, 0x0a, 0x01, 0x61, 0x4a, 0x02, 0x20, 0x01}), true},
      {"device configuration reply", &got,
       Bytes({0x0a, 0x07, 0x0a, 0x01, 0x61, 0x4a, 0x02, 0x20, 0x01}), true},
      {"reset with remove", &reset,
       Bytes({0x0a, 0x01, 0x61, 0x0a, 0x02, 0x62, 0x63, 0x10, 0x01}), true},
      {"reset with remove false", &resetFalse,
       Bytes({0x0a, 0x01, 0x61, 0x0a, 0x02, 0x62, 0x63, 0x10, 0x00}), true},
      {"reset with remove unset", &resetUnset,
       Bytes({0x0a, 0x01, 0x61, 0x0a, 0x02, 0x62, 0x63}), true},
      {"error with empty text", &emptyError,
       Bytes({0x0a, 0x00}), true},
      {"serialize without settings", &serialize,
       Bytes({0x0a, 0x01, 0x64, 0x1a, 0x00}), true},
      {"serialize with a setting", &serializeWithSetting,
       Bytes({0x0a, 0x01, 0x64, 0x12, 0x07, 0x0a, 0x01, 0x61, 0x4a, 0x02, 0x20, 0x01, 0x1a, 0x00}), true},
      {"serialize without second text", &serializeNoSecond,
       Bytes({0x0a, 0x01, 0x64}), false},
      {"configuration block", &block,
       Bytes({0x0a, 0x01, 0x64, 0x12, 0x00, 0x1a, 0x07, 0x0a, 0x01, 0x61, 0x4a, 0x02, 0x20, 0x01}), true},
      {"multi-device reply", &multi,
       Bytes({0x0a, 0x05, 0x0a, 0x01, 0x64, 0x12, 0x00}), true},
      {"multi-device reply with incomplete block", &multiNoSecond,
       Bytes({0x0a, 0x03, 0x0a, 0x01, 0x64}), false},
      {"empty manifest", &emptyManifest, Bytes({0x0a, 0x00}),
       true},
      {"no manifest", &noManifest, "", false},
      {"rate 60", &rate60,
       Bytes({0x0d, 0x00, 0x00, 0x70, 0x42}), true},
      {"rate 0", &rate0, Bytes({0x0d, 0x00, 0x00, 0x00, 0x00}),
       true},
      {"no rate", &noRate, "", false},
      {"rate reply", &replyRate,
       WireEncoder().Float(1, 60.0f).Bytes(), true},
      {"log parameters", &logParameters,
       Bytes({0x0a, 0x01, 0x61, 0x0a, 0x02, 0x62, 0x63}), true},
      {"pipe with empty texts", &pipe,
       Bytes({0x0a, 0x00, 0x12, 0x00}), true},
      {"pipe with one text", &halfPipe, Bytes({0x0a, 0x00}),
       false},
      {"start playback", &playback,
       Bytes({0x0a, 0x01, 0x61, 0x0a, 0x01, 0x62, 0x12, 0x01, 0x63}), true},
      {"start playback without device", &playbackNoName,
       Bytes({0x0a, 0x01, 0x61}), false},
      {"start playback without archives", &playbackNoPaths,
       Bytes({0x12, 0x01, 0x63}), true},
      {"start recording without device", &recordingNoName,
       Bytes({0x0a, 0x01, 0x61}), false},
      {"stop recording reply false", &stoppedFalse,
       Bytes({0x08, 0x00}), true},
      {"stop recording reply true", &stoppedTrue,
       Bytes({0x08, 0x01, 0x12, 0x01, 0x61}), true},
      {"stop recording reply without flag", &stoppedUnset,
       Bytes({0x12, 0x01, 0x61}), false},
      {"enable false", &enableFalse, Bytes({0x08, 0x00}), true},
      {"enable unset", &enableUnset, "", false},
      {"stop playback reply false", &playbackStopped,
       Bytes({0x08, 0x00}), true},
      {"empty statistics", &emptyStats, Bytes({0x0a, 0x00}),
       true},
      {"no statistics", &noStats, "", false},
  };
  // EXPECT_WIRE is applied to the incomplete rows too, so bytes and completeness are checked
  // independently of each other.
  for (const ByteExample& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_WIRE(*c.message, c.golden);
    EXPECT_EQ(c.message->IsInitialized(), c.initialised);
  }
  // The same set-configuration bytes built with the encoder: the setting's name at 1 and its value
  // at 9, holding the boolean at 4. The result must equal the hand-written row.
  EXPECT_WIRE(set, WireEncoder()
                       .Message(2, WireEncoder().String(1, "a").Message(9, WireEncoder().Varint(4, 1)))
                       .Bytes());
}

// reparse maps input bytes to output bytes, so one table can hold cases for different message
// types; each case names its own Reparse<M>.
struct ParseExample {
  const char* name;
  std::function<std::string(const std::string&)> reparse;
  std::string input;
  std::string output;
};

// Parses without requiring completeness and then serializes again. The output therefore shows how
// M reads the bytes: declared fields in number order, with fields it did not read following after
// them.
template <class M>
std::string Reparse(const std::string& bytes) {
  return Wire(ParsePartial<M>(bytes));
}

TEST(CoreSchemaSparseDeviceRequestsTest, ParsedInputIsWrittenBackInNumberOrder) {
  // A bool read from varint 2 is true and is written back as 1. A field under the wrong wire type
  // (remove as length-delimited, or the float rate as a varint or as 64 bits) is kept as unknown
  // rather than read. Undeclared numbers are kept the same way, such as field 1 of
  // SetDeviceConfiguration or anything sent to RefreshDevice.
  const ParseExample cases[] = {
      {"remove 2 reads true", Reparse<qn::sd::ResetDeviceConfiguration>, Bytes({0x10, 0x02}), Bytes({0x10, 0x01})},
      {"enable 2 reads true", Reparse<qn::sd::EnableAutomaticStatsCollection>, Bytes({0x08, 0x02}),
       Bytes({0x08, 0x01})},
      {"reply fields in any order", Reparse<qn::sd::DeserializeDeviceConfiguration_Reply>,
       Bytes({0x1a, 0x00, 0x0a, 0x01, 0x64}), Bytes({0x0a, 0x01, 0x64, 0x1a, 0x00})},
      {"field 1 of set configuration is no setting", Reparse<qn::sd::SetDeviceConfiguration>,
       Bytes({0x0a, 0x01, 0x78, 0x12, 0x07, 0x0a, 0x01, 0x61, 0x4a, 0x02, 0x20, 0x01}),
       Bytes({0x12, 0x07, 0x0a, 0x01, 0x61, 0x4a, 0x02, 0x20, 0x01, 0x0a, 0x01, 0x78})},
      {"remove length-delimited is unknown", Reparse<qn::sd::ResetDeviceConfiguration>,
       Bytes({0x12, 0x01, 0x01, 0x0a, 0x01, 0x61}), Bytes({0x0a, 0x01, 0x61, 0x12, 0x01, 0x01})},
      {"rate as a varint is unknown", Reparse<qn::sd::SetDeviceMaximumUpdateRate>, Bytes({0x08, 0x3c}),
       Bytes({0x08, 0x3c})},
      {"rate as 64 bits is unknown", Reparse<qn::sd::GetDeviceMaximumUpdateRate_Reply>,
       WireEncoder().Double(1, 60.0).Bytes(), WireEncoder().Double(1, 60.0).Bytes()},
      {"empty request keeps what it does not declare", Reparse<qn::sd::RefreshDevice>,
       WireEncoder().Varint(1, 1).String(7, "x").Bytes(), WireEncoder().Varint(1, 1).String(7, "x").Bytes()},
  };
  for (const ParseExample& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexBytes(c.reparse(c.input)), HexBytes(c.output));
  }
  // The mismatched remove leaves has_remove false. A rate under the wrong wire type leaves the
  // required rate unset, so both rate messages are incomplete. The reordered reply is complete
  // because fields 1 and 3 are both present.
  EXPECT_FALSE(ParsePartial<qn::sd::ResetDeviceConfiguration>(Bytes({0x12, 0x01, 0x01})).has_remove());
  EXPECT_FALSE(ParsePartial<qn::sd::SetDeviceMaximumUpdateRate>(Bytes({0x08, 0x3c})).IsInitialized());
  EXPECT_FALSE(ParsePartial<qn::sd::GetDeviceMaximumUpdateRate_Reply>(WireEncoder().Double(1, 60.0).Bytes()).IsInitialized());
  EXPECT_TRUE(ParsePartial<qn::sd::DeserializeDeviceConfiguration_Reply>(Bytes({0x1a, 0x00, 0x0a, 0x01, 0x64})).IsInitialized());

  // The single-device request's bytes are no configuration block: its second text, field 3,
  // reads as an empty setting there.
  const std::string single = Bytes({0x0a, 0x01, 0x64, 0x1a, 0x00});
  // In DeviceConfigurationData, field 3 is settings, so the empty text parses as one empty
  // setting. value_2 (field 2) stays missing, which leaves the block incomplete.
  const auto block = ParsePartial<qn::sd::DeviceConfigurationData>(single);
  EXPECT_EQ(block.settings_size(), 1);
  EXPECT_FALSE(block.has_value_2());
  EXPECT_FALSE(block.IsInitialized());
}

// The messages without fields write nothing, read nothing into an initialised message.
TEST(CoreSchemaSparseDeviceRequestsTest, MessagesWithoutFieldsAreAlwaysComplete) {
  using namespace qn::sd;
  // Default instances serve as prototypes for the messages that declare no field.
  const std::vector<const google::protobuf::MessageLite*> empty = {
      &GetLogParameters::default_instance(),          &SetLogParameters_Reply::default_instance(),
      &RefreshDevice::default_instance(),             &RefreshDevice_Reply::default_instance(),
      &QuitDevice::default_instance(),                &QuitDevice_Reply::default_instance(),
      &QuitApplication::default_instance(),           &QuitApplication_Reply::default_instance(),
      &NotifyServerStopping::default_instance(),      &NotifyServerStopping_Reply::default_instance(),
      &GetConfigurationPropertyInfo::default_instance(), &SetDeviceConfiguration_Reply::default_instance(),
      &ResetDeviceConfiguration_Reply::default_instance(), &GetDeviceConfiguration::default_instance(),
      &SetDeviceMaximumUpdateRate_Reply::default_instance(), &GetDeviceMaximumUpdateRate::default_instance(),
      &StartRecording_Reply::default_instance(),      &StartPlayback_Reply::default_instance(),
      &RequestStats::default_instance(),              &EnableAutomaticStatsCollection_Reply::default_instance(),
  };
  for (const google::protobuf::MessageLite* prototype : empty) {
    SCOPED_TRACE(prototype->GetTypeName());
    // New() creates a fresh object of the prototype's concrete type, owned by the unique_ptr, so
    // the shared default instances are never parsed into.
    std::unique_ptr<google::protobuf::MessageLite> message(prototype->New());
    // With no required field, empty input parses, and the result is complete and writes nothing.
    EXPECT_TRUE(message->ParseFromString(""));
    EXPECT_TRUE(message->IsInitialized());
    EXPECT_WIRE(*message, "");
  }
}

// Every Error carries one required text, field 1.
TEST(CoreSchemaSparseDeviceRequestsTest, EveryErrorNeedsItsText) {
  using namespace qn::sd;
  // Each Error type declares only the required message text at field 1.
  const std::vector<const google::protobuf::MessageLite*> errors = {
      &QuitDevice_Error::default_instance(),
      &QuitApplication_Error::default_instance(),
      &NotifyServerStopping_Error::default_instance(),
      &GetConfigurationPropertyInfo_Error::default_instance(),
      &SetDeviceConfiguration_Error::default_instance(),
      &ResetDeviceConfiguration_Error::default_instance(),
      &GetDeviceConfiguration_Error::default_instance(),
      &StartRecording_Error::default_instance(),
      &StopRecording_Error::default_instance(),
      &StartPlayback_Error::default_instance(),
      &StopPlayback_Error::default_instance(),
      &RequestStats_Error::default_instance(),
      &EnableAutomaticStatsCollection_Error::default_instance(),
  };
  // One encoded text serves every Error type because each has the same single field.
  const std::string text = WireEncoder().String(1, "device busy").Bytes();
  for (const google::protobuf::MessageLite* prototype : errors) {
    SCOPED_TRACE(prototype->GetTypeName());
    std::unique_ptr<google::protobuf::MessageLite> message(prototype->New());
    // A fresh error is incomplete and empty input fails to parse. The text lets it parse, and it
    // writes the same bytes back.
    EXPECT_FALSE(message->IsInitialized());
    EXPECT_FALSE(message->ParseFromString(""));
    EXPECT_TRUE(message->ParseFromString(text));
    EXPECT_WIRE(*message, text);
  }
}

TEST(CoreSchemaSparseDeviceRequestsTest, RequiredFieldsOfTheConfigurationRequests) {
  // setting is complete. incompleteSetting has only the name, and the checks below show that any
  // holder of it is incomplete, so the value at 9 is required within a setting.
  const std::string setting = WireEncoder().String(1, "a").Message(9, WireEncoder().Varint(4, 1)).Bytes();
  const std::string incompleteSetting = WireEncoder().String(1, "a").Bytes();
  {
    SCOPED_TRACE("GetConfigurationPropertyInfo.Reply");
    // The reply needs property_info, which in turn needs common_info, so the row nests an empty
    // catalogue inside an empty property_info. Adding a property whose CommonProperty has a name
    // but no type makes the whole reply incomplete.
    ExpectRequiredFields<qn::sd::GetConfigurationPropertyInfo_Reply>(
        {{1, true, WireEncoder().Message(1, WireEncoder().Message(1, WireEncoder())).Bytes()}});
    EXPECT_FALSE(ParsePartial<qn::sd::GetConfigurationPropertyInfo_Reply>(
                     WireEncoder()
                         .Message(1, WireEncoder().Message(1, WireEncoder()).Message(2, WireEncoder().Message(1, WireEncoder().String(1, "p"))))
                         .Bytes())
                     .IsInitialized());
  }
  {
    SCOPED_TRACE("SetDeviceConfiguration");
    // settings is the only declared field and is repeated, so its row is not required. An
    // incomplete setting in the list still makes the request incomplete.
    ExpectRequiredFields<qn::sd::SetDeviceConfiguration>({{2, false, WireEncoder().String(2, setting).Bytes()}});
    EXPECT_FALSE(ParsePartial<qn::sd::SetDeviceConfiguration>(WireEncoder().String(2, incompleteSetting).Bytes())
                     .IsInitialized());
  }
  {
    SCOPED_TRACE("GetDeviceConfiguration.Reply");
    ExpectRequiredFields<qn::sd::GetDeviceConfiguration_Reply>({{1, false, WireEncoder().String(1, setting).Bytes()}});
    EXPECT_FALSE(ParsePartial<qn::sd::GetDeviceConfiguration_Reply>(WireEncoder().String(1, incompleteSetting).Bytes())
                     .IsInitialized());
  }
  {
    SCOPED_TRACE("ResetDeviceConfiguration");
    // Neither field is required: names is repeated and remove is an optional bool.
    ExpectRequiredFields<qn::sd::ResetDeviceConfiguration>(
        {{1, false, WireEncoder().String(1, "a").Bytes()}, {2, false, WireEncoder().Varint(2, 1).Bytes()}});
  }
  {
    SCOPED_TRACE("DeserializeDeviceConfiguration");
    ExpectRequiredFields<qn::sd::DeserializeDeviceConfiguration>({{1, true, WireEncoder().String(1, "{}").Bytes()}});
  }
  {
    SCOPED_TRACE("DeserializeDeviceConfiguration.Reply");
    // Fields 1 and 3 are required and settings at 2 is not. The single-device request has the same
    // layout, and an incomplete setting in it also makes it incomplete.
    ExpectRequiredFields<qn::sd::DeserializeDeviceConfiguration_Reply>(
        {{1, true, WireEncoder().String(1, "d").Bytes()},
         {2, false, WireEncoder().String(2, setting).Bytes()},
         {3, true, WireEncoder().String(3, "").Bytes()}});
  }
  {
    SCOPED_TRACE("SerializeDeviceConfiguration");
    ExpectRequiredFields<qn::sd::SerializeDeviceConfiguration>({{1, true, WireEncoder().String(1, "d").Bytes()},
                                                                {2, false, WireEncoder().String(2, setting).Bytes()},
                                                                {3, true, WireEncoder().String(3, "").Bytes()}});
    EXPECT_FALSE(ParsePartial<qn::sd::SerializeDeviceConfiguration>(
                     WireEncoder().String(1, "d").String(2, incompleteSetting).String(3, "").Bytes())
                     .IsInitialized());
  }
  {
    SCOPED_TRACE("SerializeDeviceConfiguration.Reply");
    ExpectRequiredFields<qn::sd::SerializeDeviceConfiguration_Reply>({{1, true, WireEncoder().String(1, "{}").Bytes()}});
  }
  {
    SCOPED_TRACE("DeviceConfigurationData");
    ExpectRequiredFields<qn::sd::DeviceConfigurationData>({{1, true, WireEncoder().String(1, "d").Bytes()},
                                                           {2, true, WireEncoder().String(2, "").Bytes()},
                                                           {3, false, WireEncoder().String(3, setting).Bytes()}});
  }
  // A complete DeviceConfigurationData: the name and an empty value_2, with no settings.
  const std::string block = WireEncoder().String(1, "d").String(2, "").Bytes();
  {
    SCOPED_TRACE("multi-device manifests");
    // The manifest texts of the multi-device requests and replies are required, while the devices
    // lists are not.
    ExpectRequiredFields<qn::sd::DeserializeMultiDeviceConfiguration>({{1, true, WireEncoder().String(1, "{}").Bytes()}});
    ExpectRequiredFields<qn::sd::DeserializeMultiDeviceConfiguration_Reply>(
        {{1, false, WireEncoder().String(1, block).Bytes()}});
    ExpectRequiredFields<qn::sd::SerializeMultiDeviceConfiguration>({{1, false, WireEncoder().String(1, block).Bytes()}});
    ExpectRequiredFields<qn::sd::SerializeMultiDeviceConfiguration_Reply>(
        {{1, true, WireEncoder().String(1, "{}").Bytes()}});
  }
}

TEST(CoreSchemaSparseDeviceRequestsTest, RequiredFieldsOfControlRecordingAndStatistics) {
  // A complete CounterData with all seven fields, nested below as the reply's stats.
  const std::string counter = WireEncoder()
                                  .String(1, "c")
                                  .Varint(2, 1)
                                  .Varint(3, 2)
                                  .Varint(4, 3)
                                  .Varint(5, 4)
                                  .Varint(6, 5)
                                  .Varint(7, 6)
                                  .Bytes();
  {
    SCOPED_TRACE("StartRecording");
    ExpectRequiredFields<qn::sd::StartRecording>(
        {{1, true, WireEncoder().String(1, "/tmp/a").Bytes()}, {2, true, WireEncoder().String(2, "rec").Bytes()}});
  }
  {
    SCOPED_TRACE("StopRecording");
    ExpectRequiredFields<qn::sd::StopRecording>({{1, true, WireEncoder().String(1, "rec").Bytes()}});
  }
  {
    SCOPED_TRACE("StopRecording.Reply");
    // stopped is required. archive_paths is repeated and may hold several texts, here a and b.
    ExpectRequiredFields<qn::sd::StopRecording_Reply>(
        {{1, true, WireEncoder().Varint(1, 1).Bytes()}, {2, false, WireEncoder().String(2, "a").String(2, "b").Bytes()}});
  }
  {
    SCOPED_TRACE("StartPlayback");
    ExpectRequiredFields<qn::sd::StartPlayback>(
        {{1, false, WireEncoder().String(1, "a").Bytes()}, {2, true, WireEncoder().String(2, "play").Bytes()}});
  }
  {
    SCOPED_TRACE("StopPlayback");
    ExpectRequiredFields<qn::sd::StopPlayback>({{1, true, WireEncoder().String(1, "play").Bytes()}});
    // A stopped of 0 is false but still present, which satisfies the requirement.
    ExpectRequiredFields<qn::sd::StopPlayback_Reply>({{1, true, WireEncoder().Varint(1, 0).Bytes()}});
  }
  {
    SCOPED_TRACE("RequestStats.Reply");
    ExpectRequiredFields<qn::sd::RequestStats_Reply>(
        {{1, true, WireEncoder().Message(1, WireEncoder().String(1, counter)).Bytes()}});
    // A timer with only its name lacks its other required fields, so the stats and the reply
    // holding them are incomplete.
    EXPECT_FALSE(ParsePartial<qn::sd::RequestStats_Reply>(
                     WireEncoder().Message(1, WireEncoder().Message(2, WireEncoder().String(1, "t"))).Bytes())
                     .IsInitialized());
    // A fresh reply reads an empty default collection through stats() without setting the field.
    EXPECT_EQ(qn::sd::RequestStats_Reply().stats().counters_size(), 0);
  }
  {
    SCOPED_TRACE("EnableAutomaticStatsCollection");
    ExpectRequiredFields<qn::sd::EnableAutomaticStatsCollection>({{1, true, WireEncoder().Varint(1, 1).Bytes()}});
  }
  {
    SCOPED_TRACE("update rates and pipe");
    // The update rates are required floats, written as fixed 32-bit fields. The parameters list of
    // GetLogParameters.Reply is repeated and not required.
    ExpectRequiredFields<qn::sd::SetDeviceMaximumUpdateRate>({{1, true, WireEncoder().Float(1, 30).Bytes()}});
    ExpectRequiredFields<qn::sd::GetDeviceMaximumUpdateRate_Reply>({{1, true, WireEncoder().Float(1, 30).Bytes()}});
    ExpectRequiredFields<qn::sd::SparseDeviceRequestReplyPipe>(
        {{1, true, WireEncoder().String(1, "a").Bytes()}, {2, true, WireEncoder().String(2, "b").Bytes()}});
    ExpectRequiredFields<qn::sd::GetLogParameters_Reply>({{1, false, WireEncoder().String(1, "a").String(1, "b").Bytes()}});
  }
}

TEST(CoreSchemaSparseDeviceRequestsTest, MergeAppendsListsAndTakesOnlySetFields) {
  qn::sd::ResetDeviceConfiguration target;
  target.add_names("a");
  target.set_remove(true);
  qn::sd::ResetDeviceConfiguration source;
  source.add_names("b");
  // MergeFrom appends repeated fields and copies a singular field only when the source has it set.
  // Here remove stays true because source never set it.
  target.MergeFrom(source);
  EXPECT_WIRE(target, WireEncoder().String(1, "a").String(1, "b").Varint(2, 1).Bytes());
  source.set_remove(false);
  // Once source sets remove, even to false, the merge overwrites the target's true.
  target.MergeFrom(source);
  EXPECT_FALSE(target.remove());

  qn::sd::StopRecording_Reply stopTarget;
  stopTarget.set_stopped(true);
  stopTarget.add_archive_paths("x");
  qn::sd::StopRecording_Reply stopSource;
  stopSource.add_archive_paths("y");
  // stopped stays true because stopSource never set it, and the archive paths become x then y.
  stopTarget.MergeFrom(stopSource);
  EXPECT_WIRE(stopTarget, WireEncoder().Varint(1, 1).String(2, "x").String(2, "y").Bytes());

  qn::sd::SerializeDeviceConfiguration serializeTarget;
  serializeTarget.set_device_name("d");
  SetFlagA(serializeTarget.add_settings());
  qn::sd::SerializeDeviceConfiguration serializeSource;
  serializeSource.set_value_3("second");
  serializeSource.add_settings()->set_name("b");
  // device_name is kept because the source leaves it unset. value_3 comes from the source, and the
  // source's setting b is appended after the target's a.
  serializeTarget.MergeFrom(serializeSource);
  EXPECT_EQ(serializeTarget.device_name(), "d");
  EXPECT_EQ(serializeTarget.value_3(), "second");
  ASSERT_EQ(serializeTarget.settings_size(), 2);
  EXPECT_EQ(serializeTarget.settings(1).name(), "b");
}

}  // namespace
