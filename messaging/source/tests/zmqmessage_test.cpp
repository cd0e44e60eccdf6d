/*
 * Tests for ZMQMessage and ZMQChannelMessage. A fresh message has an unset type name, an empty
 * identity and an empty payload. ToString prints the object's address, the type name in
 * parentheses, then a hex dump and a text dump of the payload, each after a newline and tab.
 * Channel messages add the channel name and index after an arrow.
 */
#include "zmqmessage.h"

#include <memory>

#include <gtest/gtest.h>

#include "tests/messagingtesthelpers.h"

namespace {

TEST(ZMQMessageTest, FreshMessageIsUnsetAndEmpty) {
  ZMQMessage message;
  EXPECT_EQ("<unset>", message.GetTypeName());
  EXPECT_EQ("", message.identity);
  EXPECT_EQ(0u, zmq_msg_size(&message.payload));
  const std::string text = message.ToString();
  // The dump of an empty payload is a line break and a tab of its own.
  EXPECT_NE(std::string::npos, text.find(": (<unset>)\n\t\n\t"));
  // The pattern is five characters, so finding it at size minus 5 proves nothing follows the empty
  // dumps.
  EXPECT_EQ(text.size() - 5, text.find(")\n\t\n\t"));
}

TEST(ZMQMessageTest, ToStringShowsTypeAndPayloadDump) {
  ZMQMessage message;
  message.SetTypeName("qn.zrp.Error");
  messagingtest::SetPayload(message, "A\n");
  std::ostringstream address;
  address << static_cast<const void*>(&message);
  // Bytes 0x41 and 0x0a appear as " 41 0a", and the text dump shows the newline as '.'.
  EXPECT_EQ(address.str() + ": (qn.zrp.Error)\n\t 41 0a\n\tA.", message.ToString());
  std::ostringstream streamed;
  // Streaming through the base reference must give exactly the ToString text.
  streamed << static_cast<const AMessage&>(message);
  EXPECT_EQ(message.ToString(), streamed.str());
}

TEST(ZMQChannelMessageTest, FreshChannelMessageNamesNoChannel) {
  ZMQChannelMessage message;
  EXPECT_EQ(0, message.GetChannelIndex());
  EXPECT_EQ("", message.GetChannelName());
  EXPECT_NE(std::string::npos, message.ToString().find("(<unset>) ->  : 0\n\t"));
  message.SetChannelName("abc");
  // A negative index is printed with its sign, as -3.
  message.SetChannelIndex(-3);
  EXPECT_NE(std::string::npos, message.ToString().find("(<unset>) -> abc : -3\n\t"));
}

TEST(ZMQMessageTest, DeletingThroughTheBaseReleasesThePayload) {
  // Under the address sanitizer a payload that is not released shows as a leak.
  std::unique_ptr<AMessage> plain = std::make_unique<ZMQMessage>();
  messagingtest::SetPayload(*plain, std::string(4096, 'x'));
  std::unique_ptr<AMessage> channel = std::make_unique<ZMQChannelMessage>();
  messagingtest::SetPayload(*channel, std::string(4096, 'y'));
  // The size check shows the payload was really set through the base reference before both
  // messages are deleted.
  EXPECT_EQ(4096u, messagingtest::PayloadOf(*channel).size());
}

}  // namespace
