#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schematest.h"
#include "zrprequests.pb.h"
#include "zrprequests_records.h"

using qn::zrp::GetPlaybackStatus_PlaybackStatus;
using qn::zrp::GetRecordingStatus_RecordingStatus;
using testsupport::HexBytes;
using zrptest::FromHex;
using schematest::ParsePartial;

namespace {

struct EnumValueCase {
  int value;
  const char* name;
};

template <typename Reply>
std::vector<int> Statuses(const Reply& reply) {
  return std::vector<int>(reply.statuses().begin(), reply.statuses().end());
}

}  // namespace

// Neither status enum has a 0: an unset or zero status is not a status.
TEST(ZrpRequestsEnumTest, StatusRanges) {
  schematest::ExpectEnumRanges({
      {"RecordingStatus", qn::zrp::GetRecordingStatus_RecordingStatus_IsValid, schematest::Values(1, 5)},
      {"PlaybackStatus", qn::zrp::GetPlaybackStatus_PlaybackStatus_IsValid, schematest::Values(1, 6)},
  });
}

TEST(ZrpRequestsEnumTest, StatusNames) {
  const EnumValueCase recording[] = {
      {1, "DOES_NOT_RECORD"},
      {2, "RECORDING"},
      {3, "READY_TO_RECORD"},
      {4, "RECORDING_NOT_RESPONDING"},
      {5, "RECORDING_NO_DEVICE"},
  };
  for (const auto& c : recording) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qn::zrp::GetRecordingStatus_RecordingStatus_Name(static_cast<GetRecordingStatus_RecordingStatus>(c.value)),
              c.name);
  }
  const EnumValueCase playback[] = {
      {1, "DOES_NOT_PLAYBACK"},
      {2, "PLAYING"},
      {3, "READY_TO_PLAYBACK"},
      {4, "PLAYBACK_NOT_RESPONDING"},
      {5, "PLAYBACK_NO_DEVICE"},
      {6, "UNLOADED_ARCHIVE"},
  };
  for (const auto& c : playback) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qn::zrp::GetPlaybackStatus_PlaybackStatus_Name(static_cast<GetPlaybackStatus_PlaybackStatus>(c.value)),
              c.name);
  }
}

// A status outside the enum, sent one per tag, is not listed; it stays, tag and value, among
// the unknown fields and is written back after the known fields. Inside a packed run both
// runtime versions agree only that it is not listed.
TEST(ZrpRequestsEnumTest, PlaybackStatusesOnTheWire) {
  struct WireCase {
    const char* name;
    const char* bytes;
    std::vector<int> statuses;
    const char* unknown;  // nullptr: not asserted (packed out-of-range values)
    const char* reserialised;
  };
  const WireCase cases[] = {
      {"one per tag", "0a 01 61 10 02 10 06", {2, 6}, "", "0a 01 61 10 02 10 06"},
      {"packed", "0a 01 61 12 02 02 06", {2, 6}, "", "0a 01 61 10 02 10 06"},
      {"packed and one per tag, in arrival order", "10 01 12 02 02 06 10 03", {1, 2, 6, 3}, "",
       "10 01 10 02 10 06 10 03"},
      {"out of range, one per tag", "0a 01 61 10 07", {}, "10 07", "0a 01 61 10 07"},
      {"zero, one per tag", "10 00 10 02", {2}, "10 00", "10 02 10 00"},
      {"out of range inside a packed run", "0a 01 61 12 02 02 09", {2}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = ParsePartial<qn::zrp::GetPlaybackStatus_Reply>(FromHex(c.bytes));
    EXPECT_EQ(Statuses(reply), c.statuses);
    if (c.unknown != nullptr) {
      EXPECT_EQ(HexBytes(reply.unknown_fields()), c.unknown);
    }
    if (c.reserialised != nullptr) {
      EXPECT_EQ(HexBytes(reply.SerializeAsString()), c.reserialised);
    }
  }
}

// The same bytes mean different things to the two replies: 6 is a playback status only.
TEST(ZrpRequestsEnumTest, RecordingStatusesStopAtFive) {
  const auto recording = ParsePartial<qn::zrp::GetRecordingStatus_Reply>(FromHex("0a 01 61 10 05 10 06"));
  EXPECT_EQ(Statuses(recording), std::vector<int>{5});
  EXPECT_EQ(HexBytes(recording.unknown_fields()), "10 06");
  EXPECT_EQ(HexBytes(recording.SerializeAsString()), "0a 01 61 10 05 10 06");
  // The list of statuses is then shorter than the list of devices it pairs with.
  EXPECT_EQ(recording.device_names_size(), 1);

  const auto twoDevices = ParsePartial<qn::zrp::GetRecordingStatus_Reply>(FromHex("0a 01 61 0a 01 62 10 06 10 02"));
  EXPECT_EQ(twoDevices.device_names_size(), 2);
  EXPECT_EQ(Statuses(twoDevices), std::vector<int>{2});

  const auto playback = ParsePartial<qn::zrp::GetPlaybackStatus_Reply>(FromHex("0a 01 61 10 06"));
  EXPECT_EQ(Statuses(playback), std::vector<int>{6});
  EXPECT_EQ(playback.unknown_fields(), "");
}
