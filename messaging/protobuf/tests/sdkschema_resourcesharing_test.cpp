/*
 * Pins the wire format and proto2 behaviour of the qn.rss resource-sharing messages. Paired
 * helpers build each fully set message and, separately, the bytes it should serialize to with
 * WireEncoder, so any schema change shows up as a byte mismatch. Larger fixtures nest smaller ones
 * the same way on both sides: FullPackage holds FullResource, which holds FullSurface,
 * GpuSerializer and FullContract, just as ResourceBytes holds SurfaceBytes, GpuSerializerBytes and
 * ContractBytes. The remaining tests cover type names, oneof switching and merging, which fields
 * are required, defaults after clearing, enum ranges, and how out-of-range or undeclared values
 * are kept as unknown fields.
 */
#include <gtest/gtest.h>

#include "resourcesharingservice.pb.h"
#include "schematest.h"

namespace {

using namespace schematest;
using namespace qn::rss;

// The generated nested enum alias and its top-level name must be the same type, so the tests can
// use either spelling.
static_assert(std::is_same_v<Codec::CodecType, Codec_CodecType>);
// Codec's type enum declares only the value 1 (see EnumRanges), which is why a cleared type still
// reads as CODEC_TYPE_1.
static_assert(Codec::CODEC_TYPE_1 == 1);

// Both fields are set, and 0xffffffff is the largest parameter, so it forces the longest varint.
Codec FullCodec() {
  Codec codec;
  codec.set_type(Codec::CODEC_TYPE_1);
  codec.set_parameter(0xffffffffu);
  return codec;
}

// An unsigned 32-bit parameter never takes more than five bytes.
WireEncoder CodecBytes() { return WireEncoder().Varint(1, 1).Varint(2, 0xffffffffu); }

// value_4 is -1, so the int32 is written sign-extended as a 10-byte varint, matching Varint(4, -1)
// in ContractBytes.
ContractInfo FullContract() {
  ContractInfo contract;
  contract.set_contract_id(12);
  contract.set_surface_type(SURFACE_TYPE_3);
  contract.set_value_4(-1);
  contract.set_origin(ORIGIN_COORDINATE_1);
  return contract;
}

// Field 2 is not declared.
WireEncoder ContractBytes() { return WireEncoder().Varint(1, 12).Varint(3, 3).Varint(4, -1).Varint(5, 1); }

// A negative width and a negative stride check sign extension on two fields at once, and height
// 1080 takes a two-byte varint.
SurfaceInformation FullSurface() {
  SurfaceInformation surface;
  surface.set_format(SURFACE_RESOURCE_FORMAT_4);
  surface.set_width(-1);
  surface.set_height(1080);
  surface.set_stride(-2);
  return surface;
}

// Fields appear in field-number order, which is the order the generated serializer writes them.
WireEncoder SurfaceBytes() { return WireEncoder().Varint(1, 4).Varint(2, -1).Varint(3, 1080).Varint(4, -2); }

// Sets the type, the memory_info submessage (field 2) and the gpu_info oneof member (field 5).
// Members 3 and 4 stay unset, so only field 5 appears in GpuSerializerBytes.
ResourceSerializer GpuSerializer() {
  ResourceSerializer serializer;
  serializer.set_type(RESOURCE_SERIALIZER_TYPE_2);
  serializer.mutable_memory_info()->set_value_1(1);
  serializer.mutable_memory_info()->set_value_2(2);
  GPUResourceSerializerInfo* gpu = serializer.mutable_gpu_info();
  gpu->set_value_1(10);
  gpu->set_value_2(20);
  gpu->set_value_3(30);
  gpu->set_value_4(40);
  return serializer;
}

// Each Message call wraps the inner encoder's bytes behind a key and a length, as a
// length-delimited submessage.
WireEncoder GpuSerializerBytes() {
  return WireEncoder()
      .Varint(1, 2)
      .Message(2, WireEncoder().Varint(1, 1).Varint(2, 2))
      .Message(5, WireEncoder().Varint(1, 10).Varint(2, 20).Varint(3, 30).Varint(4, 40));
}

// The context holds the contract through its kind oneof, so the contract bytes sit two levels
// deep: field 5 of the resource, then field 1 of the context.
SharedResource FullResource() {
  SharedResource resource;
  resource.set_value_1(100);
  resource.set_value_2(200);
  *resource.mutable_surface_information() = FullSurface();
  *resource.mutable_serializer() = GpuSerializer();
  *resource.mutable_context()->mutable_contract_info() = FullContract();
  return resource;
}

// Mirrors FullResource field for field, so a change to a nested helper changes both sides
// together.
WireEncoder ResourceBytes() {
  return WireEncoder()
      .Varint(1, 100)
      .Varint(2, 200)
      .Message(3, SurfaceBytes())
      .Message(4, GpuSerializerBytes())
      .Message(5, WireEncoder().Message(1, ContractBytes()));
}

// Holds one resource in the repeated field, with value 5 at field 1.
ResourcePackage FullPackage() {
  ResourcePackage package;
  package.set_value(5);
  *package.add_resources() = FullResource();
  return package;
}

// Fails if any message is renamed or moved out of the qn.rss package.
TEST(SdkSchemaResourceSharingTest, TypeNames) {
  ExpectTypeNames({
      {Codec::default_instance(), "qn.rss.Codec"},
      {DefaultResourceSerializerInfo::default_instance(), "qn.rss.DefaultResourceSerializerInfo"},
      {CodecResourceSerializerInfo::default_instance(), "qn.rss.CodecResourceSerializerInfo"},
      {GPUResourceSerializerInfo::default_instance(), "qn.rss.GPUResourceSerializerInfo"},
      {ResourceMemoryInfo::default_instance(), "qn.rss.ResourceMemoryInfo"},
      {ResourceSerializer::default_instance(), "qn.rss.ResourceSerializer"},
      {ResourceSharingConfig::default_instance(), "qn.rss.ResourceSharingConfig"},
      {ContractInfo::default_instance(), "qn.rss.ContractInfo"},
      {ResourceContext::default_instance(), "qn.rss.ResourceContext"},
      {SurfaceInformation::default_instance(), "qn.rss.SurfaceInformation"},
      {SharedResource::default_instance(), "qn.rss.SharedResource"},
      {ResourcePackage::default_instance(), "qn.rss.ResourcePackage"},
      {SerializationResult::default_instance(), "qn.rss.SerializationResult"},
  });
}

TEST(SdkSchemaResourceSharingTest, WireBytes) {
  {
    SCOPED_TRACE("resource package");
    // The single repeated resource becomes one length-delimited field 2 entry holding all of
    // ResourceBytes.
    ExpectWireBytes(FullPackage(), WireEncoder().Varint(1, 5).Message(2, ResourceBytes()).Bytes());
  }
  {
    SCOPED_TRACE("codec");
    const std::string expected = CodecBytes().Bytes();
    ExpectWireBytes(FullCodec(), expected);
    // The type takes 2 bytes (key plus value 1), and the parameter takes a one-byte key plus a
    // five-byte varint for 0xffffffff, giving 8 in all.
    EXPECT_EQ(expected.size(), 2u + 6u);
  }
  {
    SCOPED_TRACE("serializer with the default member");
    ResourceSerializer serializer;
    // The type is 0 but was set, so proto2 presence still writes it as Varint(1, 0).
    serializer.set_type(RESOURCE_SERIALIZER_TYPE_0);
    serializer.mutable_default_info()->set_format(SURFACE_RESOURCE_FORMAT_2);
    ExpectWireBytes(serializer, WireEncoder().Varint(1, 0).Message(3, WireEncoder().Varint(1, 2)).Bytes());
  }
  {
    // The codec member nests a full Codec at field 1 inside field 4. Its value_2 of -7 takes the
    // sign-extended 10-byte form, while value_3 of 7 takes one byte.
    SCOPED_TRACE("serializer with the codec member");
    ResourceSerializer serializer;
    serializer.set_type(RESOURCE_SERIALIZER_TYPE_1);
    CodecResourceSerializerInfo* info = serializer.mutable_codec_info();
    *info->mutable_codec() = FullCodec();
    info->set_value_2(-7);
    info->set_value_3(7);
    ExpectWireBytes(serializer, WireEncoder()
                                    .Varint(1, 1)
                                    .Message(4, WireEncoder().Message(1, CodecBytes()).Varint(2, -7).Varint(3, 7))
                                    .Bytes());
  }
  {
    SCOPED_TRACE("sharing config");
    ResourceSharingConfig config;
    *config.mutable_serializer() = GpuSerializer();
    // The config adds nothing but a field 1 wrapper around the serializer bytes.
    ExpectWireBytes(config, WireEncoder().Message(1, GpuSerializerBytes()).Bytes());
  }
  {
    SCOPED_TRACE("serialization result");
    SerializationResult result;
    result.set_result(RESULT_502);
    result.set_value_2(2);
    result.set_value_3(3);
    // 502 is above 127, so it takes a two-byte varint.
    ExpectWireBytes(result, WireEncoder().Varint(1, 502).Varint(2, 2).Varint(3, 3).Bytes());
  }
}

TEST(SdkSchemaResourceSharingTest, OneofMembers) {
  ResourceSerializer serializer = GpuSerializer();
  EXPECT_EQ(serializer.info_case(), ResourceSerializer::kGpuInfo);
  // Oneof case values equal the members' field numbers, which is why the case can be compared with
  // a plain integer below.
  EXPECT_EQ(static_cast<int>(ResourceSerializer::kDefaultInfo), 3);
  EXPECT_EQ(static_cast<int>(ResourceSerializer::kCodecInfo), 4);
  EXPECT_EQ(static_cast<int>(ResourceSerializer::kGpuInfo), 5);

  // Selecting the default member discards the GPU member that was there.
  serializer.mutable_default_info();
  EXPECT_EQ(serializer.info_case(), 3);
  EXPECT_FALSE(serializer.has_gpu_info());
  // clear_info empties only the oneof; memory_info lies outside it and survives.
  serializer.clear_info();
  EXPECT_EQ(serializer.info_case(), ResourceSerializer::INFO_NOT_SET);
  EXPECT_TRUE(serializer.has_memory_info());

  // Member 3 then member 5 on the wire: the last one read is the one kept.
  const ResourceSerializer lastWins = ParsePartial<ResourceSerializer>(
      WireEncoder().Varint(1, 0).Message(3, WireEncoder().Varint(1, 1)).Message(5, WireEncoder().Varint(1, 9)).Bytes());
  EXPECT_EQ(lastWins.info_case(), 5);
  EXPECT_FALSE(lastWins.has_default_info());
  // The value 9 comes from the later submessage, and nothing from member 3 remains.
  EXPECT_EQ(lastWins.gpu_info().value_1(), 9u);

  // The same member twice: merged.
  const ResourceSerializer merged = ParsePartial<ResourceSerializer>(WireEncoder()
                                                                         .Message(4, WireEncoder().Varint(2, 1))
                                                                         .Message(4, WireEncoder().Varint(3, 2))
                                                                         .Bytes());
  // Two field 4 entries for the same member merge into one submessage, and each entry contributes
  // its own field.
  EXPECT_EQ(merged.codec_info().value_2(), 1);
  EXPECT_EQ(merged.codec_info().value_3(), 2);

  // An empty context has no oneof member selected, counts as initialized and serializes to
  // nothing.
  ResourceContext context;
  EXPECT_EQ(context.kind_case(), ResourceContext::KIND_NOT_SET);
  EXPECT_TRUE(context.IsInitialized());
  ExpectWireBytes(context, "");
  // Asking for a mutable member selects it even while it stays empty.
  context.mutable_contract_info();
  EXPECT_EQ(context.kind_case(), 1);
}

// Each case mutates a copy of the full message. The flag says whether the result should still be
// initialized: true where only optional parts go, false where a required field goes missing.
TEST(SdkSchemaResourceSharingTest, RequiredFields) {
  ExpectRequiredFields<ResourcePackage>(FullPackage(), {
      {"no resources", [](ResourcePackage& m) { m.clear_resources(); }, true},
      {"value dropped", [](ResourcePackage& m) { m.clear_value(); }, false},
      {"resource lacks value 1", [](ResourcePackage& m) { m.mutable_resources(0)->clear_value_1(); }, false},
      {"resource lacks value 2", [](ResourcePackage& m) { m.mutable_resources(0)->clear_value_2(); }, false},
      {"resource without its optional parts",
       [](ResourcePackage& m) {
         // Dropping all three optional submessages leaves a valid resource. Once a submessage is
         // present, though, its own required fields count, as the surface and contract cases show.
         m.mutable_resources(0)->clear_surface_information();
         m.mutable_resources(0)->clear_serializer();
         m.mutable_resources(0)->clear_context();
       },
       true},
      {"surface lacks height",
       [](ResourcePackage& m) { m.mutable_resources(0)->mutable_surface_information()->clear_height(); }, false},
      {"surface lacks width",
       [](ResourcePackage& m) { m.mutable_resources(0)->mutable_surface_information()->clear_width(); }, false},
      {"surface lacks format",
       [](ResourcePackage& m) { m.mutable_resources(0)->mutable_surface_information()->clear_format(); }, false},
      {"surface without stride",
       [](ResourcePackage& m) { m.mutable_resources(0)->mutable_surface_information()->clear_stride(); }, true},
      {"contract lacks its id",
       [](ResourcePackage& m) {
         m.mutable_resources(0)->mutable_context()->mutable_contract_info()->clear_contract_id();
       },
       false},
      {"contract with its id only",
       [](ResourcePackage& m) {
         // Only contract_id is required in the contract.
         ContractInfo* contract = m.mutable_resources(0)->mutable_context()->mutable_contract_info();
         contract->clear_surface_type();
         contract->clear_value_4();
         contract->clear_origin();
       },
       true},
  });
  // Switching to an empty default or codec member also drops the GPU member, so those cases show
  // that neither empty member needs anything. A codec placed inside the codec member does need its
  // type.
  ExpectRequiredFields<ResourceSerializer>(GpuSerializer(), {
      {"type dropped", [](ResourceSerializer& m) { m.clear_type(); }, false},
      {"no memory info, no member",
       [](ResourceSerializer& m) {
         // Both memory_info and the oneof are optional, yet memory_info needs its value_2 once
         // present.
         m.clear_memory_info();
         m.clear_info();
       },
       true},
      {"memory info lacks value 2", [](ResourceSerializer& m) { m.mutable_memory_info()->clear_value_2(); }, false},
      {"GPU member lacks value 1", [](ResourceSerializer& m) { m.mutable_gpu_info()->clear_value_1(); }, false},
      {"GPU member lacks value 2", [](ResourceSerializer& m) { m.mutable_gpu_info()->clear_value_2(); }, false},
      {"GPU member without values 3 and 4",
       [](ResourceSerializer& m) {
         // Only value_1 and value_2 of the GPU member are required.
         m.mutable_gpu_info()->clear_value_3();
         m.mutable_gpu_info()->clear_value_4();
       },
       true},
      {"empty default member", [](ResourceSerializer& m) { m.mutable_default_info(); }, true},
      {"empty codec member", [](ResourceSerializer& m) { m.mutable_codec_info(); }, true},
      {"codec member whose codec lacks type",
       [](ResourceSerializer& m) { m.mutable_codec_info()->mutable_codec()->set_parameter(1); }, false},
  });
  // Zero in every field still counts as set, because the required check looks at presence, not
  // value.
  SerializationResult result;
  result.set_result(RESULT_0);
  result.set_value_2(0);
  result.set_value_3(0);
  ExpectRequiredFields<SerializationResult>(result, {
      {"result dropped", [](SerializationResult& m) { m.clear_result(); }, false},
      {"value 2 dropped", [](SerializationResult& m) { m.clear_value_2(); }, false},
      {"value 3 dropped", [](SerializationResult& m) { m.clear_value_3(); }, false},
  });
  // The type getter returns 1 even after clearing, but a required field must be present, so
  // clearing it fails initialization.
  ExpectRequiredFields<Codec>(FullCodec(), {
      {"type dropped although it reads 1", [](Codec& m) { m.clear_type(); }, false},
      {"parameter dropped", [](Codec& m) { m.clear_parameter(); }, true},
  });
}

// Each lambda checks the message after it is cleared: getters fall back to the declared defaults
// and presence is dropped.
TEST(SdkSchemaResourceSharingTest, DefaultsAndClear) {
  ExpectDefaultsAndClear<Codec>(FullCodec(), [](const Codec& c) {
    EXPECT_EQ(c.type(), Codec::CODEC_TYPE_1);
    // The first declared enum value, 1, is Codec's default, so type() reads CODEC_TYPE_1 while
    // has_type is false.
    EXPECT_FALSE(c.has_type());
    EXPECT_EQ(c.parameter(), 0u);
  });
  ExpectDefaultsAndClear<ResourceSerializer>(GpuSerializer(), [](const ResourceSerializer& s) {
    EXPECT_EQ(s.type(), RESOURCE_SERIALIZER_TYPE_0);
    EXPECT_EQ(s.info_case(), ResourceSerializer::INFO_NOT_SET);
    // Clearing also drops submessages that lie outside the oneof.
    EXPECT_FALSE(s.has_memory_info());
  });
  ExpectDefaultsAndClear<ContractInfo>(FullContract(), [](const ContractInfo& c) {
    EXPECT_EQ(c.surface_type(), SURFACE_TYPE_0);
    EXPECT_EQ(c.origin(), ORIGIN_COORDINATE_0);
    EXPECT_EQ(c.value_4(), 0);
  });
  ExpectDefaultsAndClear<SurfaceInformation>(FullSurface(), [](const SurfaceInformation& s) {
    EXPECT_EQ(s.format(), SURFACE_RESOURCE_FORMAT_0);
    EXPECT_EQ(s.stride(), 0);
  });
}

// Values(a, b) covers an inclusive span. Result is sparse, so its values are listed outright.
TEST(SdkSchemaResourceSharingTest, EnumRanges) {
  ExpectEnumRanges({
      {"Codec.CodecType", Codec_CodecType_IsValid, {1}},
      {"OriginCoordinate", OriginCoordinate_IsValid, Values(0, 1)},
      {"ResourceSerializerType", ResourceSerializerType_IsValid, Values(0, 2)},
      {"Result", Result_IsValid, {0, 1, 500, 501, 502}},
      {"SurfaceResourceFormat", SurfaceResourceFormat_IsValid, Values(0, 4)},
      {"SurfaceType", SurfaceType_IsValid, Values(0, 3)},
  });
}

// Out-of-range enum values are not stored in the field. Because result is required, the parsed
// message is then not initialized.
TEST(SdkSchemaResourceSharingTest, OutOfRangeEnumsAndUndeclaredFieldTwoOnTheWire) {
  // 2 and 499 fall in the gaps of Result, and 503 lies just past its end.
  for (int value : {2, 499, 503}) {
    SCOPED_TRACE(value);
    const SerializationResult result =
        ParsePartial<SerializationResult>(WireEncoder().Varint(1, value).Varint(2, 0).Varint(3, 0).Bytes());
    EXPECT_FALSE(result.has_result());
    EXPECT_FALSE(result.IsInitialized());
  }
  const ContractInfo contract =
      ParsePartial<ContractInfo>(WireEncoder().Varint(1, 1).Varint(3, 4).Varint(5, 2).Bytes());
  // 4 is past SurfaceType's last value of 3, and 2 is past OriginCoordinate's last value of 1, so
  // neither field is set.
  EXPECT_FALSE(contract.has_surface_type());
  EXPECT_FALSE(contract.has_origin());
  // Both rejected values stay among the unknown fields, tag and value, in arrival order.
  EXPECT_EQ(contract.unknown_fields(), WireEncoder().Varint(3, 4).Varint(5, 2).Bytes());

  const std::string field2 = WireEncoder().Varint(2, 9).Bytes();
  // Field 2, appended after an otherwise valid contract, is kept byte for byte as an unknown
  // field.
  const ContractInfo withField2 = ParsePartial<ContractInfo>(ContractBytes().Bytes() + field2);
  EXPECT_EQ(withField2.unknown_fields(), field2);
}

}  // namespace
