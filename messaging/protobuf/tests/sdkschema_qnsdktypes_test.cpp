/*
 * Checks the shared qn.sd building blocks: handle, snapshot, snapshot-transform pair and
 * coordinate frame id, plus the QNResult constants. Golden bytes are given either as raw strings
 * or built with WireEncoder. The frame id tests show both the packed form it writes and the
 * unpacked form it still accepts when reading.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "qnsdktypes.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using qn::sd::QNCoordinateFrameUID;
using qn::sd::QNHandle;
using qn::sd::QNSnapshot;
using qn::sd::QNSnapshotTransformPair;

// All 64 bits set, which is the handle's default value, as the DefaultsAndClear test shows.
constexpr uint64_t kAllBits = ~uint64_t{0};

QNSnapshotTransformPair FullPair() {
  QNSnapshotTransformPair pair;
  *pair.mutable_cfuid() = FrameId({7, 9});
  *pair.mutable_transform() = FullTransform();
  return pair;
}

TEST(SdkSchemaSdkTypesTest, TypeNames) {
  ExpectTypeNames({
      {QNHandle::default_instance(), "qn.sd.QNHandle"},
      {QNSnapshot::default_instance(), "qn.sd.QNSnapshot"},
      {QNSnapshotTransformPair::default_instance(), "qn.sd.QNSnapshotTransformPair"},
      {QNCoordinateFrameUID::default_instance(), "qn.sd.QNCoordinateFrameUID"},
  });
}

TEST(SdkSchemaSdkTypesTest, WireBytes) {
  {
    // The all-bits default is written once set: ten varint bytes after the tag.
    SCOPED_TRACE("handle set to all bits");
    const std::string expected = WireEncoder().Varint(1, kAllBits).Bytes();
    ExpectWireBytes(Handle(kAllBits), expected);
    EXPECT_EQ(testsupport::HexBytes(expected), "08 ff ff ff ff ff ff ff ff ff 01");
  }
  {
    SCOPED_TRACE("handle 5");
    // Tag 08 is field 1 as a varint, followed by the value 5 in one byte.
    ExpectWireBytes(Handle(5), "\x08\x05");
  }
  {
    SCOPED_TRACE("frame id 1, 2 is one packed run");
    // 0a is field 1 as length-delimited, 02 is the payload length, and the words 1 and 2 follow,
    // one byte each.
    ExpectWireBytes(FrameId({1, 2}), "\x0a\x02\x01\x02");
  }
  {
    SCOPED_TRACE("frame id of two large words");
    // Each full 64-bit word takes ten varint bytes inside the packed run.
    ExpectWireBytes(FrameId({0x0123456789abcdefu, kAllBits}),
                    WireEncoder().PackedVarints(1, {0x0123456789abcdefu, kAllBits}).Bytes());
  }
  {
    SCOPED_TRACE("snapshot");
    QNSnapshot snapshot;
    snapshot.set_value(300);
    // 300 takes two varint bytes, AC 02.
    ExpectWireBytes(snapshot, WireEncoder().Varint(1, 300).Bytes());
  }
  {
    SCOPED_TRACE("snapshot transform pair");
    ExpectWireBytes(FullPair(), WireEncoder().Message(1, FrameIdBytes({7, 9})).Message(2, TransformBytes()).Bytes());
  }
}

TEST(SdkSchemaSdkTypesTest, FrameIdReadsSingleTaggedWordsAsWell) {
  // Two separate field-1 varint records are merged into one repeated list, and writing it back
  // produces a single packed run.
  const QNCoordinateFrameUID id = ParsePartial<QNCoordinateFrameUID>("\x08\x01\x08\x02");
  ASSERT_EQ(id.data_size(), 2);
  EXPECT_EQ(id.data(0), 1u);
  EXPECT_EQ(id.data(1), 2u);
  EXPECT_EQ(id.SerializePartialAsString(), "\x0a\x02\x01\x02");
}

TEST(SdkSchemaSdkTypesTest, RequiredFields) {
  // An empty id list is allowed, but the id message, the transform and the transform's rotation
  // are required.
  ExpectRequiredFields<QNSnapshotTransformPair>(FullPair(), {
      {"empty id", [](QNSnapshotTransformPair& m) { m.mutable_cfuid()->clear_data(); }, true},
      {"id dropped", [](QNSnapshotTransformPair& m) { m.clear_cfuid(); }, false},
      {"transform dropped", [](QNSnapshotTransformPair& m) { m.clear_transform(); }, false},
      {"transform lacks rotation", [](QNSnapshotTransformPair& m) { m.mutable_transform()->clear_rotation(); },
       false},
  });
  // Handle(0) counts as initialized, because the value is present even though it is zero.
  ExpectRequiredFields<QNHandle>(Handle(0), {
      {"value dropped", [](QNHandle& m) { m.clear_value(); }, false},
  });
  QNSnapshot snapshot;
  EXPECT_FALSE(snapshot.IsInitialized());
  snapshot.set_value(0);
  EXPECT_TRUE(snapshot.IsInitialized());
  // A frame id has no required fields, so an empty one is initialized.
  EXPECT_TRUE(QNCoordinateFrameUID().IsInitialized());
}

TEST(SdkSchemaSdkTypesTest, DefaultsAndClear) {
  ExpectDefaultsAndClear<QNHandle>(Handle(5), [](const QNHandle& h) {
    EXPECT_EQ(h.value(), kAllBits);
    EXPECT_FALSE(h.has_value());
  });
  ExpectDefaultsAndClear<QNCoordinateFrameUID>(FrameId({1, 2}),
                                               [](const QNCoordinateFrameUID& id) { EXPECT_EQ(id.data_size(), 0); });
  ExpectDefaultsAndClear<QNSnapshotTransformPair>(FullPair(), [](const QNSnapshotTransformPair& p) {
    EXPECT_FALSE(p.has_cfuid());
    EXPECT_FALSE(p.has_transform());
    EXPECT_EQ(p.transform().rotation().w(), 1.0f);
  });
}

TEST(SdkSchemaSdkTypesTest, ResultRange) {
  ExpectEnumRanges({{"QNResult", qn::sd::QNResult_IsValid, Values(0, 7)}});
  // Pins QN_RESULT_0 and QN_RESULT_7 to 0 and 7, the two numbers passed to Values above.
  static_assert(qn::sd::QN_RESULT_0 == 0 && qn::sd::QN_RESULT_7 == 7);
}

}  // namespace
