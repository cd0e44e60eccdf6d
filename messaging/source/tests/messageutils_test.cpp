// MessageUtils against the stand-in server: one request per outcome the helpers tell apart,
// each on a pipe of its own, with the exact records they write.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "messageutils.h"
#include "standin.h"
#include "zmqmessagemanager.h"
#include "zrp.pb.h"
#include "zrprequests.pb.h"

namespace {

using testsupport::ParseJson;

// The payload of an Error message, for a raw answer: field 1, length-delimited.
std::string ErrorPayloadHex(const std::string& text) {
  // The tag byte 0x0a is field 1 with the length-delimited wire type. The length is a single byte,
  // which is a valid varint only for texts under 128 bytes. "cannot prune" gives 0x0a, then 12,
  // then its 12 characters.
  std::string bytes = std::string(1, '\x0a') + static_cast<char>(text.size()) + text;
  std::ostringstream hex;
  // Each byte becomes two lowercase hex digits, high half first, so 0x0a gives "0a" and the length
  // 12 gives "0c".
  for (unsigned char byte : bytes) hex << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
  return hex.str();
}

// Whether a line of the captured error stream ends with `text`: an error record, after the
// logger's prefix.
bool HasRecord(const std::string& captured, const std::string& text) {
  std::istringstream lines(captured);
  for (std::string line; std::getline(lines, line);) {
    // Both conditions are needed: the text must end the line, and the line must start with "E ".
    // The same words at another level, or in the middle of a line, do not count.
    if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0 &&
        line.rfind("E ", 0) == 0) {
      return true;
    }
  }
  // An empty capture has no lines and so no record.
  return false;
}

class MessageUtilsTest : public ::testing::Test {
 protected:
  static Json::Value Scenario() {
    return ParseJson(R"({"registration": {"memoryEventAddress": "SOCKET:localhost:1"}, "overrides": {
      "qn.zrp.GetChannelInfos": {"mode": "protocolError", "text": "no channels %s%n"},
      "qn.zrp.PruneDevice": {"mode": "raw", "typeName": "qn.zrp.PruneDevice.Error",
                             "payloadHex": ")" + ErrorPayloadHex("cannot prune") + R"("},
      "qn.zrp.GetDevicePropertyInfo": {"mode": "protocolError", "text": "no properties"},
      "qn.zrp.GetAvailableDeviceApplications": {"mode": "wrongType", "typeName": "qn.zrp.Ping.Reply"},
      "qn.zrp.StartRecording": {"mode": "wrongType", "typeName": "qn.zrp.StopRecording.Reply"},
      "qn.zrp.GetDeviceInfo": {"mode": "raw", "typeName": "qn.zrp.GetDeviceInfo.Reply", "payloadHex": ""},
      "qn.zrp.GetRecordingStatus": {"mode": "silence"},
      "qn.zrp.GetPlaybackStatus": {"mode": "protocolError", "text": "refused"}
    }})");
  }

  void SetUp() override {
    // The server must be running before the context is looked up, because the context's address is
    // the server's. An ASSERT here ends the test before its body runs.
    ASSERT_TRUE(server.Start());
    context = ZMQMessageManager::GetInstance().GetMessageContext(MessageAddress::FromString(server.Address()));
    ASSERT_NE(nullptr, context);
  }

  // A pipe of its own for each case, so an unanswered request leaves no trace in the next.
  AMessagePipeRequestReply* Pipe(const std::string& identity) {
    // The argument becomes the pipe identity, so no two cases or runs share a pipe.
    return context->pipeProvider->GetRequestReplyClient(context->address, identity);
  }

  // Built from Scenario() when the fixture is constructed, before SetUp starts it.
  testsupport::StandIn server{Scenario()};
  AMessageContext* context = nullptr;
};

// A limit far above a normal round trip, so only an answer that never comes makes a case wait this
// long.
constexpr int64_t kTimeoutMs = 5000;

TEST_F(MessageUtilsTest, SendReceiveTellsTheAnswersApart) {
  struct Case {
    const char* label;
    std::function<bool(AMessagePipeRequestReply*)> exchange;
    // The value SendReceive must return. The form with an own error type returns true for an
    // answer of that type as well as for a reply.
    bool result;
    const char* record;  // the one error record the exchange writes, or none
  };
  // These outputs live outside the cases so the lambdas fill them by reference, and the checks
  // after the loop can read what the answers carried.
  qn::zrp::GetServerEventAddress::Reply eventAddress;
  qn::zrp::PruneDevice::Error pruneError;
  qn::zrp::Error propertyError;
  const Case cases[] = {
      {"reply",
       [&](AMessagePipeRequestReply* pipe) {
         return MessageUtils::SendReceive(pipe, qn::zrp::GetServerEventAddress(), eventAddress, kTimeoutMs);
       },
       true, nullptr},
      {"generic error, text with conversions",
       [&](AMessagePipeRequestReply* pipe) {
         qn::zrp::GetChannelInfos::Reply reply;
         const bool ok = MessageUtils::SendReceive(pipe, qn::zrp::GetChannelInfos(), reply, kTimeoutMs);
         // A generic error answer must leave the reply untouched: nothing is decoded into it.
         EXPECT_EQ(0, reply.ByteSizeLong());
         return ok;
       },
       false, "got protocol error from qn.zrp.GetChannelInfos: no channels %s%n"},
      {"own error",
       [&](AMessagePipeRequestReply* pipe) {
         qn::zrp::PruneDevice request;
         request.set_device_name("D1");
         qn::zrp::PruneDevice::Reply reply;
         // The server answers with PruneDevice.Error. It is decoded into pruneError and counts as
         // success, which the checks after the loop confirm.
         return MessageUtils::SendReceive(pipe, request, reply, pruneError, kTimeoutMs);
       },
       true, nullptr},
      {"generic error in the place of the own error",
       [&](AMessagePipeRequestReply* pipe) {
         qn::zrp::GetDevicePropertyInfo::Reply reply;
         // The own error type passed here is qn.zrp.Error itself, so the generic error answer
         // fills propertyError and also counts as success.
         return MessageUtils::SendReceive(pipe, qn::zrp::GetDevicePropertyInfo(), reply, propertyError, kTimeoutMs);
       },
       true, nullptr},
      {"wrong type, two alternatives",
       [&](AMessagePipeRequestReply* pipe) {
         qn::zrp::GetAvailableDeviceApplications::Reply reply;
         // Without an own error type, only the reply or the generic error is accepted, and the
         // record names both. This wording has a comma before "got" and the three-way one below
         // has none; both texts are pinned exactly.
         return MessageUtils::SendReceive(pipe, qn::zrp::GetAvailableDeviceApplications(), reply, kTimeoutMs);
       },
       false,
       "Unexpected message received, wanted qn.zrp.GetAvailableDeviceApplications.Reply or qn.zrp.Error, got "
       "qn.zrp.Ping.Reply"},
      {"wrong type, three alternatives",
       [&](AMessagePipeRequestReply* pipe) {
         qn::zrp::StartRecording request;
         request.set_archive_path("/tmp/a");
         qn::zrp::StartRecording::Reply reply;
         qn::zrp::StartRecording::Error error;
         return MessageUtils::SendReceive(pipe, request, reply, error, kTimeoutMs);
       },
       false,
       "Unexpected message received, wanted qn.zrp.StartRecording.Reply or qn.zrp.StartRecording.Error or "
       "qn.zrp.Error got qn.zrp.StopRecording.Reply"},
      {"reply missing a required field",
       [&](AMessagePipeRequestReply* pipe) {
         qn::zrp::GetDeviceInfo request;
         request.set_device_name("D1");
         qn::zrp::GetDeviceInfo::Reply reply;
         qn::zrp::GetDeviceInfo::Error error;
         // The answer has the right type but an empty payload, so its required field is missing.
         // It is reported with the same unexpected-message record as a wrong type.
         return MessageUtils::SendReceive(pipe, request, reply, error, kTimeoutMs);
       },
       false,
       "Unexpected message received, wanted qn.zrp.GetDeviceInfo.Reply or qn.zrp.GetDeviceInfo.Error or "
       "qn.zrp.Error got qn.zrp.GetDeviceInfo.Reply"},
      {"request missing a required field is not sent",
       [&](AMessagePipeRequestReply* pipe) {
         qn::zrp::PruneDevice::Reply reply;
         // The request lacks its required device name, so encoding fails and nothing is sent. The
         // request count after the loop proves this.
         return MessageUtils::SendReceive(pipe, qn::zrp::PruneDevice(), reply, pruneError, kTimeoutMs);
       },
       false, "Failed to encode message to qn.zrp.PruneDevice"},
      {"no pipe",
       [&](AMessagePipeRequestReply*) {
         qn::zrp::Ping::Reply reply;
         // The pipe the loop passes in is ignored, and null is given instead.
         return MessageUtils::SendReceive(nullptr, qn::zrp::Ping(), reply, kTimeoutMs);
       },
       false, "messaging context needs to be initialized prior to a Send/Receive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One capture per case, so the checks see only what this exchange wrote to standard error.
    testsupport::CapturedOutput err(STDERR_FILENO);
    EXPECT_EQ(c.result, c.exchange(Pipe(c.label)));
    const std::string captured = err.Text();
    if (c.record != nullptr) {
      EXPECT_TRUE(HasRecord(captured, c.record)) << captured;
    } else {
      // A case without a record must write nothing at all, not merely no error record.
      EXPECT_EQ("", captured);
    }
  }
  EXPECT_NE("", eventAddress.address());
  EXPECT_EQ("cannot prune", pruneError.message());
  EXPECT_EQ("no properties", propertyError.message());
  // The incomplete request never reached the server.
  const std::vector<std::string> requests = server.Requests();
  // Only the "own error" case sent a PruneDevice. A second one would mean the incomplete request
  // went out.
  EXPECT_EQ(1, std::count(requests.begin(), requests.end(), "qn.zrp.PruneDevice"));
}

TEST_F(MessageUtilsTest, SilenceTimesOutAndIsReportedOnlyWithAFlag) {
  for (const bool withFlag : {false, true}) {
    SCOPED_TRACE(withFlag ? "with flag" : "without flag");
    testsupport::CapturedOutput err(STDERR_FILENO);
    qn::zrp::GetRecordingStatus::Reply reply;
    bool timedOut = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(MessageUtils::SendReceive(Pipe(withFlag ? "flag" : "none"), qn::zrp::GetRecordingStatus(), reply, 300,
                                           withFlag ? &timedOut : nullptr));
    // Five seconds is far above 300 ms. The bound catches a wait that ignored its time-out without
    // failing on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(withFlag, timedOut);
    const std::string record = "timedOut to receive expected reply for qn.zrp.GetRecordingStatus";
    // The time-out record is written only when the caller asked for the flag; without the flag the
    // failure is silent.
    EXPECT_EQ(withFlag, HasRecord(err.Text(), record)) << err.Text();
  }
  // A time-out of 0 waits for neither the send nor the answer.
  qn::zrp::GetRecordingStatus::Reply reply;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MessageUtils::SendReceive(Pipe("zero"), qn::zrp::GetRecordingStatus(), reply, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(MessageUtilsTest, ReceiveOfAGenericErrorReportsItsText) {
  AMessagePipeRequestReply* pipe = Pipe("receive");
  testsupport::CapturedOutput err(STDERR_FILENO);
  // Send and Receive are used separately here. The send must succeed so that the failure below
  // comes from the answer.
  ASSERT_TRUE(MessageUtils::Send(pipe, qn::zrp::GetPlaybackStatus(), kTimeoutMs));
  qn::zrp::GetPlaybackStatus::Reply reply;
  // This Receive accepts only the reply type, so the generic error is unexpected. Its text is also
  // logged in parentheses in a record of its own.
  EXPECT_FALSE(MessageUtils::Receive(pipe, reply, kTimeoutMs));
  const std::string captured = err.Text();
  EXPECT_TRUE(HasRecord(captured, "Unexpected message received, wanted qn.zrp.GetPlaybackStatus.Reply, got qn.zrp.Error"))
      << captured;
  EXPECT_TRUE(HasRecord(captured, "(refused)")) << captured;
  // With a null pipe, each helper fails at once and writes its own record, checked below. The
  // time-out of 0 plays no part.
  EXPECT_FALSE(MessageUtils::Send(nullptr, qn::zrp::Ping(), 0));
  EXPECT_FALSE(MessageUtils::Receive(nullptr, reply, 0));
  EXPECT_TRUE(HasRecord(err.Text(), "Message writer for send is nullptr"));
  EXPECT_TRUE(HasRecord(err.Text(), "Message reader for receive command is nullptr"));
}

}  // namespace
