/*
 * Pins the protobuf schema of the qn::sd graphics messages to exact wire bytes and proto2
 * behaviour. Builders such as FullCamera set every field of a message. Matching *Bytes functions
 * hand-encode the same values field by field with WireEncoder, so each test compares generated
 * serialization against a written-out encoding. Nested records reuse the smaller builders: a
 * camera array embeds two camera encodings, and the contract reply embeds both arrays. Other tests
 * check qualified type names, required fields, declared defaults after clearing, enum ranges, and
 * how out-of-range enum values and undeclared field numbers end up as unknown fields.
 */
#include <gtest/gtest.h>

#include "graphics.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

// The generated C++ names StartNewContract_Reply and StartNewContract_ReturnCode are also
// reachable as nested names. The third assert fixes RETURN_CODE_4 at 4, the number written as
// Varint(2, 4) in the contract reply bytes.
static_assert(std::is_same_v<StartNewContract::Reply, StartNewContract_Reply>);
static_assert(std::is_same_v<StartNewContract::ReturnCode, StartNewContract_ReturnCode>);
static_assert(StartNewContract::RETURN_CODE_4 == 4);

// The four half-angles are all different, so writing any angle to another angle's field number
// would change the bytes.
VirtualCameraInfo FullCamera(uint32_t id) {
  VirtualCameraInfo camera;
  camera.set_virtual_camera_id(id);
  *camera.mutable_projection() = FullMatrix();
  *camera.mutable_transform() = FullTransform();
  camera.set_left_half_angle(0.5f);
  camera.set_right_half_angle(0.75f);
  camera.set_top_half_angle(1.0f);
  camera.set_bottom_half_angle(1.25f);
  return camera;
}

// Field 4 is not declared.
WireEncoder CameraBytes(uint32_t id) {
  // Fields are listed in ascending number order because the serializer emits known fields by field
  // number, and the comparison is byte for byte.
  return WireEncoder()
      .Varint(1, id)
      .Message(2, MatrixBytes())
      .Message(3, TransformBytes())
      .Float(5, 0.5f)
      .Float(6, 0.75f)
      .Float(7, 1.0f)
      .Float(8, 1.25f);
}

// The count of 2 matches the two cameras here, but it is an independent field. The "no cameras,
// count 2" case below shows a count with an empty list still counts as set.
VirtualCameraInfoArray FullCameraArray() {
  VirtualCameraInfoArray cameras;
  cameras.set_num_virtual_cameras(2);
  *cameras.mutable_viewport() = FullRectf();
  *cameras.add_virtual_cameras() = FullCamera(0);
  *cameras.add_virtual_cameras() = FullCamera(1);
  return cameras;
}

WireEncoder CameraArrayBytes() {
  // Field 3 is repeated, so each camera is its own length-delimited record carrying tag 3, in the
  // order added: id 0, then id 1.
  return WireEncoder().Varint(1, 2).Message(2, RectfBytes()).Message(3, CameraBytes(0)).Message(3, CameraBytes(1));
}

// ClipExtentsInfo shares field numbers 1 to 3 with VirtualCameraInfo (id, projection, transform),
// so ExtentsBytes mirrors the first three parts of CameraBytes.
ClipExtentsInfo FullExtents(uint32_t id) {
  ClipExtentsInfo extents;
  extents.set_virtual_camera_id(id);
  *extents.mutable_projection() = FullMatrix();
  *extents.mutable_transform() = FullTransform();
  return extents;
}

WireEncoder ExtentsBytes(uint32_t id) {
  return WireEncoder().Varint(1, id).Message(2, MatrixBytes()).Message(3, TransformBytes());
}

ClipExtentsInfoArray FullExtentsArray() {
  ClipExtentsInfoArray array;
  *array.mutable_full_extents() = FullExtents(99);
  *array.add_virtual_camera_extents() = FullExtents(0);
  *array.add_virtual_camera_extents() = FullExtents(1);
  // The count is set last here, but output order still follows field numbers, so it is encoded
  // after the list as field 3.
  array.set_num_virtual_cameras(2);
  return array;
}

// The count comes after the list here (field 3).
WireEncoder ExtentsArrayBytes() {
  return WireEncoder().Message(1, ExtentsBytes(99)).Message(2, ExtentsBytes(0)).Message(2, ExtentsBytes(1)).Varint(3, 2);
}

FrameParams FullFrameParams() {
  FrameParams params;
  // Each float is set to its own field number, e.g. value_3 is 3.0f at field 3. A shifted field
  // number therefore shows up as a mismatched value.
  params.set_value_1(1.0f);
  params.set_value_2(2.0f);
  params.set_value_3(3.0f);
  params.set_value_4(-4);
  params.set_value_5(5.0f);
  // Bools are encoded as varint 1, which is why FrameParamsBytes writes Varint(6, 1) and Varint(9,
  // 1).
  params.set_value_6(true);
  params.set_value_7(7);
  params.set_value_8(8.0f);
  params.set_value_9(true);
  return params;
}

WireEncoder FrameParamsBytes() {
  return WireEncoder()
      .Float(1, 1.0f)
      .Float(2, 2.0f)
      .Float(3, 3.0f)
      .Varint(4, -4)
      .Float(5, 5.0f)
      .Varint(6, 1)
      .Varint(7, 7)
      .Float(8, 8.0f)
      .Varint(9, 1);
}

Options FullOptions() {
  Options options;
  // 0x81 is 129, above the single-byte varint limit of 127, so the flags field takes two varint
  // bytes (0x81 0x01).
  options.set_flags(0x81);
  // Enums are encoded as their numbers: SURFACE_FORMAT_7 becomes Varint(3, 7) and SURFACE_FORMAT_3
  // becomes Varint(4, 3) in the create-client bytes. Options field 2 is left undeclared.
  options.set_color_format(SURFACE_FORMAT_7);
  options.set_depth_format(SURFACE_FORMAT_3);
  return options;
}

RenderTarget Target(SurfaceFormat format, uint32_t width, uint32_t height) {
  RenderTarget target;
  target.set_format(format);
  target.set_width(width);
  target.set_height(height);
  return target;
}

RenderTargetsInfo FullRenderTargets() {
  RenderTargetsInfo info;
  // A single buffer is added. In the reply bytes its color target is field 1 and its depth target
  // is field 2 of RenderBufferInfo.
  RenderBufferInfo* buffer = info.add_buffers();
  *buffer->mutable_color() = Target(SURFACE_FORMAT_1, 1920, 1080);
  *buffer->mutable_depth() = Target(SURFACE_FORMAT_5, 1920, 1080);
  info.set_value_2(3);
  info.set_value_3(0.5f);
  info.set_value_4(0.25f);
  return info;
}

StartNewContract_Reply FullContractReply() {
  StartNewContract_Reply reply;
  // QN_RESULT_1 encodes as Varint(1, 1), and contract id 77 as Varint(3, 77), in the expected
  // reply bytes.
  reply.set_result(QN_RESULT_1);
  reply.set_return_code(StartNewContract::RETURN_CODE_4);
  reply.set_contract_id(77);
  *reply.mutable_virtual_camera_info() = FullCameraArray();
  *reply.mutable_clip_extents() = FullExtentsArray();
  return reply;
}

CreateClient_Reply FullCreateClientReply() {
  CreateClient_Reply reply;
  reply.set_result(QN_RESULT_7);
  reply.mutable_codec()->set_type(qn::rss::Codec::CODEC_TYPE_1);
  reply.mutable_codec()->set_parameter(3);
  // Two serializer types are added in the order 2 then 0. The expected bytes keep that order
  // rather than sorting.
  reply.add_serializer_types(qn::rss::RESOURCE_SERIALIZER_TYPE_2);
  reply.add_serializer_types(qn::rss::RESOURCE_SERIALIZER_TYPE_0);
  reply.set_value_4(true);
  return reply;
}

// Nested Reply types have underscore names in C++ but dotted full names, e.g. CreateClient_Reply
// is "qn.sd.CreateClient.Reply".
TEST(SdkSchemaGraphicsTest, TypeNames) {
  ExpectTypeNames({
      {Options::default_instance(), "qn.sd.Options"},
      {FrameParams::default_instance(), "qn.sd.FrameParams"},
      {RenderTarget::default_instance(), "qn.sd.RenderTarget"},
      {RenderBufferInfo::default_instance(), "qn.sd.RenderBufferInfo"},
      {RenderTargetsInfo::default_instance(), "qn.sd.RenderTargetsInfo"},
      {ClipExtentsInfo::default_instance(), "qn.sd.ClipExtentsInfo"},
      {ClipExtentsInfoArray::default_instance(), "qn.sd.ClipExtentsInfoArray"},
      {VirtualCameraInfo::default_instance(), "qn.sd.VirtualCameraInfo"},
      {VirtualCameraInfoArray::default_instance(), "qn.sd.VirtualCameraInfoArray"},
      {CreateClient::default_instance(), "qn.sd.CreateClient"},
      {CreateClient_Reply::default_instance(), "qn.sd.CreateClient.Reply"},
      {DestroyClient::default_instance(), "qn.sd.DestroyClient"},
      {DestroyClient_Reply::default_instance(), "qn.sd.DestroyClient.Reply"},
      {GetRenderTargets::default_instance(), "qn.sd.GetRenderTargets"},
      {GetRenderTargets_Reply::default_instance(), "qn.sd.GetRenderTargets.Reply"},
      {GetClipExtents::default_instance(), "qn.sd.GetClipExtents"},
      {GetClipExtents_Reply::default_instance(), "qn.sd.GetClipExtents.Reply"},
      {SetFrameTimingHint::default_instance(), "qn.sd.SetFrameTimingHint"},
      {SetFrameTimingHint_Reply::default_instance(), "qn.sd.SetFrameTimingHint.Reply"},
      {StartNewContract::default_instance(), "qn.sd.StartNewContract"},
      {StartNewContract_Reply::default_instance(), "qn.sd.StartNewContract.Reply"},
  });
}

TEST(SdkSchemaGraphicsTest, WireBytesOfTheContractRecords) {
  {
    SCOPED_TRACE("virtual camera array");
    ExpectWireBytes(FullCameraArray(), CameraArrayBytes().Bytes());
  }
  {
    SCOPED_TRACE("clip extents array");
    ExpectWireBytes(FullExtentsArray(), ExtentsArrayBytes().Bytes());
  }
  {
    SCOPED_TRACE("start-new-contract reply");
    // The reply nests the two array encodings unchanged as fields 4 and 5. Any change in a camera
    // or extents record therefore breaks this case as well.
    ExpectWireBytes(FullContractReply(), WireEncoder()
                                             .Varint(1, 1)
                                             .Varint(2, 4)
                                             .Varint(3, 77)
                                             .Message(4, CameraArrayBytes())
                                             .Message(5, ExtentsArrayBytes())
                                             .Bytes());
  }
  {
    SCOPED_TRACE("start-new-contract request");
    StartNewContract request;
    *request.mutable_frame_params() = FullFrameParams();
    // 1 << 40 needs 41 bits, so its varint takes six bytes. This checks that value_2 carries a
    // 64-bit value.
    request.set_value_2(1ull << 40);
    ExpectWireBytes(request, WireEncoder().Message(1, FrameParamsBytes()).Varint(2, 1ull << 40).Bytes());
  }
  {
    SCOPED_TRACE("create-client request");
    CreateClient request;
    *request.mutable_options() = FullOptions();
    ExpectWireBytes(request, WireEncoder().Message(1, WireEncoder().Varint(1, 0x81).Varint(3, 7).Varint(4, 3)).Bytes());
  }
  {
    // serializer_types is not packed: one tagged element each.
    SCOPED_TRACE("create-client reply");
    ExpectWireBytes(FullCreateClientReply(), WireEncoder()
                                                 .Varint(1, 7)
                                                 .Message(2, WireEncoder().Varint(1, 1).Varint(2, 3))
                                                 .Varint(3, 2)
                                                 .Varint(3, 0)
                                                 .Varint(4, 1)
                                                 .Bytes());
  }
  {
    SCOPED_TRACE("render-targets reply");
    GetRenderTargets_Reply reply;
    reply.set_result(QN_RESULT_0);
    *reply.mutable_render_targets() = FullRenderTargets();
    // SURFACE_FORMAT_1 and SURFACE_FORMAT_5 appear as varints 1 and 5, with the 1920 by 1080 size
    // at fields 2 and 3 of each target.
    const WireEncoder buffer = WireEncoder()
                                   .Message(1, WireEncoder().Varint(1, 1).Varint(2, 1920).Varint(3, 1080))
                                   .Message(2, WireEncoder().Varint(1, 5).Varint(2, 1920).Varint(3, 1080));
    ExpectWireBytes(reply, WireEncoder()
                               .Varint(1, 0)
                               .Message(2, WireEncoder().Message(1, buffer).Varint(2, 3).Float(3, 0.5f).Float(4, 0.25f))
                               .Bytes());
  }
  {
    SCOPED_TRACE("frame timing hint");
    SetFrameTimingHint request;
    request.set_frame_timing_hint(-3);
    // Both the setter and the encoder take -3, so the check holds only if the field's encoding
    // matches how WireEncoder::Varint writes a negative number.
    ExpectWireBytes(request, WireEncoder().Varint(1, -3).Bytes());
  }
  // Going through MessageLite pointers lets one loop cover three unrelated request types.
  // GetTypeName labels each iteration.
  for (const google::protobuf::MessageLite* empty : std::initializer_list<const google::protobuf::MessageLite*>{
           &DestroyClient::default_instance(), &GetRenderTargets::default_instance(),
           &GetClipExtents::default_instance()}) {
    SCOPED_TRACE(empty->GetTypeName());
    // A default instance passes IsInitialized, so none of these three requests has a required
    // field. Each is expected to serialize to no bytes.
    EXPECT_TRUE(empty->IsInitialized());
    ExpectWireBytes(*empty, "");
  }
}

TEST(SdkSchemaGraphicsTest, PackedSerializerTypesAreWrittenBackOneTagEach) {
  // The input writes serializer types 1, 2, 0 as one packed field-3 record. The parser accepts it
  // and reads three elements.
  const CreateClient_Reply reply =
      ParsePartial<CreateClient_Reply>(WireEncoder().Varint(1, 0).PackedVarints(3, {1, 2, 0}).Bytes());
  ASSERT_EQ(reply.serializer_types_size(), 3);
  // On output each element gets its own tag in the original order. Hex strings make a mismatch
  // readable in the failure message.
  EXPECT_EQ(testsupport::HexBytes(reply.SerializePartialAsString()),
            testsupport::HexBytes(WireEncoder().Varint(1, 0).Varint(3, 1).Varint(3, 2).Varint(3, 0).Bytes()));
}

TEST(SdkSchemaGraphicsTest, RequiredFields) {
  // Each case names a mutation of the full message and gives a flag. The flag is true only where
  // the mutation clears optional or repeated fields, such as values 7 to 9 here. Every single
  // required field that is cleared gives false.
  ExpectRequiredFields<FrameParams>(FullFrameParams(), {
      {"value 1 dropped", [](FrameParams& m) { m.clear_value_1(); }, false},
      {"value 2 dropped", [](FrameParams& m) { m.clear_value_2(); }, false},
      {"value 3 dropped", [](FrameParams& m) { m.clear_value_3(); }, false},
      {"value 4 dropped", [](FrameParams& m) { m.clear_value_4(); }, false},
      {"value 5 dropped", [](FrameParams& m) { m.clear_value_5(); }, false},
      {"value 6 dropped", [](FrameParams& m) { m.clear_value_6(); }, false},
      {"values 7 to 9 dropped",
       [](FrameParams& m) {
         m.clear_value_7();
         m.clear_value_8();
         m.clear_value_9();
       },
       true},
  });
  ExpectRequiredFields<VirtualCameraInfo>(FullCamera(0), {
      {"id dropped", [](VirtualCameraInfo& m) { m.clear_virtual_camera_id(); }, false},
      {"projection dropped", [](VirtualCameraInfo& m) { m.clear_projection(); }, false},
      {"empty projection", [](VirtualCameraInfo& m) { m.mutable_projection()->clear_values(); }, true},
      {"transform dropped", [](VirtualCameraInfo& m) { m.clear_transform(); }, false},
      {"left dropped", [](VirtualCameraInfo& m) { m.clear_left_half_angle(); }, false},
      {"right dropped", [](VirtualCameraInfo& m) { m.clear_right_half_angle(); }, false},
      {"top dropped", [](VirtualCameraInfo& m) { m.clear_top_half_angle(); }, false},
      {"bottom dropped", [](VirtualCameraInfo& m) { m.clear_bottom_half_angle(); }, false},
  });
  ExpectRequiredFields<VirtualCameraInfoArray>(FullCameraArray(), {
      {"count dropped", [](VirtualCameraInfoArray& m) { m.clear_num_virtual_cameras(); }, false},
      {"viewport dropped", [](VirtualCameraInfoArray& m) { m.clear_viewport(); }, false},
      {"viewport lacks h", [](VirtualCameraInfoArray& m) { m.mutable_viewport()->clear_h(); }, false},
      {"no cameras, count 2", [](VirtualCameraInfoArray& m) { m.clear_virtual_cameras(); }, true},
      {"a camera lacks an angle",
       [](VirtualCameraInfoArray& m) { m.mutable_virtual_cameras(1)->clear_top_half_angle(); }, false},
  });
  ExpectRequiredFields<ClipExtentsInfoArray>(FullExtentsArray(), {
      {"full extents dropped", [](ClipExtentsInfoArray& m) { m.clear_full_extents(); }, false},
      {"count dropped", [](ClipExtentsInfoArray& m) { m.clear_num_virtual_cameras(); }, false},
      {"empty list, count 2", [](ClipExtentsInfoArray& m) { m.clear_virtual_camera_extents(); }, true},
      {"an entry lacks its id",
       [](ClipExtentsInfoArray& m) { m.mutable_virtual_camera_extents(0)->clear_virtual_camera_id(); }, false},
      {"full extents lack the transform",
       [](ClipExtentsInfoArray& m) { m.mutable_full_extents()->clear_transform(); }, false},
  });
  ExpectRequiredFields<StartNewContract_Reply>(FullContractReply(), {
      {"no clip extents", [](StartNewContract_Reply& m) { m.clear_clip_extents(); }, true},
      {"clip extents lack count",
       [](StartNewContract_Reply& m) { m.mutable_clip_extents()->clear_num_virtual_cameras(); }, false},
      {"a camera lacks its id",
       [](StartNewContract_Reply& m) {
         m.mutable_virtual_camera_info()->mutable_virtual_cameras(0)->clear_virtual_camera_id();
       },
       false},
      {"result dropped", [](StartNewContract_Reply& m) { m.clear_result(); }, false},
      {"return code dropped", [](StartNewContract_Reply& m) { m.clear_return_code(); }, false},
      {"contract id dropped", [](StartNewContract_Reply& m) { m.clear_contract_id(); }, false},
      {"cameras dropped", [](StartNewContract_Reply& m) { m.clear_virtual_camera_info(); }, false},
  });
  ExpectRequiredFields<CreateClient_Reply>(FullCreateClientReply(), {
      {"result alone",
       [](CreateClient_Reply& m) {
         m.clear_codec();
         m.clear_serializer_types();
         m.clear_value_4();
       },
       true},
      {"codec without type", [](CreateClient_Reply& m) { m.mutable_codec()->clear_type(); }, false},
      {"result dropped", [](CreateClient_Reply& m) { m.clear_result(); }, false},
  });
  ExpectRequiredFields<Options>(FullOptions(), {
      {"flags dropped", [](Options& m) { m.clear_flags(); }, false},
      {"colour format dropped", [](Options& m) { m.clear_color_format(); }, false},
      {"depth format dropped", [](Options& m) { m.clear_depth_format(); }, false},
  });
  ExpectRequiredFields<RenderTargetsInfo>(FullRenderTargets(), {
      {"no buffers", [](RenderTargetsInfo& m) { m.clear_buffers(); }, true},
      {"a buffer lacks depth", [](RenderTargetsInfo& m) { m.mutable_buffers(0)->clear_depth(); }, false},
      {"a target lacks height",
       [](RenderTargetsInfo& m) { m.mutable_buffers(0)->mutable_color()->clear_height(); }, false},
      {"value 2 dropped", [](RenderTargetsInfo& m) { m.clear_value_2(); }, false},
      {"value 3 dropped", [](RenderTargetsInfo& m) { m.clear_value_3(); }, false},
      {"value 4 dropped", [](RenderTargetsInfo& m) { m.clear_value_4(); }, false},
  });
}

TEST(SdkSchemaGraphicsTest, DefaultsAndClear) {
  // The lambda reads the message after it has been cleared. value_7 and value_8 return their
  // declared defaults of 1 and 1000 even though has_ reports them unset.
  ExpectDefaultsAndClear<FrameParams>(FullFrameParams(), [](const FrameParams& p) {
    EXPECT_EQ(p.value_7(), 1);
    EXPECT_EQ(p.value_8(), 1000.0f);
    EXPECT_FALSE(p.has_value_7());
    EXPECT_FALSE(p.has_value_8());
    EXPECT_FALSE(p.value_9());
    EXPECT_EQ(p.value_4(), 0);
  });
  // After clearing, the enum getters fall back to the zero-numbered values QN_RESULT_0 and
  // RETURN_CODE_0.
  ExpectDefaultsAndClear<StartNewContract_Reply>(FullContractReply(), [](const StartNewContract_Reply& r) {
    EXPECT_EQ(r.result(), QN_RESULT_0);
    EXPECT_EQ(r.return_code(), StartNewContract::RETURN_CODE_0);
    EXPECT_FALSE(r.has_clip_extents());
  });
  ExpectDefaultsAndClear<Options>(FullOptions(), [](const Options& o) {
    EXPECT_EQ(o.color_format(), SURFACE_FORMAT_0);
    EXPECT_EQ(o.depth_format(), SURFACE_FORMAT_0);
  });
  // Each of the six reply types goes through the same result-field check with QN_RESULT_0, the
  // value a cleared StartNewContract reply reads above.
  ExpectResultField<CreateClient_Reply>(QN_RESULT_0);
  ExpectResultField<DestroyClient_Reply>(QN_RESULT_0);
  ExpectResultField<GetRenderTargets_Reply>(QN_RESULT_0);
  ExpectResultField<GetClipExtents_Reply>(QN_RESULT_0);
  ExpectResultField<SetFrameTimingHint_Reply>(QN_RESULT_0);
  ExpectResultField<StartNewContract_Reply>(QN_RESULT_0);
}

TEST(SdkSchemaGraphicsTest, EnumRanges) {
  // The last test parses 8 for SurfaceFormat and 5 for the return code, one past each of these
  // ranges.
  ExpectEnumRanges({
      {"SurfaceFormat", SurfaceFormat_IsValid, Values(0, 7)},
      {"StartNewContract.ReturnCode", StartNewContract_ReturnCode_IsValid, Values(0, 4)},
  });
}

TEST(SdkSchemaGraphicsTest, OutOfRangeEnumsAndUndeclaredNumbersOnTheWire) {
  const std::string field2 = WireEncoder().Varint(2, 1).Bytes();
  // Colour format 8 is outside SurfaceFormat, so the parser does not set color_format. Because
  // that field is required, the message is not initialized. ParsePartial still returns it.
  const Options badColour =
      ParsePartial<Options>(WireEncoder().Varint(1, 0).Varint(2, 1).Varint(3, 8).Varint(4, 0).Bytes());
  EXPECT_FALSE(badColour.has_color_format());
  EXPECT_TRUE(badColour.has_depth_format());
  EXPECT_FALSE(badColour.IsInitialized());

  // Options declares no field 2. Its bytes are kept as unknown fields exactly as they were read.
  const Options withField2 = ParsePartial<Options>(WireEncoder().Varint(1, 0).Varint(2, 1).Bytes());
  EXPECT_EQ(withField2.unknown_fields(), field2);

  const std::string field4 = WireEncoder().Float(4, 1.0f).Bytes();
  // An undeclared float at field 4 of a camera is kept as unknown and does not affect whether the
  // camera is complete.
  const VirtualCameraInfo withField4 = ParsePartial<VirtualCameraInfo>(CameraBytes(0).Bytes() + field4);
  EXPECT_EQ(withField4.unknown_fields(), field4);
  EXPECT_TRUE(withField4.IsInitialized());

  // Return code 5, format 8 and result 8 are each rejected in the same way: the field reads as
  // unset after parsing.
  const StartNewContract_Reply badCode = ParsePartial<StartNewContract_Reply>(WireEncoder().Varint(2, 5).Bytes());
  EXPECT_FALSE(badCode.has_return_code());
  const RenderTarget badFormat = ParsePartial<RenderTarget>(WireEncoder().Varint(1, 8).Bytes());
  EXPECT_FALSE(badFormat.has_format());
  const DestroyClient_Reply badResult = ParsePartial<DestroyClient_Reply>(WireEncoder().Varint(1, 8).Bytes());
  EXPECT_FALSE(badResult.has_result());
}

}  // namespace
