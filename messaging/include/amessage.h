#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// A wire message: the full type name of a protocol message and its serialised bytes.
// Messages handed out by a pipe belong to the caller, who deletes them through this base.
class AMessage {
 public:
  virtual ~AMessage() = default;
  virtual const std::string& GetTypeName() const = 0;
  virtual void SetTypeName(const std::string& typeName) = 0;
  virtual std::string ToString() const = 0;

  // The sender identity that arrived with a received request or reply.
  std::string identity;
};

// A wire message of an event: it also names the channel it belongs to.
class AChannelMessage : public AMessage {
 public:
  virtual int32_t GetChannelIndex() const = 0;
  virtual const std::string& GetChannelName() const = 0;
  virtual void SetChannelIndex(int32_t channelIndex) = 0;
  virtual void SetChannelName(const std::string& channelName) = 0;
};

inline std::ostream& operator<<(std::ostream& stream, const AMessage& message) {
  return stream << message.ToString();
}
