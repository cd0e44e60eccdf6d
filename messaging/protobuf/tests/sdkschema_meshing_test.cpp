/*
 * Pins the qn.sd meshing requests, replies and settings to their type names, golden wire bytes,
 * required-field rules, cleared defaults and enum ranges. Small builders pair each message with a
 * WireEncoder that produces the bytes it must serialize to. Composite builders reuse these, so a
 * nested message is checked against the same expectation as when it stands alone. Block and
 * BlockBytes use one value for both the id's second word and value_2, so the fixture and its bytes
 * stay in step only if both are edited together.
 */
#include <gtest/gtest.h>

#include "meshing2.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

// The generated code exposes each reply both under a nested name and under an underscore-joined
// top-level name, and the tests below use the latter.
static_assert(std::is_same_v<QNMeshingRequestMesh::Reply, QNMeshingRequestMesh_Reply>);

// Value 1 is expected as a varint and values 2 and 3 as floats, matching SettingsBytes.
QNMeshingSettings FullSettings() {
  QNMeshingSettings settings;
  settings.set_value_1(3);
  settings.set_value_2(0.5f);
  settings.set_value_3(2.0f);
  return settings;
}

WireEncoder SettingsBytes() { return WireEncoder().Varint(1, 3).Float(2, 0.5f).Float(3, 2.0f); }

// Center and rotation come from the shared fixtures, while extents are set field by field so their
// bytes differ from the center's.
QNMeshingExtents FullExtents() {
  QNMeshingExtents extents;
  *extents.mutable_center() = FullVec3();
  *extents.mutable_rotation() = FullQuaternion();
  extents.mutable_extents()->set_x(4.0f);
  extents.mutable_extents()->set_y(5.0f);
  extents.mutable_extents()->set_z(6.0f);
  return extents;
}

WireEncoder ExtentsBytes() {
  return WireEncoder()
      .Message(1, Vec3Bytes())
      .Message(2, QuaternionBytes())
      .Message(3, WireEncoder().Float(1, 4.0f).Float(2, 5.0f).Float(3, 6.0f));
}

// The value is used twice, as the second word of the block id and as value_2, so Block(2) writes
// id {1, 2} and value_2 of 2.
QNMeshingBlockRequest Block(uint32_t value) {
  QNMeshingBlockRequest block;
  *block.mutable_block_id() = FrameId({1, value});
  block.set_value_2(value);
  return block;
}

WireEncoder BlockBytes(uint32_t value) { return WireEncoder().Message(1, FrameIdBytes({1, value})).Varint(2, value); }

// Two blocks are added so that their list order shows on the wire.
QNMeshingRequestMesh FullRequestMesh() {
  QNMeshingRequestMesh request;
  *request.mutable_client_handle() = Handle(11);
  *request.add_blocks() = Block(2);
  *request.add_blocks() = Block(3);
  return request;
}

TEST(SdkSchemaMeshingTest, TypeNames) {
  ExpectTypeNames({
      {QNMeshingSettings::default_instance(), "qn.sd.QNMeshingSettings"},
      {QNMeshingExtents::default_instance(), "qn.sd.QNMeshingExtents"},
      {QNMeshingBlockRequest::default_instance(), "qn.sd.QNMeshingBlockRequest"},
      {QNMeshingVirtualCameraBufferInfo::default_instance(), "qn.sd.QNMeshingVirtualCameraBufferInfo"},
      {QNMeshingCreateClient::default_instance(), "qn.sd.QNMeshingCreateClient"},
      {QNMeshingCreateClient_Reply::default_instance(), "qn.sd.QNMeshingCreateClient.Reply"},
      {QNMeshingDestroyClient::default_instance(), "qn.sd.QNMeshingDestroyClient"},
      {QNMeshingDestroyClient_Reply::default_instance(), "qn.sd.QNMeshingDestroyClient.Reply"},
      {QNMeshingUpdateSettings::default_instance(), "qn.sd.QNMeshingUpdateSettings"},
      {QNMeshingUpdateSettings_Reply::default_instance(), "qn.sd.QNMeshingUpdateSettings.Reply"},
      {QNMeshingRequestMeshInfo::default_instance(), "qn.sd.QNMeshingRequestMeshInfo"},
      {QNMeshingRequestMeshInfo_Reply::default_instance(), "qn.sd.QNMeshingRequestMeshInfo.Reply"},
      {QNMeshingRequestMesh::default_instance(), "qn.sd.QNMeshingRequestMesh"},
      {QNMeshingRequestMesh_Reply::default_instance(), "qn.sd.QNMeshingRequestMesh.Reply"},
  });
}

TEST(SdkSchemaMeshingTest, WireBytes) {
  {
    SCOPED_TRACE("extents");
    ExpectWireBytes(FullExtents(), ExtentsBytes().Bytes());
  }
  {
    SCOPED_TRACE("request mesh: one record per block, in list order");
    // A repeated message field is not packed: each block becomes its own length-delimited record
    // under field 2, with block 2 before block 3.
    ExpectWireBytes(FullRequestMesh(),
                    WireEncoder().Message(1, HandleBytes(11)).Message(2, BlockBytes(2)).Message(2, BlockBytes(3)).Bytes());
  }
  {
    SCOPED_TRACE("request mesh info");
    QNMeshingRequestMeshInfo request;
    *request.mutable_client_handle() = Handle(11);
    *request.mutable_extents() = FullExtents();
    ExpectWireBytes(request, WireEncoder().Message(1, HandleBytes(11)).Message(2, ExtentsBytes()).Bytes());
  }
  {
    SCOPED_TRACE("update settings");
    QNMeshingUpdateSettings request;
    *request.mutable_client_handle() = Handle(11);
    *request.mutable_settings() = FullSettings();
    ExpectWireBytes(request, WireEncoder().Message(1, HandleBytes(11)).Message(2, SettingsBytes()).Bytes());
  }
  {
    SCOPED_TRACE("create client");
    QNMeshingCreateClient request;
    *request.mutable_settings() = FullSettings();
    ExpectWireBytes(request, WireEncoder().Message(1, SettingsBytes()).Bytes());
  }
  {
    SCOPED_TRACE("virtual camera buffer info");
    QNMeshingVirtualCameraBufferInfo info;
    *info.mutable_projection() = FullMatrix();
    *info.mutable_pose() = FullTransform();
    ExpectWireBytes(info, WireEncoder().Message(1, MatrixBytes()).Message(2, TransformBytes()).Bytes());
  }
  {
    // uint32 results: 4 is written 08 04, 0 is written once set.
    SCOPED_TRACE("create-client reply");
    QNMeshingCreateClient_Reply reply;
    reply.set_result(4);
    *reply.mutable_client_handle() = Handle(11);
    ExpectWireBytes(reply, WireEncoder().Varint(1, 4).Message(2, HandleBytes(11)).Bytes());
    QNMeshingDestroyClient_Reply destroyed;
    destroyed.set_result(0);
    ExpectWireBytes(destroyed, WireEncoder().Varint(1, 0).Bytes());
    // As a uint32, 0xffffffff takes five varint bytes (FF FF FF FF 0F), half the length of a
    // sign-extended int32 -1.
    destroyed.set_result(0xffffffffu);
    ExpectWireBytes(destroyed, WireEncoder().Varint(1, 0xffffffffu).Bytes());
  }
}

TEST(SdkSchemaMeshingTest, RequiredFields) {
  // Clearing w inside the rotation makes the whole extents message uninitialized, even though w
  // still reads 1.0.
  ExpectRequiredFields<QNMeshingExtents>(FullExtents(), {
      {"centre dropped", [](QNMeshingExtents& m) { m.clear_center(); }, false},
      {"rotation dropped", [](QNMeshingExtents& m) { m.clear_rotation(); }, false},
      {"extents dropped", [](QNMeshingExtents& m) { m.clear_extents(); }, false},
      {"rotation lacks w", [](QNMeshingExtents& m) { m.mutable_rotation()->clear_w(); }, false},
  });
  // Clearing the block list, or the words of one block's id, keeps the request initialized because
  // both are repeated. Removing the id message itself, value_2 of any block, or the handle makes
  // it uninitialized.
  ExpectRequiredFields<QNMeshingRequestMesh>(FullRequestMesh(), {
      {"no blocks", [](QNMeshingRequestMesh& m) { m.clear_blocks(); }, true},
      {"a block lacks value 2", [](QNMeshingRequestMesh& m) { m.mutable_blocks(1)->clear_value_2(); }, false},
      {"a block with an empty id", [](QNMeshingRequestMesh& m) { m.mutable_blocks(0)->mutable_block_id()->clear_data(); },
       true},
      {"a block without id", [](QNMeshingRequestMesh& m) { m.mutable_blocks(0)->clear_block_id(); }, false},
      {"handle dropped", [](QNMeshingRequestMesh& m) { m.clear_client_handle(); }, false},
  });
  // The projection may hold an empty matrix, but the projection message itself and the pose's
  // position are both required.
  QNMeshingVirtualCameraBufferInfo info;
  *info.mutable_projection() = FullMatrix();
  *info.mutable_pose() = FullTransform();
  ExpectRequiredFields<QNMeshingVirtualCameraBufferInfo>(info, {
      {"empty projection", [](QNMeshingVirtualCameraBufferInfo& m) { m.mutable_projection()->clear_values(); }, true},
      {"projection dropped", [](QNMeshingVirtualCameraBufferInfo& m) { m.clear_projection(); }, false},
      {"pose lacks position", [](QNMeshingVirtualCameraBufferInfo& m) { m.mutable_pose()->clear_position(); }, false},
  });
  ExpectRequiredFields<QNMeshingSettings>(FullSettings(), {
      {"value 1 dropped", [](QNMeshingSettings& m) { m.clear_value_1(); }, false},
      {"value 2 dropped", [](QNMeshingSettings& m) { m.clear_value_2(); }, false},
      {"value 3 dropped", [](QNMeshingSettings& m) { m.clear_value_3(); }, false},
  });
  // Result 0 is set explicitly, because presence rather than value decides IsInitialized.
  QNMeshingRequestMeshInfo_Reply reply;
  reply.set_result(0);
  *reply.mutable_request_handle() = Handle(1);
  // A handle that is present but has no value still makes the reply uninitialized.
  ExpectRequiredFields<QNMeshingRequestMeshInfo_Reply>(reply, {
      {"result dropped", [](QNMeshingRequestMeshInfo_Reply& m) { m.clear_result(); }, false},
      {"handle without value", [](QNMeshingRequestMeshInfo_Reply& m) { m.mutable_request_handle()->clear_value(); },
       false},
  });
}

TEST(SdkSchemaMeshingTest, DefaultsAndClear) {
  ExpectDefaultsAndClear<QNMeshingExtents>(FullExtents(), [](const QNMeshingExtents& e) {
    EXPECT_FALSE(e.has_rotation());
    EXPECT_EQ(e.rotation().w(), 1.0f);
    EXPECT_EQ(e.rotation().x(), 0.0f);
  });
  ExpectDefaultsAndClear<QNMeshingSettings>(FullSettings(), [](const QNMeshingSettings& s) {
    EXPECT_EQ(s.value_1(), 0u);
    EXPECT_EQ(s.value_2(), 0.0f);
    EXPECT_EQ(s.value_3(), 0.0f);
  });
  // After Clear, the handle reads the all-bits default value rather than 0.
  QNMeshingCreateClient_Reply reply;
  reply.set_result(3);
  *reply.mutable_client_handle() = Handle(5);
  ExpectDefaultsAndClear<QNMeshingCreateClient_Reply>(reply, [](const QNMeshingCreateClient_Reply& r) {
    EXPECT_EQ(r.client_handle().value(), ~uint64_t{0});
  });
  ExpectResultField<QNMeshingCreateClient_Reply>(0);
  ExpectResultField<QNMeshingDestroyClient_Reply>(0);
  ExpectResultField<QNMeshingUpdateSettings_Reply>(0);
  ExpectResultField<QNMeshingRequestMeshInfo_Reply>(0);
  ExpectResultField<QNMeshingRequestMesh_Reply>(0);
}

TEST(SdkSchemaMeshingTest, EnumRanges) {
  ExpectEnumRanges({
      {"QNMeshingMeshState", QNMeshingMeshState_IsValid, Values(0, 3)},
      {"QNMeshingResult", QNMeshingResult_IsValid, Values(0, 3)},
  });
  // Pins the highest named constant of each enum to 3, the second number passed to Values above.
  static_assert(MESHING_MESH_STATE_3 == 3 && MESHING_RESULT_3 == 3);
}

}  // namespace
