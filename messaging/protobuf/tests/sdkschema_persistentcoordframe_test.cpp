/*
 * Checks the persistent coordinate frame messages: per-frame data with an id, a pose and an
 * optional state, the frame list, and the request-all call with its reply. Frame and FrameBytes
 * build a message and its expected bytes from the same word and state flag. FullPcf combines one
 * frame with a state and one without, so a single golden comparison covers both a present and an
 * absent optional state.
 */
#include <gtest/gtest.h>

#include "persistentcoordframe.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

// Sets four floats under fields 1 to 4, mirrored by StateBytes.
PcfState FullState() {
  PcfState state;
  state.set_value_1(1.0f);
  state.set_value_2(2.0f);
  state.set_value_3(3.0f);
  state.set_value_4(4.0f);
  return state;
}

WireEncoder StateBytes() { return WireEncoder().Float(1, 1.0f).Float(2, 2.0f).Float(3, 3.0f).Float(4, 4.0f); }

// The id's two words are word and word + 1, so Frame(10, true) carries id {10, 11}; the state is
// added only when withState is set.
PcfData Frame(uint64_t word, bool withState) {
  PcfData frame;
  *frame.mutable_cfuid() = FrameId({word, word + 1});
  *frame.mutable_pose() = FullTransform();
  if (withState) *frame.mutable_state() = FullState();
  return frame;
}

WireEncoder FrameBytes(uint64_t word, bool withState) {
  WireEncoder bytes = WireEncoder().Message(1, FrameIdBytes({word, word + 1})).Message(2, TransformBytes());
  // The state record under field 3 is added only when the frame has a state, matching Frame.
  if (withState) bytes.Message(3, StateBytes());
  return bytes;
}

Pcf FullPcf() {
  Pcf pcf;
  *pcf.add_frames() = Frame(10, true);
  *pcf.add_frames() = Frame(20, false);
  return pcf;
}

TEST(SdkSchemaPersistentCoordFrameTest, TypeNames) {
  static_assert(std::is_same_v<QNPersistentCoordinateFrameRequestAll::Reply,
                               QNPersistentCoordinateFrameRequestAll_Reply>);
  ExpectTypeNames({
      {PcfState::default_instance(), "qn.sd.PcfState"},
      {PcfData::default_instance(), "qn.sd.PcfData"},
      {Pcf::default_instance(), "qn.sd.Pcf"},
      {QNPersistentCoordinateFrameRequestAll::default_instance(), "qn.sd.QNPersistentCoordinateFrameRequestAll"},
      {QNPersistentCoordinateFrameRequestAll_Reply::default_instance(),
       "qn.sd.QNPersistentCoordinateFrameRequestAll.Reply"},
  });
}

TEST(SdkSchemaPersistentCoordFrameTest, WireBytes) {
  {
    SCOPED_TRACE("frame list");
    ExpectWireBytes(FullPcf(),
                    WireEncoder().Message(1, FrameBytes(10, true)).Message(1, FrameBytes(20, false)).Bytes());
  }
  {
    SCOPED_TRACE("reply");
    QNPersistentCoordinateFrameRequestAll_Reply reply;
    reply.set_result(0);
    ExpectWireBytes(reply, WireEncoder().Varint(1, 0).Bytes());
  }
  {
    SCOPED_TRACE("request");
    // The request has no required fields, so an empty one is initialized and serializes to no
    // bytes.
    EXPECT_TRUE(QNPersistentCoordinateFrameRequestAll().IsInitialized());
    ExpectWireBytes(QNPersistentCoordinateFrameRequestAll(), "");
  }
}

TEST(SdkSchemaPersistentCoordFrameTest, RequiredFields) {
  // A frame's state is optional, but once present all four of its values are required. The id and
  // the pose are required, down to the x of the pose's rotation.
  ExpectRequiredFields<Pcf>(FullPcf(), {
      {"no frames", [](Pcf& m) { m.clear_frames(); }, true},
      {"a frame without state", [](Pcf& m) { m.mutable_frames(0)->clear_state(); }, true},
      {"a frame with an empty id", [](Pcf& m) { m.mutable_frames(0)->mutable_cfuid()->clear_data(); }, true},
      {"a frame without id", [](Pcf& m) { m.mutable_frames(1)->clear_cfuid(); }, false},
      {"a frame without pose", [](Pcf& m) { m.mutable_frames(1)->clear_pose(); }, false},
      {"a pose lacks its rotation's x", [](Pcf& m) { m.mutable_frames(1)->mutable_pose()->mutable_rotation()->clear_x(); },
       false},
      {"a state lacks value 1", [](Pcf& m) { m.mutable_frames(0)->mutable_state()->clear_value_1(); }, false},
      {"a state lacks value 4", [](Pcf& m) { m.mutable_frames(0)->mutable_state()->clear_value_4(); }, false},
  });
  QNPersistentCoordinateFrameRequestAll_Reply reply;
  // A reply without a result is not initialized, and any set value, here 4, makes it initialized.
  EXPECT_FALSE(reply.IsInitialized());
  reply.set_result(4);
  EXPECT_TRUE(reply.IsInitialized());
}

TEST(SdkSchemaPersistentCoordFrameTest, DefaultsAndClear) {
  // After Clear, reading through the dropped state, id and pose yields defaults: zero values, an
  // empty id and a rotation w of 1.0.
  ExpectDefaultsAndClear<PcfData>(Frame(1, true), [](const PcfData& frame) {
    EXPECT_FALSE(frame.has_state());
    EXPECT_EQ(frame.state().value_1(), 0.0f);
    EXPECT_EQ(frame.state().value_4(), 0.0f);
    EXPECT_EQ(frame.cfuid().data_size(), 0);
    EXPECT_EQ(frame.pose().rotation().w(), 1.0f);
  });
  ExpectDefaultsAndClear<Pcf>(FullPcf(), [](const Pcf& pcf) { EXPECT_EQ(pcf.frames_size(), 0); });
  ExpectResultField<QNPersistentCoordinateFrameRequestAll_Reply>(4);
}

}  // namespace
