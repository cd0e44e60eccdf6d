/*
 * Checks the qn.sd planes query, create, destroy and query-begin messages. FullQuery sets every
 * query field, and QueryBytes spells out the expected encoding, which is reused as the nested
 * record inside the query-begin request. The tests cover golden bytes, which fields are required
 * down into the query's bounds, how a cleared create reply reads, and the result field of each
 * reply.
 */
#include <gtest/gtest.h>

#include "planes.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

static_assert(std::is_same_v<QNPlanesQueryBegin::Reply, QNPlanesQueryBegin_Reply>);

// The bounds reuse the shared center and rotation fixtures, while the extents get their own values
// so that a swapped field would show in the bytes.
QNPlanesQuery FullQuery() {
  QNPlanesQuery query;
  query.set_value_1(1);
  *query.mutable_bounds_center() = FullVec3();
  *query.mutable_bounds_rotation() = FullQuaternion();
  query.mutable_bounds_extents()->set_x(2.0f);
  query.mutable_bounds_extents()->set_y(3.0f);
  query.mutable_bounds_extents()->set_z(4.0f);
  query.set_value_5(5);
  query.set_value_6(6.0f);
  query.set_value_7(7.0f);
  return query;
}

// Fixed 32-bit floats: tags 53 (0x35) and 61 (0x3d).
WireEncoder QueryBytes() {
  // Records are expected in field order 1 to 7: varints for fields 1 and 5, and nested records for
  // the three bounds fields.
  return WireEncoder()
      .Varint(1, 1)
      .Message(2, Vec3Bytes())
      .Message(3, QuaternionBytes())
      .Message(4, WireEncoder().Float(1, 2.0f).Float(2, 3.0f).Float(3, 4.0f))
      .Varint(5, 5)
      .Float(6, 6.0f)
      .Float(7, 7.0f);
}

TEST(SdkSchemaPlanesTest, TypeNames) {
  ExpectTypeNames({
      {QNPlanesQuery::default_instance(), "qn.sd.QNPlanesQuery"},
      {QNPlanesCreate::default_instance(), "qn.sd.QNPlanesCreate"},
      {QNPlanesCreate_Reply::default_instance(), "qn.sd.QNPlanesCreate.Reply"},
      {QNPlanesDestroy::default_instance(), "qn.sd.QNPlanesDestroy"},
      {QNPlanesDestroy_Reply::default_instance(), "qn.sd.QNPlanesDestroy.Reply"},
      {QNPlanesQueryBegin::default_instance(), "qn.sd.QNPlanesQueryBegin"},
      {QNPlanesQueryBegin_Reply::default_instance(), "qn.sd.QNPlanesQueryBegin.Reply"},
  });
}

TEST(SdkSchemaPlanesTest, WireBytes) {
  {
    SCOPED_TRACE("query begin");
    QNPlanesQueryBegin request;
    *request.mutable_query() = FullQuery();
    ExpectWireBytes(request, WireEncoder().Message(1, QueryBytes()).Bytes());
  }
  {
    SCOPED_TRACE("query begin reply");
    QNPlanesQueryBegin_Reply reply;
    reply.set_result(0);
    *reply.mutable_request_handle() = Handle(3);
    // The text is expected as a length-delimited record under field 3, after the handle.
    reply.set_value_3("text");
    ExpectWireBytes(reply, WireEncoder().Varint(1, 0).Message(2, HandleBytes(3)).String(3, "text").Bytes());
  }
  {
    SCOPED_TRACE("create reply and destroy request");
    QNPlanesCreate_Reply reply;
    // The negative result must match the varint record WireEncoder builds from -4 under field 1.
    reply.set_result(-4);
    *reply.mutable_handle() = Handle(3);
    ExpectWireBytes(reply, WireEncoder().Varint(1, -4).Message(2, HandleBytes(3)).Bytes());
    QNPlanesDestroy destroy;
    *destroy.mutable_handle() = Handle(3);
    ExpectWireBytes(destroy, WireEncoder().Message(1, HandleBytes(3)).Bytes());
  }
}

TEST(SdkSchemaPlanesTest, RequiredFields) {
  ExpectRequiredFields<QNPlanesQuery>(FullQuery(), {
      {"value 1 dropped", [](QNPlanesQuery& m) { m.clear_value_1(); }, false},
      {"centre dropped", [](QNPlanesQuery& m) { m.clear_bounds_center(); }, false},
      {"rotation lacks x", [](QNPlanesQuery& m) { m.mutable_bounds_rotation()->clear_x(); }, false},
      {"rotation lacks w", [](QNPlanesQuery& m) { m.mutable_bounds_rotation()->clear_w(); }, false},
      {"extents dropped", [](QNPlanesQuery& m) { m.clear_bounds_extents(); }, false},
      {"value 5 dropped", [](QNPlanesQuery& m) { m.clear_value_5(); }, false},
      {"value 6 dropped", [](QNPlanesQuery& m) { m.clear_value_6(); }, false},
      {"value 7 dropped", [](QNPlanesQuery& m) { m.clear_value_7(); }, false},
  });
  QNPlanesQueryBegin_Reply reply;
  reply.set_result(0);
  *reply.mutable_request_handle() = Handle(3);
  reply.set_value_3("text");
  // The text field is optional, while the result and the handle are required.
  ExpectRequiredFields<QNPlanesQueryBegin_Reply>(reply, {
      {"no text", [](QNPlanesQueryBegin_Reply& m) { m.clear_value_3(); }, true},
      {"handle dropped", [](QNPlanesQueryBegin_Reply& m) { m.clear_request_handle(); }, false},
      {"result dropped", [](QNPlanesQueryBegin_Reply& m) { m.clear_result(); }, false},
  });
  QNPlanesQueryBegin request;
  *request.mutable_query() = FullQuery();
  // A missing value deep in the query's rotation makes the outer request uninitialized.
  ExpectRequiredFields<QNPlanesQueryBegin>(request, {
      {"query rotation lacks z", [](QNPlanesQueryBegin& m) { m.mutable_query()->mutable_bounds_rotation()->clear_z(); },
       false},
  });
  // A destroy request without a handle is not initialized.
  EXPECT_FALSE(QNPlanesDestroy().IsInitialized());
}

TEST(SdkSchemaPlanesTest, DefaultsAndClear) {
  QNPlanesCreate_Reply reply;
  reply.set_result(0);
  *reply.mutable_handle() = Handle(3);
  // A cleared handle reads the all-bits value and is not marked present.
  ExpectDefaultsAndClear<QNPlanesCreate_Reply>(reply, [](const QNPlanesCreate_Reply& r) {
    EXPECT_EQ(r.handle().value(), ~uint64_t{0});
    EXPECT_FALSE(r.has_handle());
  });
  ExpectResultField<QNPlanesCreate_Reply>(4);
  ExpectResultField<QNPlanesDestroy_Reply>(4);
  ExpectResultField<QNPlanesQueryBegin_Reply>(4);
}

}  // namespace
