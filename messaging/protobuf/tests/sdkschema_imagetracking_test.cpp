/*
 * Pins the wire format and proto2 rules of the image-tracking schema. Builder functions produce
 * fully populated messages, and matching WireEncoder functions spell out the bytes the same
 * message must serialize to, field number by field number, so each pair must be edited together.
 * The tests reuse those builders to check full type names, exact encodings, which fields are
 * required, declared defaults after clearing, and what parsing does with enum values outside their
 * range. Shared assertions come from the schematest helpers and handle values from sdkvalues.
 */
#include <gtest/gtest.h>

#include "imagetracking.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

// Protobuf exposes a nested Reply both as a member alias and as an Outer_Reply class; this
// compile-time check fails the build if the two ever stop naming the same type.
static_assert(std::is_same_v<QNImageTrackerAddTargetFromArray::Reply, QNImageTrackerAddTargetFromArray_Reply>);

// Builds a target result holding only the status, so its encoding is a single field-1 varint,
// which several tests below rely on.
QNImageTrackerTargetResult Result(QNImageTrackerTargetStatus status) {
  QNImageTrackerTargetResult result;
  result.set_status(status);
  return result;
}

// Sets all four target-settings fields; TargetSettingsBytes is its byte-for-byte counterpart and
// is embedded as field 2 or 3 of larger requests, so a change here must be mirrored there.
QNImageTrackerTargetSettings FullTargetSettings() {
  QNImageTrackerTargetSettings settings;
  settings.set_name("poster");
  settings.set_value_2(0.5f);
  settings.set_value_3(true);
  settings.set_value_4(false);
  return settings;
}

// Fields appear in ascending number order because protobuf serializes known fields that way; the
// bools go out as varints 1 and 0, and value_4 set to false is still written because presence, not
// value, decides what a proto2 field emits.
WireEncoder TargetSettingsBytes() {
  return WireEncoder().String(1, "poster").Float(2, 0.5f).Varint(3, 1).Varint(4, 0);
}

// Fills every field of the add-from-array request; the tests below clear or alter one field at a
// time from this baseline.
QNImageTrackerAddTargetFromArray FullAddFromArray() {
  QNImageTrackerAddTargetFromArray request;
  *request.mutable_tracker_handle() = Handle(1);
  *request.mutable_target_settings() = FullTargetSettings();
  request.set_width(640);
  request.set_height(480);
  request.set_image_format(IMAGE_TRACKER_IMAGE_FORMAT_2);
  // The explicit length keeps the leading zero byte; the C-string constructor alone would stop at
  // it and yield an empty string.
  request.set_image_data(std::string("\x00\xff\x10", 3));
  return request;
}

// The image format set in FullAddFromArray is written as its number 2 in field 5, and the three
// raw bytes go out as length-delimited field 6.
WireEncoder AddFromArrayBytes() {
  return WireEncoder()
      .Message(1, HandleBytes(1))
      .Message(2, TargetSettingsBytes())
      .Varint(3, 640)
      .Varint(4, 480)
      .Varint(5, 2)
      .String(6, std::string("\x00\xff\x10", 3));
}

// Nested Reply types carry a dot in their schema name even though the C++ class joins the names
// with an underscore.
TEST(SdkSchemaImageTrackingTest, TypeNames) {
  ExpectTypeNames({
      {QNImageTrackerSettings::default_instance(), "qn.sd.QNImageTrackerSettings"},
      {QNImageTrackerTargetSettings::default_instance(), "qn.sd.QNImageTrackerTargetSettings"},
      {QNImageTrackerTargetStaticData::default_instance(), "qn.sd.QNImageTrackerTargetStaticData"},
      {QNImageTrackerTargetResult::default_instance(), "qn.sd.QNImageTrackerTargetResult"},
      {QNImageTrackerInitSettings::default_instance(), "qn.sd.QNImageTrackerInitSettings"},
      {QNImageTrackerInitSettings_Reply::default_instance(), "qn.sd.QNImageTrackerInitSettings.Reply"},
      {QNImageTrackerCreate::default_instance(), "qn.sd.QNImageTrackerCreate"},
      {QNImageTrackerCreate_Reply::default_instance(), "qn.sd.QNImageTrackerCreate.Reply"},
      {QNImageTrackerUpdateSettings::default_instance(), "qn.sd.QNImageTrackerUpdateSettings"},
      {QNImageTrackerUpdateSettings_Reply::default_instance(), "qn.sd.QNImageTrackerUpdateSettings.Reply"},
      {QNImageTrackerDestroy::default_instance(), "qn.sd.QNImageTrackerDestroy"},
      {QNImageTrackerDestroy_Reply::default_instance(), "qn.sd.QNImageTrackerDestroy.Reply"},
      {QNImageTrackerAddTargetFromImageFile::default_instance(), "qn.sd.QNImageTrackerAddTargetFromImageFile"},
      {QNImageTrackerAddTargetFromImageFile_Reply::default_instance(),
       "qn.sd.QNImageTrackerAddTargetFromImageFile.Reply"},
      {QNImageTrackerAddTargetFromArray::default_instance(), "qn.sd.QNImageTrackerAddTargetFromArray"},
      {QNImageTrackerAddTargetFromArray_Reply::default_instance(), "qn.sd.QNImageTrackerAddTargetFromArray.Reply"},
      {QNImageTrackerRemoveTarget::default_instance(), "qn.sd.QNImageTrackerRemoveTarget"},
      {QNImageTrackerRemoveTarget_Reply::default_instance(), "qn.sd.QNImageTrackerRemoveTarget.Reply"},
      {QNImageTrackerUpdateTargetSettings::default_instance(), "qn.sd.QNImageTrackerUpdateTargetSettings"},
      {QNImageTrackerUpdateTargetSettings_Reply::default_instance(),
       "qn.sd.QNImageTrackerUpdateTargetSettings.Reply"},
      {QNImageTrackerGetTargetStaticData::default_instance(), "qn.sd.QNImageTrackerGetTargetStaticData"},
      {QNImageTrackerGetTargetStaticData_Reply::default_instance(), "qn.sd.QNImageTrackerGetTargetStaticData.Reply"},
      {QNImageTrackerGetTargetResult::default_instance(), "qn.sd.QNImageTrackerGetTargetResult"},
      {QNImageTrackerGetTargetResult_Reply::default_instance(), "qn.sd.QNImageTrackerGetTargetResult.Reply"},
  });
}

TEST(SdkSchemaImageTrackingTest, WireBytes) {
  {
    SCOPED_TRACE("target result");
    // Status 1 encodes as key 0x08 followed by the value 1.
    ExpectWireBytes(Result(IMAGE_TRACKER_TARGET_STATUS_1), WireEncoder().Varint(1, 1).Bytes());
  }
  {
    SCOPED_TRACE("add target from array");
    ExpectWireBytes(FullAddFromArray(), AddFromArrayBytes().Bytes());
  }
  {
    // Field 6 is last in number order, so the tail of the stream is its key 0x32 (6 shifted left
    // 3, plus wire type 2) followed by length 0; this proves a present but empty image is still
    // written rather than skipped.
    SCOPED_TRACE("empty image data is written");
    QNImageTrackerAddTargetFromArray request = FullAddFromArray();
    request.set_image_data("");
    const std::string bytes = request.SerializePartialAsString();
    EXPECT_EQ(testsupport::HexBytes(bytes.substr(bytes.size() - 2)), "32 00");
  }
  {
    SCOPED_TRACE("add target from image file");
    QNImageTrackerAddTargetFromImageFile request;
    *request.mutable_tracker_handle() = Handle(1);
    *request.mutable_target_settings() = FullTargetSettings();
    request.set_image_path("/tmp/poster.png");
    ExpectWireBytes(request, WireEncoder()
                                 .Message(1, HandleBytes(1))
                                 .Message(2, TargetSettingsBytes())
                                 .String(3, "/tmp/poster.png")
                                 .Bytes());
  }
  {
    SCOPED_TRACE("update target settings");
    QNImageTrackerUpdateTargetSettings request;
    *request.mutable_tracker_handle() = Handle(1);
    *request.mutable_target_handle() = Handle(2);
    *request.mutable_target_settings() = FullTargetSettings();
    ExpectWireBytes(request, WireEncoder()
                                 .Message(1, HandleBytes(1))
                                 .Message(2, HandleBytes(2))
                                 .Message(3, TargetSettingsBytes())
                                 .Bytes());
  }
  {
    // The nested settings message is written as field 1 holding two varints; the reply below
    // embeds those same bytes after its negative result.
    SCOPED_TRACE("create request and init-settings reply");
    QNImageTrackerCreate create;
    create.mutable_settings()->set_value_1(9);
    create.mutable_settings()->set_value_2(true);
    ExpectWireBytes(create, WireEncoder().Message(1, WireEncoder().Varint(1, 9).Varint(2, 1)).Bytes());
    QNImageTrackerInitSettings_Reply reply;
    reply.set_result(-1);
    *reply.mutable_settings() = create.settings();
    ExpectWireBytes(reply, WireEncoder().Varint(1, -1).Message(2, WireEncoder().Varint(1, 9).Varint(2, 1)).Bytes());
  }
  {
    // mutable_cfuid marks the id present although nothing inside it is set, so it serializes as
    // field 1 with zero length, and the empty id still leaves the message initialized.
    SCOPED_TRACE("static data with an empty id");
    QNImageTrackerTargetStaticData data;
    data.mutable_cfuid();
    EXPECT_TRUE(data.IsInitialized());
    ExpectWireBytes(data, WireEncoder().String(1, "").Bytes());
  }
  {
    SCOPED_TRACE("get-target-result reply");
    QNImageTrackerGetTargetResult_Reply reply;
    reply.set_result(4);
    *reply.mutable_target_result() = Result(IMAGE_TRACKER_TARGET_STATUS_2);
    ExpectWireBytes(reply, WireEncoder().Varint(1, 4).Message(2, WireEncoder().Varint(1, 2)).Bytes());
  }
  {
    // A request with no fields set is already initialized and encodes to an empty string.
    SCOPED_TRACE("init-settings request");
    EXPECT_TRUE(QNImageTrackerInitSettings().IsInitialized());
    ExpectWireBytes(QNImageTrackerInitSettings(), "");
  }
}

// Each case applies one edit to a copy of the full request; true marks edits the message should
// survive as initialized, such as dropping the image data, while false marks loss of something
// required, including fields nested inside the handle or settings.
TEST(SdkSchemaImageTrackingTest, RequiredFields) {
  ExpectRequiredFields<QNImageTrackerAddTargetFromArray>(FullAddFromArray(), {
      {"no image data", [](QNImageTrackerAddTargetFromArray& m) { m.clear_image_data(); }, true},
      {"tracker dropped", [](QNImageTrackerAddTargetFromArray& m) { m.clear_tracker_handle(); }, false},
      {"tracker without value",
       [](QNImageTrackerAddTargetFromArray& m) { m.mutable_tracker_handle()->clear_value(); }, false},
      {"settings lack name", [](QNImageTrackerAddTargetFromArray& m) { m.mutable_target_settings()->clear_name(); },
       false},
      {"settings lack value 4",
       [](QNImageTrackerAddTargetFromArray& m) { m.mutable_target_settings()->clear_value_4(); }, false},
      {"width dropped", [](QNImageTrackerAddTargetFromArray& m) { m.clear_width(); }, false},
      {"height dropped", [](QNImageTrackerAddTargetFromArray& m) { m.clear_height(); }, false},
      {"format dropped", [](QNImageTrackerAddTargetFromArray& m) { m.clear_image_format(); }, false},
  });
  // Clearing status removes a required field even though its getter still returns the declared
  // default, as DefaultsAndClear shows.
  ExpectRequiredFields<QNImageTrackerTargetResult>(Result(IMAGE_TRACKER_TARGET_STATUS_0), {
      {"status dropped although it reads 1", [](QNImageTrackerTargetResult& m) { m.clear_status(); }, false},
  });
  // The reply needs both its result and the id inside the static data set before the cases below
  // can remove them one at a time.
  QNImageTrackerGetTargetStaticData_Reply reply;
  reply.set_result(0);
  *reply.mutable_static_data()->mutable_cfuid() = FrameId({1, 2});
  ExpectRequiredFields<QNImageTrackerGetTargetStaticData_Reply>(reply, {
      {"id dropped", [](QNImageTrackerGetTargetStaticData_Reply& m) { m.mutable_static_data()->clear_cfuid(); }, false},
      {"result dropped", [](QNImageTrackerGetTargetStaticData_Reply& m) { m.clear_result(); }, false},
  });
}

TEST(SdkSchemaImageTrackingTest, DefaultsAndClear) {
  // After clearing, the status getter reports IMAGE_TRACKER_TARGET_STATUS_1 rather than the zero
  // value, so that is the declared default, yet has_status stays false.
  ExpectDefaultsAndClear<QNImageTrackerTargetResult>(Result(IMAGE_TRACKER_TARGET_STATUS_2),
                                                     [](const QNImageTrackerTargetResult& r) {
                                                       EXPECT_EQ(r.status(), IMAGE_TRACKER_TARGET_STATUS_1);
                                                       EXPECT_FALSE(r.has_status());
                                                     });
  ExpectDefaultsAndClear<QNImageTrackerAddTargetFromArray>(
      FullAddFromArray(), [](const QNImageTrackerAddTargetFromArray& r) {
        EXPECT_EQ(r.image_format(), IMAGE_TRACKER_IMAGE_FORMAT_0);
        // An absent handle reads its value as all bits set, not zero.
        EXPECT_EQ(r.tracker_handle().value(), ~uint64_t{0});
        EXPECT_FALSE(r.has_tracker_handle());
        EXPECT_EQ(r.image_data(), "");
        EXPECT_EQ(r.target_settings().name(), "");
      });
  // Every reply type goes through the shared result-field check with the same argument.
  ExpectResultField<QNImageTrackerInitSettings_Reply>(4);
  ExpectResultField<QNImageTrackerCreate_Reply>(4);
  ExpectResultField<QNImageTrackerUpdateSettings_Reply>(4);
  ExpectResultField<QNImageTrackerDestroy_Reply>(4);
  ExpectResultField<QNImageTrackerAddTargetFromImageFile_Reply>(4);
  ExpectResultField<QNImageTrackerAddTargetFromArray_Reply>(4);
  ExpectResultField<QNImageTrackerRemoveTarget_Reply>(4);
  ExpectResultField<QNImageTrackerUpdateTargetSettings_Reply>(4);
  ExpectResultField<QNImageTrackerGetTargetStaticData_Reply>(4);
  ExpectResultField<QNImageTrackerGetTargetResult_Reply>(4);
}

TEST(SdkSchemaImageTrackingTest, EnumRangesAndOutOfRangeOnTheWire) {
  ExpectEnumRanges({
      {"QNImageTrackerImageFormat", QNImageTrackerImageFormat_IsValid, Values(0, 2)},
      {"QNImageTrackerTargetStatus", QNImageTrackerTargetStatus_IsValid, Values(0, 2)},
  });
  // 3 is one past the largest valid number and -1 is below zero, so both lie outside the 0..2
  // ranges checked above.
  for (int value : {3, -1}) {
    SCOPED_TRACE(value);
    // The input holds only field 1, so it must be parsed without demanding other fields; proto2
    // keeps an unrecognized enum number out of the field, leaving status unset and the required
    // check failing.
    const QNImageTrackerTargetResult result = ParsePartial<QNImageTrackerTargetResult>(WireEncoder().Varint(1, value).Bytes());
    EXPECT_FALSE(result.has_status());
    EXPECT_FALSE(result.IsInitialized());
    // The same rule keeps an out-of-range image_format in field 5 out of the request.
    const QNImageTrackerAddTargetFromArray request =
        ParsePartial<QNImageTrackerAddTargetFromArray>(WireEncoder().Varint(5, value).Bytes());
    EXPECT_FALSE(request.has_image_format());
  }
}

}  // namespace
