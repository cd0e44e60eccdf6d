/*
 * Checks the generated identity protobuf classes: type names, exact serialized bytes, parsing of
 * repeated keys in both encodings, required fields, defaults after clearing and the attribute key
 * range. Attribute and Profile build fully populated messages, and AttributeBytes and ProfileBytes
 * give the bytes those messages must serialize to. The wire tests and nested-reply tests reuse
 * both pairs. The required-field cases start from the filled messages, remove one piece at a time
 * and state whether the message should still count as initialized.
 */
#include <gtest/gtest.h>

#include "identity.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

// Sets all five attribute fields, including value_5 as false, so the serialized form shows that an
// explicitly set false flag is still written.
QNIdentityAttribute Attribute(QNIdentityAttributeKey key) {
  QNIdentityAttribute attribute;
  attribute.set_key(key);
  attribute.set_name("given_name");
  attribute.set_value("Ada");
  attribute.set_value_4(true);
  attribute.set_value_5(false);
  return attribute;
}

WireEncoder AttributeBytes(int key) {
  // Fields 1 to 5 in order. The trailing Varint(5, 0) is present because value_5 was set, even
  // though its value is false.
  return WireEncoder().Varint(1, key).String(2, "given_name").String(3, "Ada").Varint(4, 1).Varint(5, 0);
}

// attribute_count is 2 to match the two attributes, though RequiredFields shows the count is not
// checked against the list. Keys 7 and 0 cover both ends of the key range.
QNIdentityProfile Profile() {
  QNIdentityProfile profile;
  profile.set_attribute_count(2);
  *profile.add_attributes() = Attribute(IDENTITY_ATTRIBUTE_KEY_7);
  *profile.add_attributes() = Attribute(IDENTITY_ATTRIBUTE_KEY_0);
  return profile;
}

WireEncoder ProfileBytes() {
  // The count comes first as field 1, then each attribute as its own field 2 message, in the order
  // added.
  return WireEncoder().Varint(1, 2).Message(2, AttributeBytes(7)).Message(2, AttributeBytes(0));
}

TEST(SdkSchemaIdentityTest, TypeNames) {
  // Every Reply type, including the Async and Wait variants, must be nested under its request
  // type's name.
  ExpectTypeNames({
      {QNIdentityAttribute::default_instance(), "qn.sd.QNIdentityAttribute"},
      {QNIdentityProfile::default_instance(), "qn.sd.QNIdentityProfile"},
      {QNIdentityGetAttributeNames::default_instance(), "qn.sd.QNIdentityGetAttributeNames"},
      {QNIdentityGetAttributeNames_Reply::default_instance(), "qn.sd.QNIdentityGetAttributeNames.Reply"},
      {QNIdentityGetKnownAttributeNames::default_instance(), "qn.sd.QNIdentityGetKnownAttributeNames"},
      {QNIdentityGetKnownAttributeNames_Reply::default_instance(), "qn.sd.QNIdentityGetKnownAttributeNames.Reply"},
      {QNIdentityRequestAttributeValues::default_instance(), "qn.sd.QNIdentityRequestAttributeValues"},
      {QNIdentityRequestAttributeValues_Reply::default_instance(), "qn.sd.QNIdentityRequestAttributeValues.Reply"},
      {QNIdentityReleaseUserProfile::default_instance(), "qn.sd.QNIdentityReleaseUserProfile"},
      {QNIdentityReleaseUserProfile_Reply::default_instance(), "qn.sd.QNIdentityReleaseUserProfile.Reply"},
      {QNIdentityGetAttributeNamesAsync::default_instance(), "qn.sd.QNIdentityGetAttributeNamesAsync"},
      {QNIdentityGetAttributeNamesAsync_Reply::default_instance(), "qn.sd.QNIdentityGetAttributeNamesAsync.Reply"},
      {QNIdentityGetAttributeNamesWait::default_instance(), "qn.sd.QNIdentityGetAttributeNamesWait"},
      {QNIdentityGetAttributeNamesWait_Reply::default_instance(), "qn.sd.QNIdentityGetAttributeNamesWait.Reply"},
      {QNIdentityRequestAttributeValuesAsync::default_instance(), "qn.sd.QNIdentityRequestAttributeValuesAsync"},
      {QNIdentityRequestAttributeValuesAsync_Reply::default_instance(),
       "qn.sd.QNIdentityRequestAttributeValuesAsync.Reply"},
      {QNIdentityRequestAttributeValuesWait::default_instance(), "qn.sd.QNIdentityRequestAttributeValuesWait"},
      {QNIdentityRequestAttributeValuesWait_Reply::default_instance(),
       "qn.sd.QNIdentityRequestAttributeValuesWait.Reply"},
  });
}

TEST(SdkSchemaIdentityTest, WireBytes) {
  {
    SCOPED_TRACE("profile");
    ExpectWireBytes(Profile(), ProfileBytes().Bytes());
  }
  {
    // Not packed: one tagged key each.
    SCOPED_TRACE("known attribute names");
    QNIdentityGetKnownAttributeNames request;
    request.add_keys(IDENTITY_ATTRIBUTE_KEY_3);
    request.add_keys(IDENTITY_ATTRIBUTE_KEY_0);
    // The keys keep insertion order, 3 then 0, each as a field 1 varint.
    ExpectWireBytes(request, WireEncoder().Varint(1, 3).Varint(1, 0).Bytes());
  }
  {
    // The handle leads in this reply and trails in the values one.
    SCOPED_TRACE("names async reply");
    QNIdentityGetAttributeNamesAsync_Reply reply;
    *reply.mutable_request_handle() = Handle(6);
    reply.set_result(0);
    ExpectWireBytes(reply, WireEncoder().Message(1, HandleBytes(6)).Varint(2, 0).Bytes());
  }
  {
    SCOPED_TRACE("values async reply");
    QNIdentityRequestAttributeValuesAsync_Reply reply;
    reply.set_result(0);
    *reply.mutable_request_handle() = Handle(6);
    ExpectWireBytes(reply, WireEncoder().Varint(1, 0).Message(2, HandleBytes(6)).Bytes());
  }
  {
    SCOPED_TRACE("names wait");
    QNIdentityGetAttributeNamesWait request;
    *request.mutable_request_handle() = Handle(6);
    request.set_timeout(5000);
    // The timeout 5000 goes out as a plain varint in field 2, after the handle.
    ExpectWireBytes(request, WireEncoder().Message(1, HandleBytes(6)).Varint(2, 5000).Bytes());
  }
  {
    SCOPED_TRACE("values wait reply");
    QNIdentityRequestAttributeValuesWait_Reply reply;
    reply.set_result(-1);
    *reply.mutable_profile() = Profile();
    // The profile field carries exactly the ProfileBytes encoding as a nested message, after the
    // negative result in field 1.
    ExpectWireBytes(reply, WireEncoder().Varint(1, -1).Message(2, ProfileBytes()).Bytes());
  }
  {
    SCOPED_TRACE("request attribute values");
    QNIdentityRequestAttributeValues request;
    *request.mutable_profile() = Profile();
    ExpectWireBytes(request, WireEncoder().Message(1, ProfileBytes()).Bytes());
  }
  // These four requests have no required fields, so each default instance is initialized and
  // serializes to zero bytes. GetKnownAttributeNames with no keys writes nothing for its repeated
  // field.
  for (const google::protobuf::MessageLite* empty : std::initializer_list<const google::protobuf::MessageLite*>{
           &QNIdentityGetAttributeNames::default_instance(), &QNIdentityGetAttributeNamesAsync::default_instance(),
           &QNIdentityReleaseUserProfile::default_instance(), &QNIdentityGetKnownAttributeNames::default_instance()}) {
    SCOPED_TRACE(empty->GetTypeName());
    EXPECT_TRUE(empty->IsInitialized());
    ExpectWireBytes(*empty, "");
  }
}

TEST(SdkSchemaIdentityTest, KeysReadSingleTagsThenAPackedRun) {
  // The parser accepts both encodings for the repeated key field and appends in order. Two single
  // tags give keys 1 and 2, then the packed run adds 7 and 0, for four keys.
  const QNIdentityGetKnownAttributeNames request = ParsePartial<QNIdentityGetKnownAttributeNames>(
      WireEncoder().Varint(1, 1).Varint(1, 2).PackedVarints(1, {7, 0}).Bytes());
  ASSERT_EQ(request.keys_size(), 4);
  EXPECT_EQ(request.keys(0), IDENTITY_ATTRIBUTE_KEY_1);
  EXPECT_EQ(request.keys(3), IDENTITY_ATTRIBUTE_KEY_0);
  // Serializing writes the unpacked form, so the mixed input comes back as four single tags.
  EXPECT_EQ(request.SerializePartialAsString(), WireEncoder().Varint(1, 1).Varint(1, 2).Varint(1, 7).Varint(1, 0).Bytes());
}

TEST(SdkSchemaIdentityTest, RequiredFields) {
  // All five attribute fields are required. Clearing value_5 fails even though its value was
  // false, because presence is checked, not the value.
  ExpectRequiredFields<QNIdentityAttribute>(Attribute(IDENTITY_ATTRIBUTE_KEY_1), {
      {"key dropped", [](QNIdentityAttribute& m) { m.clear_key(); }, false},
      {"name dropped", [](QNIdentityAttribute& m) { m.clear_name(); }, false},
      {"value dropped", [](QNIdentityAttribute& m) { m.clear_value(); }, false},
      {"first flag dropped", [](QNIdentityAttribute& m) { m.clear_value_4(); }, false},
      {"false second flag dropped", [](QNIdentityAttribute& m) { m.clear_value_5(); }, false},
  });
  // The list may be empty while attribute_count still says 2, so the count is not validated
  // against the list. The count itself is required, and each attribute present must be complete.
  ExpectRequiredFields<QNIdentityProfile>(Profile(), {
      {"empty list, count 2", [](QNIdentityProfile& m) { m.clear_attributes(); }, true},
      {"count dropped", [](QNIdentityProfile& m) { m.clear_attribute_count(); }, false},
      {"an attribute lacks its name", [](QNIdentityProfile& m) { m.mutable_attributes(1)->clear_name(); }, false},
  });
  QNIdentityGetAttributeNamesWait_Reply waitReply;
  waitReply.set_result(0);
  *waitReply.mutable_profile() = Profile();
  // The profile is optional in this reply, but a profile that is present must be complete.
  ExpectRequiredFields<QNIdentityGetAttributeNamesWait_Reply>(waitReply, {
      {"no profile", [](QNIdentityGetAttributeNamesWait_Reply& m) { m.clear_profile(); }, true},
      {"profile lacks count",
       [](QNIdentityGetAttributeNamesWait_Reply& m) { m.mutable_profile()->clear_attribute_count(); }, false},
  });
  QNIdentityRequestAttributeValuesWait_Reply valuesWaitReply;
  valuesWaitReply.set_result(0);
  // This reply counts as initialized with only its result set.
  EXPECT_TRUE(valuesWaitReply.IsInitialized());
  QNIdentityGetAttributeNames_Reply namesReply;
  namesReply.set_result(0);
  *namesReply.mutable_profile() = Profile();
  // Unlike the wait reply, this reply requires its profile.
  ExpectRequiredFields<QNIdentityGetAttributeNames_Reply>(namesReply, {
      {"no profile", [](QNIdentityGetAttributeNames_Reply& m) { m.clear_profile(); }, false},
  });
  QNIdentityGetKnownAttributeNames_Reply knownReply;
  knownReply.set_result(0);
  // The result alone is not enough for this reply; some other field in it is required.
  EXPECT_FALSE(knownReply.IsInitialized());
  QNIdentityRequestAttributeValuesAsync asyncRequest;
  // The async request is uninitialized until its profile is set.
  EXPECT_FALSE(asyncRequest.IsInitialized());
  *asyncRequest.mutable_profile() = Profile();
  EXPECT_TRUE(asyncRequest.IsInitialized());

  QNIdentityGetAttributeNamesAsync_Reply asyncReply;
  asyncReply.set_result(0);
  *asyncReply.mutable_request_handle() = Handle(1);
  // The handle, the handle's value and the result are all required.
  ExpectRequiredFields<QNIdentityGetAttributeNamesAsync_Reply>(asyncReply, {
      {"handle dropped", [](QNIdentityGetAttributeNamesAsync_Reply& m) { m.clear_request_handle(); }, false},
      {"handle without value",
       [](QNIdentityGetAttributeNamesAsync_Reply& m) { m.mutable_request_handle()->clear_value(); }, false},
      {"result dropped", [](QNIdentityGetAttributeNamesAsync_Reply& m) { m.clear_result(); }, false},
  });
  QNIdentityRequestAttributeValuesWait wait;
  *wait.mutable_request_handle() = Handle(1);
  // A timeout of 0 still counts as set; only clearing it makes the request uninitialized.
  wait.set_timeout(0);
  ExpectRequiredFields<QNIdentityRequestAttributeValuesWait>(wait, {
      {"handle without value",
       [](QNIdentityRequestAttributeValuesWait& m) { m.mutable_request_handle()->clear_value(); }, false},
      {"timeout dropped", [](QNIdentityRequestAttributeValuesWait& m) { m.clear_timeout(); }, false},
  });
}

TEST(SdkSchemaIdentityTest, DefaultsAndClear) {
  // A cleared attribute reads back key 0, empty strings and false.
  ExpectDefaultsAndClear<QNIdentityAttribute>(Attribute(IDENTITY_ATTRIBUTE_KEY_5), [](const QNIdentityAttribute& a) {
    EXPECT_EQ(a.key(), IDENTITY_ATTRIBUTE_KEY_0);
    EXPECT_EQ(a.name(), "");
    EXPECT_EQ(a.value(), "");
    EXPECT_FALSE(a.value_4());
  });
  ExpectResultField<QNIdentityGetAttributeNames_Reply>(4);
  ExpectResultField<QNIdentityGetKnownAttributeNames_Reply>(4);
  ExpectResultField<QNIdentityRequestAttributeValues_Reply>(4);
  ExpectResultField<QNIdentityReleaseUserProfile_Reply>(4);
  // Only this reply gets the extra argument, and its result is field 2 after the handle, as the
  // names async wire bytes show.
  ExpectResultField<QNIdentityGetAttributeNamesAsync_Reply>(4, 2);
  ExpectResultField<QNIdentityGetAttributeNamesWait_Reply>(4);
  ExpectResultField<QNIdentityRequestAttributeValuesAsync_Reply>(4);
  ExpectResultField<QNIdentityRequestAttributeValuesWait_Reply>(4);
}

TEST(SdkSchemaIdentityTest, KeyRangeAndOutOfRangeOnTheWire) {
  // Valid keys are 0 to 7, so 8 is the first out-of-range value.
  ExpectEnumRanges({{"QNIdentityAttributeKey", QNIdentityAttributeKey_IsValid, Values(0, 7)}});
  // An out-of-range key on the wire leaves key unset. Because key is required, the attribute is
  // then uninitialized.
  const QNIdentityAttribute attribute = ParsePartial<QNIdentityAttribute>(AttributeBytes(8).Bytes());
  EXPECT_FALSE(attribute.has_key());
  EXPECT_FALSE(attribute.IsInitialized());
  const QNIdentityGetKnownAttributeNames request =
      ParsePartial<QNIdentityGetKnownAttributeNames>(WireEncoder().Varint(1, 8).Varint(1, 2).Bytes());
  ASSERT_EQ(request.keys_size(), 1);
  EXPECT_EQ(request.keys(0), IDENTITY_ATTRIBUTE_KEY_2);
}

}  // namespace
