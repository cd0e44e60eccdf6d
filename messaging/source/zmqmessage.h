#pragma once

#include <zmq.h>

#include <cstdint>
#include <string>

#include "amessage.h"

// The unset type name of a fresh wire message.
inline constexpr const char* kUnsetTypeName = "<unset>";

// A request/reply wire message. The ZeroMQ context and pipes read and fill `payload`
// directly; it is released with the message.
class ZMQMessage : public AMessage {
 public:
  // Raises zmq::error_t when the payload cannot be initialised.
  ZMQMessage();
  ~ZMQMessage() override;
  ZMQMessage(const ZMQMessage&) = delete;
  ZMQMessage& operator=(const ZMQMessage&) = delete;

  const std::string& GetTypeName() const override { return typeName; }
  void SetTypeName(const std::string& name) override { typeName = name; }
  std::string ToString() const override;

  std::string typeName = kUnsetTypeName;
  zmq_msg_t payload;
};

// An event wire message: a ZMQMessage that also names its channel.
class ZMQChannelMessage : public AChannelMessage {
 public:
  ZMQChannelMessage();
  ~ZMQChannelMessage() override;
  ZMQChannelMessage(const ZMQChannelMessage&) = delete;
  ZMQChannelMessage& operator=(const ZMQChannelMessage&) = delete;

  const std::string& GetTypeName() const override { return typeName; }
  void SetTypeName(const std::string& name) override { typeName = name; }
  std::string ToString() const override;
  int32_t GetChannelIndex() const override { return channelIndex; }
  const std::string& GetChannelName() const override { return channelName; }
  void SetChannelIndex(int32_t index) override { channelIndex = index; }
  void SetChannelName(const std::string& name) override { channelName = name; }

  std::string typeName = kUnsetTypeName;
  zmq_msg_t payload;
  int32_t channelIndex = 0;
  std::string channelName;
};

// The payload of either wire message class, or null for any other message.
zmq_msg_t* GetZMQPayload(AMessage* message);
const zmq_msg_t* GetZMQPayload(const AMessage* message);

// HexDump of the bytes of a ZeroMQ message.
std::string DumpZMQMessage(const zmq_msg_t& message);
