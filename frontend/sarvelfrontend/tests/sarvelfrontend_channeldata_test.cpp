// Setting and removing a channel's override value, as library calls (no option of the program
// reaches them) against the stand-in server: what is sent, the refusals, the failed exchanges
// and the protocol check. Each case runs in a child process of its own, so the process-wide
// home folder, registry and message manager start fresh in the stand-in's private world, also
// when the whole executable runs in one process.
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "channels.pb.h"
#include "forkedchild.h"
#include "sarvelfrontend.h"
#include "standin.h"
#include "zmqmessagemanager.h"

namespace {

using testsupport::StandIn;

// The scenario has one channel "Head", marked for override, whose stored value is the integer 7.
// The listings show this as "Head, 7" until an override is set. Tests that need other server
// behaviour parse this text and change fields before connecting.
constexpr char kScenario[] = R"({
  "protocol": 12,
  "data": {
    "channels": [{"id": 1, "name": "Head", "override": true}],
    "channelData": [{"channel": "Head", "type": "qn.ch.IntegerChannelDataEvent", "fields": {"value": 7}}]
  }
})";

AMessageContext* ServerContext() {
  AMessageManager& manager = ZMQMessageManager::GetInstance();
  return manager.GetMessageContext(manager.GetServerAddress());
}

// Each byte is read as unsigned and written as two lowercase hex digits, high nibble first. For
// example, byte 200 gives 'c' (200 >> 4 = 12) and '8' (200 & 15 = 8). Empty input gives an empty
// string. The result is compared with the journal's hex fields.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  return hex;
}

qn::ch::Vec3ChannelDataEvent Vector(float x, float y, float z) {
  qn::ch::Vec3ChannelDataEvent vector;
  vector.set_x(x);
  vector.set_y(y);
  vector.set_z(z);
  return vector;
}

// This keeps only the journal's request entries of one message type, in journal order. An empty
// result means the frontend never sent that type.
std::vector<Json::Value> Sent(const StandIn& world, const std::string& type) {
  std::vector<Json::Value> sent;
  for (const Json::Value& entry : world.Journal()) {
    if (entry["event"] == "request" && entry["type"] == type) sent.push_back(entry);
  }
  return sent;
}

// The frontend connected to a started stand-in of `scenario`. The frontend comes after the
// stand-in's world, whose HOME holds the registry it reads.
class ChannelDataTest : public ::testing::Test {
 protected:
  // The case's body in a child, which ends the frontend and the stand-in before it leaves.
  void InOwnProcess(const std::function<void()>& body) {
    testsupport::RunCaseInChild([&] {
      body();
      frontendObject.reset();
      world.reset();
    });
  }
  void Connect(const Json::Value& scenario) {
    world = std::make_unique<StandIn>(scenario);
    ASSERT_TRUE(world->Start());
    frontendObject = std::make_unique<SarvelFrontend>();
    ASSERT_TRUE(frontend().Init(ServerContext(), true));
  }
  // This dereferences without a check, so it is only valid after Connect has made the frontend.
  SarvelFrontend& frontend() { return *frontendObject; }
  // Only what PrintChannelData prints during this call is returned, and the call itself must
  // succeed.
  std::string Listing(const std::vector<std::string>& names) {
    testsupport::CapturedOutput out(STDOUT_FILENO);
    EXPECT_TRUE(frontend().PrintChannelData(names));
    return out.Text();
  }

  std::unique_ptr<StandIn> world;
  std::unique_ptr<SarvelFrontend> frontendObject;
};

TEST_F(ChannelDataTest, SetHoldsTheValueUntilResetRemovesIt) {
  InOwnProcess([&] {
    Connect(testsupport::ParseJson(kScenario));
    const std::string listed = "Current Channel Data\nChannel, Data\nHead, 7\n";
    EXPECT_EQ(listed, Listing({"Head"}));
    const qn::ch::Vec3ChannelDataEvent value = Vector(1, 2, 3);
    EXPECT_TRUE(frontend().SetAbsoluteValue("Head", value, true));
    // Setting the override keeps the stored line and adds an "(override)" line with the vector.
    // Resetting brings the listing back to the stored line alone.
    EXPECT_EQ(listed + "Head (override), (1, 2, 3)\n", Listing({"Head"}));
    EXPECT_TRUE(frontend().ResetAbsoluteValue("Head"));
    EXPECT_EQ(listed, Listing({"Head"}));

    const std::vector<Json::Value> set = Sent(*world, "qn.zrp.SetAbsoluteChannelData");
    ASSERT_EQ(1u, set.size());
    EXPECT_EQ("Head", set[0]["payload"]["channelName"].asString());
    EXPECT_EQ("qn.ch.Vec3ChannelDataEvent", set[0]["payload"]["messageType"].asString());
    // The sent data must equal the event's own serialization, compared as hex. The journal's
    // value4 must match the true flag passed in.
    EXPECT_EQ(Hex(value.SerializeAsString()), set[0]["payload"]["messageDataHex"].asString());
    EXPECT_EQ(Json::Value(true), set[0]["payload"]["value4"]);
    const std::vector<Json::Value> reset = Sent(*world, "qn.zrp.ResetAbsoluteChannelData");
    ASSERT_EQ(1u, reset.size());
    EXPECT_EQ("Head", reset[0]["payload"]["channelName"].asString());
  });
}

TEST_F(ChannelDataTest, AnIncompleteValueAndAFalseFlagAreSentAsGiven) {
  InOwnProcess([&] {
    Connect(testsupport::ParseJson(kScenario));
    qn::ch::Vec3ChannelDataEvent partial;
    partial.set_x(1);
    // This asserts that the event really is incomplete, so the test shows the frontend sends it
    // anyway. The sent bytes hold only the one field that was set.
    ASSERT_FALSE(partial.IsInitialized());
    EXPECT_TRUE(frontend().SetAbsoluteValue("Head", partial, false));
    const std::vector<Json::Value> set = Sent(*world, "qn.zrp.SetAbsoluteChannelData");
    ASSERT_EQ(1u, set.size());
    EXPECT_EQ("0d0000803f", set[0]["payload"]["messageDataHex"].asString());
    // Field 4 false follows the data: tag 0x20, value 0.
    const std::string payload = set[0]["payloadHex"].asString();
    // This guard keeps substr in range: size() - 4 would wrap on a shorter string.
    ASSERT_GE(payload.size(), 4u);
    EXPECT_EQ("2000", payload.substr(payload.size() - 4));
    EXPECT_EQ(Json::Value(false), set[0]["payload"]["value4"]);
  });
}

TEST_F(ChannelDataTest, RefusalsAreShownWithTheServersText) {
  InOwnProcess([&] {
    Connect(testsupport::ParseJson(kScenario));
    struct Case {
      std::string channel;
      bool set;
      std::string err;
    };
    const Case cases[] = {
        {"Ghost", true, "error: Failed to set absolute value for Ghost, Unknown channel Ghost\n"},
        {"Ghost", false, "error: Failed to reset absolute value for Ghost, Unknown channel Ghost\n"},
        // A name that looks like a format is only ever printed as text.
        {"%s%n", true, "error: Failed to set absolute value for %s%n, Unknown channel %s%n\n"},
        {"%s%n", false, "error: Failed to reset absolute value for %s%n, Unknown channel %s%n\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.err);
      testsupport::CapturedOutput err(STDERR_FILENO);
      // Each case calls either set or reset on an unknown channel. Standard error is captured
      // afresh per case, so err.Text() holds only that call's message.
      const bool result = c.set ? frontend().SetAbsoluteValue(c.channel, Vector(0, 0, 0), true)
                                : frontend().ResetAbsoluteValue(c.channel);
      EXPECT_FALSE(result);
      EXPECT_EQ(c.err, err.Text());
    }
  });
}

TEST_F(ChannelDataTest, FailedExchangesFail) {
  InOwnProcess([&] {
    Json::Value scenario = testsupport::ParseJson(kScenario);
    for (const char* type : {"qn.zrp.SetAbsoluteChannelData", "qn.zrp.ResetAbsoluteChannelData"}) {
      scenario["overrides"][type]["mode"] = "protocolError";
      scenario["overrides"][type]["text"] = "busy";
    }
    Connect(scenario);
    testsupport::CapturedOutput err(STDERR_FILENO);
    EXPECT_FALSE(frontend().SetAbsoluteValue("Head", Vector(1, 2, 3), true));
    EXPECT_FALSE(frontend().ResetAbsoluteValue("Head"));
    const std::string text = err.Text();
    EXPECT_NE(std::string::npos, text.find("Failed to set absolute value for Head, failed to send message")) << text;
    EXPECT_NE(std::string::npos, text.find("Failed to reset absolute value for Head, failed to send message")) << text;
  });
}

TEST_F(ChannelDataTest, AServerBelowLevelTwoIsAskedNothing) {
  InOwnProcess([&] {
    Json::Value scenario = testsupport::ParseJson(kScenario);
    // Lowering both the offered and the minimum protocol to 1 puts the server below the level the
    // two calls need.
    scenario["protocol"] = 1;
    scenario["minimumProtocol"] = 1;
    Connect(scenario);
    testsupport::CapturedOutput err(STDERR_FILENO);
    EXPECT_FALSE(frontend().SetAbsoluteValue("Head", Vector(1, 2, 3), true));
    EXPECT_FALSE(frontend().ResetAbsoluteValue("Head"));
    EXPECT_EQ(
        "error: Server supports protocol version 1, this command (SarvelFrontend::SetAbsoluteValue) requires version 2\n"
        "error: Server supports protocol version 1, this command (SarvelFrontend::ResetAbsoluteValue) requires version "
        "2\n",
        err.Text());
    // The refusal happens before any request is sent, so the journal holds none of either type.
    EXPECT_TRUE(Sent(*world, "qn.zrp.SetAbsoluteChannelData").empty());
    EXPECT_TRUE(Sent(*world, "qn.zrp.ResetAbsoluteChannelData").empty());
  });
}

}  // namespace
