#pragma once

// Wire forms of the records that server requests carry (channel and device records, pairs,
// descriptions, statistics, ...), built field by field with our own encoder so that no golden
// byte comes from the library under test. Every record is complete: all its required fields set.

#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "wireencoder.h"

namespace zrptest {

using testsupport::WireEncoder;

// A negative int32/int64 goes on the wire sign-extended to ten bytes.
inline uint64_t SignExtended(int64_t value) { return static_cast<uint64_t>(value); }

// "0a 03 61": bytes written the way HexBytes prints them.
inline std::string FromHex(std::string_view hex) {
  std::string bytes;
  size_t i = 0;
  while (i < hex.size()) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// A message filled through its generated setters, for tables of differently typed messages.
template <typename Message>
std::shared_ptr<const google::protobuf::MessageLite> Built(const std::function<void(Message&)>& fill) {
  auto message = std::make_shared<Message>();
  fill(*message);
  return message;
}

inline WireEncoder TimestampRecord(uint64_t value) { return WireEncoder().Varint(1, value); }

inline WireEncoder PairRecord(std::string_view deviceName, std::string_view channelName) {
  return WireEncoder().String(1, deviceName).String(2, channelName);
}

inline WireEncoder ChannelInfoRecord(int32_t id, std::string_view name, bool hasOverride) {
  return WireEncoder()
      .Varint(1, SignExtended(id))
      .String(2, name)
      .String(3, std::string(name) + " label")
      .String(4, "Vec3")
      .String(5, "v5")
      .Varint(6, 1)
      .Varint(7, 0)
      .Varint(8, hasOverride ? 1 : 0);
}

inline WireEncoder DeviceInfoRecord(int32_t id, std::string_view name, uint32_t applicationId,
                                    uint32_t qnsdkApplicationId, bool initialized) {
  return WireEncoder()
      .Varint(1, SignExtended(id))
      .String(2, name)
      .String(3, std::string(name) + " label")
      .String(4, "Sparse")
      .String(5, "head")
      .String(5, "eyes")
      .String(6, "audio")
      .Varint(7, 0)
      .Varint(8, initialized ? 1 : 0)
      .Varint(11, applicationId)
      .Varint(12, qnsdkApplicationId);
}

inline WireEncoder NamedChannelDataRecord(std::string_view channelName, std::string_view messageType,
                                          std::string_view messageData) {
  return WireEncoder().String(1, channelName).String(2, messageType).String(3, messageData);
}

inline WireEncoder DeviceApplicationDescriptionRecord(std::string_view name, std::string_view label,
                                                      int64_t pid, std::string_view host) {
  return WireEncoder()
      .String(1, name)
      .String(2, label)
      .Varint(4, 0)
      .Varint(5, 0)
      .Varint(6, 0)
      .Varint(7, SignExtended(pid))
      .Varint(8, 0)
      .String(9, host);
}

inline WireEncoder QNSDKApplicationDescriptionRecord(std::string_view name, int64_t pid) {
  return WireEncoder().String(1, name).Varint(2, SignExtended(pid));
}

inline WireEncoder SparseDeviceDescriptionRecord() {
  return WireEncoder().String(1, "dev").String(2, "Device").String(3, "Sparse").Varint(9, 1).Varint(10, 0);
}

inline WireEncoder ChannelDescriptionRecord(std::string_view name) {
  return WireEncoder().String(1, name).String(2, "Channel").String(3, "Vec3").Varint(4, 0).Varint(5, 1).Varint(6, 0);
}

inline WireEncoder PortableConfigurationRecord() {
  const WireEncoder transmission = WireEncoder().Varint(1, 4096).Varint(2, 1).Message(10, WireEncoder());
  return WireEncoder().Varint(1, 7).Message(2, transmission);
}

inline WireEncoder StatsCollectionRecord() {
  const WireEncoder counter =
      WireEncoder().String(1, "frames").Varint(2, 1).Varint(3, 30).Varint(4, 3).Varint(5, 9).Varint(6, 11).Varint(7, 10);
  const WireEncoder timer = WireEncoder()
                                .String(1, "latency")
                                .Varint(2, 2)
                                .Varint(3, 3000000)
                                .Varint(4, 3)
                                .Varint(5, 900000)
                                .Varint(6, 1100000)
                                .Varint(7, 1000000);
  return WireEncoder().Message(1, counter).Message(2, timer);
}

inline WireEncoder DeviceStatEntryRecord(std::string_view deviceName) {
  return WireEncoder().String(1, deviceName).Message(2, StatsCollectionRecord());
}

// The catalogue's common_info holds only lists, so an empty one is complete.
inline WireEncoder DevicePropertyInfoRecord() { return WireEncoder().Varint(1, 1).Message(2, WireEncoder()); }

}  // namespace zrptest
