/*
 * Checks the qn.sd raycast query, result, request and get-result messages. FullQuery and
 * FullResult pair with QueryBytes and ResultBytes, so when a message is nested in a request or
 * reply, the golden comparison reuses the same expectation. The result's state enum uses -1 both
 * as its default and as a valid value. The tests cover how that value is written, how cleared and
 * out-of-range states read back, and how a bool flag is normalized.
 */
#include <gtest/gtest.h>

#include "raycast.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

using State = QNRaycastResult_QNRaycastResultState;
// The nested enum name is an alias of the underscore-joined name, and the next check pins its
// lowest constant to -1.
static_assert(std::is_same_v<QNRaycastResult::QNRaycastResultState, State>);
static_assert(QNRaycastResult::RAYCAST_RESULT_STATE_MINUS_1 == -1);

// Direction is set to (0, 0, -1) and value_3 to all ones, so zeros, a negative float and a bool
// true all appear on the wire.
QNRaycastQuery FullQuery() {
  QNRaycastQuery query;
  *query.mutable_origin() = FullVec3();
  query.mutable_direction()->set_x(0.0f);
  query.mutable_direction()->set_y(0.0f);
  query.mutable_direction()->set_z(-1.0f);
  query.mutable_value_3()->set_x(1.0f);
  query.mutable_value_3()->set_y(1.0f);
  query.mutable_value_3()->set_z(1.0f);
  query.set_value_4(4);
  query.set_value_5(5);
  query.set_value_6(6.5f);
  query.set_value_7(true);
  return query;
}

// Zero floats in the direction are still written because they were set, and value_7 true is
// expected as varint 1.
WireEncoder QueryBytes() {
  return WireEncoder()
      .Message(1, Vec3Bytes())
      .Message(2, WireEncoder().Float(1, 0.0f).Float(2, 0.0f).Float(3, -1.0f))
      .Message(3, WireEncoder().Float(1, 1.0f).Float(2, 1.0f).Float(3, 1.0f))
      .Varint(4, 4)
      .Varint(5, 5)
      .Float(6, 6.5f)
      .Varint(7, 1);
}

// The state is a parameter so one fixture can check different enum values, including -1.
QNRaycastResult FullResult(State state) {
  QNRaycastResult result;
  *result.mutable_hit_point() = FullVec3();
  *result.mutable_hit_normal() = FullVec3();
  result.set_value_3(0.125f);
  result.set_state(state);
  return result;
}

// A state of -1 is an enum varint, sign-extended to ten bytes.
WireEncoder ResultBytes(int state) {
  return WireEncoder().Message(1, Vec3Bytes()).Message(2, Vec3Bytes()).Float(3, 0.125f).Varint(4, state);
}

TEST(SdkSchemaRaycastTest, TypeNames) {
  ExpectTypeNames({
      {QNRaycastQuery::default_instance(), "qn.sd.QNRaycastQuery"},
      {QNRaycastResult::default_instance(), "qn.sd.QNRaycastResult"},
      {QNRaycastRequest::default_instance(), "qn.sd.QNRaycastRequest"},
      {QNRaycastRequest_Reply::default_instance(), "qn.sd.QNRaycastRequest.Reply"},
      {QNRaycastGetResult::default_instance(), "qn.sd.QNRaycastGetResult"},
      {QNRaycastGetResult_Reply::default_instance(), "qn.sd.QNRaycastGetResult.Reply"},
  });
}

TEST(SdkSchemaRaycastTest, WireBytes) {
  {
    SCOPED_TRACE("query");
    ExpectWireBytes(FullQuery(), QueryBytes().Bytes());
  }
  {
    SCOPED_TRACE("result with state 2");
    ExpectWireBytes(FullResult(QNRaycastResult::RAYCAST_RESULT_STATE_2), ResultBytes(2).Bytes());
  }
  {
    SCOPED_TRACE("result with state -1 set");
    QNRaycastResult result;
    result.set_state(QNRaycastResult::RAYCAST_RESULT_STATE_MINUS_1);
    // Tag 20 is field 4 as a varint, and -1 then takes nine FF bytes and a final 01.
    EXPECT_EQ(testsupport::HexBytes(result.SerializePartialAsString()), "20 ff ff ff ff ff ff ff ff ff 01");
    ExpectWireBytes(FullResult(QNRaycastResult::RAYCAST_RESULT_STATE_MINUS_1), ResultBytes(-1).Bytes());
    // Parsing the -1 record sets the state again, so -1 is read as a known value.
    EXPECT_TRUE(ParsePartial<QNRaycastResult>(ResultBytes(-1).Bytes()).has_state());
  }
  {
    SCOPED_TRACE("request");
    QNRaycastRequest request;
    *request.mutable_query() = FullQuery();
    ExpectWireBytes(request, WireEncoder().Message(1, QueryBytes()).Bytes());
  }
  {
    SCOPED_TRACE("get-result reply");
    QNRaycastGetResult_Reply reply;
    // The negative result inside the reply must match WireEncoder's varint for -3.
    reply.set_result(-3);
    *reply.mutable_raycast_result() = FullResult(QNRaycastResult::RAYCAST_RESULT_STATE_0);
    ExpectWireBytes(reply, WireEncoder().Varint(1, -3).Message(2, ResultBytes(0)).Bytes());
  }
  {
    SCOPED_TRACE("request reply");
    QNRaycastRequest_Reply reply;
    reply.set_result(4);
    *reply.mutable_request_handle() = Handle(8);
    ExpectWireBytes(reply, WireEncoder().Varint(1, 4).Message(2, HandleBytes(8)).Bytes());
  }
}

TEST(SdkSchemaRaycastTest, RequiredFields) {
  ExpectRequiredFields<QNRaycastQuery>(FullQuery(), {
      {"origin dropped", [](QNRaycastQuery& m) { m.clear_origin(); }, false},
      {"direction dropped", [](QNRaycastQuery& m) { m.clear_direction(); }, false},
      {"value 3 lacks z", [](QNRaycastQuery& m) { m.mutable_value_3()->clear_z(); }, false},
      {"value 4 dropped", [](QNRaycastQuery& m) { m.clear_value_4(); }, false},
      {"value 5 dropped", [](QNRaycastQuery& m) { m.clear_value_5(); }, false},
      {"value 6 dropped", [](QNRaycastQuery& m) { m.clear_value_6(); }, false},
      {"value 7 dropped although false is meant", [](QNRaycastQuery& m) { m.clear_value_7(); }, false},
  });
  // State is required: clearing it makes the result uninitialized, even though state() then reads
  // -1, the value it could have held.
  ExpectRequiredFields<QNRaycastResult>(FullResult(QNRaycastResult::RAYCAST_RESULT_STATE_1), {
      {"state dropped although it reads -1", [](QNRaycastResult& m) { m.clear_state(); }, false},
      {"hit point dropped", [](QNRaycastResult& m) { m.clear_hit_point(); }, false},
      {"hit normal lacks x", [](QNRaycastResult& m) { m.mutable_hit_normal()->clear_x(); }, false},
      {"value 3 dropped", [](QNRaycastResult& m) { m.clear_value_3(); }, false},
  });
  QNRaycastGetResult_Reply reply;
  reply.set_result(0);
  *reply.mutable_raycast_result() = FullResult(QNRaycastResult::RAYCAST_RESULT_STATE_1);
  // A missing state one level down also makes the reply uninitialized.
  ExpectRequiredFields<QNRaycastGetResult_Reply>(reply, {
      {"result dropped", [](QNRaycastGetResult_Reply& m) { m.clear_result(); }, false},
      {"raycast result lacks state", [](QNRaycastGetResult_Reply& m) { m.mutable_raycast_result()->clear_state(); },
       false},
  });
}

TEST(SdkSchemaRaycastTest, DefaultsAndClear) {
  ExpectDefaultsAndClear<QNRaycastResult>(FullResult(QNRaycastResult::RAYCAST_RESULT_STATE_2),
                                          [](const QNRaycastResult& r) {
                                            // A cleared state reads the -1 default without being
                                            // present, so the cleared result fails IsInitialized.
                                            EXPECT_EQ(r.state(), QNRaycastResult::RAYCAST_RESULT_STATE_MINUS_1);
                                            EXPECT_FALSE(r.has_state());
                                            EXPECT_EQ(r.value_3(), 0.0f);
                                            EXPECT_FALSE(r.IsInitialized());
                                          });
  ExpectResultField<QNRaycastRequest_Reply>(4);
  ExpectResultField<QNRaycastGetResult_Reply>(4);
}

TEST(SdkSchemaRaycastTest, StateRangeAndOutOfRangeOnTheWire) {
  ExpectEnumRanges({{"QNRaycastResult.QNRaycastResultState", QNRaycastResult_QNRaycastResultState_IsValid,
                     Values(-1, 2)}});
  // 3 and -2 lie just outside the valid range. When parsed from the wire, they do not set the
  // field: has_state stays false, state reads the -1 default and the required check fails, because
  // proto2 keeps unrecognized enum values among the unknown fields rather than in the field
  // itself.
  for (int state : {3, -2}) {
    SCOPED_TRACE(state);
    const QNRaycastResult result = ParsePartial<QNRaycastResult>(ResultBytes(state).Bytes());
    EXPECT_FALSE(result.has_state());
    EXPECT_EQ(result.state(), QNRaycastResult::RAYCAST_RESULT_STATE_MINUS_1);
    EXPECT_FALSE(result.IsInitialized());
  }
}

// Golden bytes cannot tell a bool from a uint32 holding 1; a varint 2 can.
TEST(SdkSchemaRaycastTest, AnyNonZeroFlagReadsTrueAndIsWrittenAsOne) {
  // Reading varint 2 into the bool gives true, and serializing writes 1, so a round trip
  // normalizes the value.
  const QNRaycastQuery query = ParsePartial<QNRaycastQuery>(WireEncoder().Varint(7, 2).Bytes());
  EXPECT_TRUE(query.value_7());
  EXPECT_EQ(query.SerializePartialAsString(), WireEncoder().Varint(7, 1).Bytes());
}

}  // namespace
