// Channel data: the latest samples of channels and the override (absolute) values that set and
// reset change for later requests.
//
// Scenario "data" keys read here (all optional; see channelsamples.h for a sample's fields):
//   channelData:  [{channel, type, fields} | {channel, type, payloadHex}]
//       qn.zrp.GetLatestChannelData answers, in this order, the entries whose channel it was
//       asked for (a channel may have several entries, or none).
//   absoluteData: {"<channel>": {type, fields} | {type, payloadHex} | {error: text}}
//       what qn.zrp.GetAbsoluteChannelData answers: the sample, or its own Error with the text;
//       a channel without an entry answers a record with the channel's name and no bytes.
// qn.zrp.SetAbsoluteChannelData stores the sent sample as the channel's entry and
// qn.zrp.ResetAbsoluteChannelData removes it; both refuse a channel that "channels" does not
// list with their own Error "Unknown channel <name>".
#include <string>

#include "channelsamples.h"
#include "handlers.h"
#include "journal.h"
#include "jsonfields.h"
#include "zrprequests.pb.h"

namespace standin {
namespace {

bool IsChannel(const StandInContext& context, const std::string& name) {
  const Json::Value& channels = Member(context.data, "channels");
  if (!channels.isArray()) return false;
  for (const Json::Value& channel : channels) {
    if (Member(channel, "name").isString() && channel["name"].asString() == name) return true;
  }
  return false;
}

// A sample the scenario cannot build is a fault of the test: the answer says so.
bool FillSample(const Json::Value& sample, const std::string& channel, qn::ch::NamedChannelData& data,
                std::string& error) {
  std::string type;
  std::string bytes;
  if (!BuildSampleBytes(sample, type, bytes, error)) return false;
  data.set_channel_name(channel);
  if (!type.empty()) data.set_message_type(type);
  if (!bytes.empty() || Member(sample, "payloadHex").isString()) data.set_message_data(bytes);
  return true;
}

Json::Value& AbsoluteData(StandInContext& context) {
  if (!context.data["absoluteData"].isObject()) context.data["absoluteData"] = Json::Value(Json::objectValue);
  return context.data["absoluteData"];
}

Json::Value DescribeChannel(const std::string& name) {
  Json::Value description;
  description["channelName"] = name;
  return description;
}

template <typename Refusal>
Answer UnknownChannel(const std::string& name) {
  Refusal refusal;
  refusal.set_message("Unknown channel " + name);
  return AnswerWith(refusal);
}

}  // namespace

void RegisterChannelDataHandlers(HandlerTable& table) {
  AddFamily<qn::zrp::GetLatestChannelData>(
      table,
      [](const qn::zrp::GetLatestChannelData& request, StandInContext& context) {
        qn::zrp::GetLatestChannelData::Reply reply;
        const Json::Value& samples = Member(context.data, "channelData");
        if (!samples.isArray()) return AnswerWith(reply);
        for (const Json::Value& sample : samples) {
          const std::string channel = Member(sample, "channel").isString() ? sample["channel"].asString() : "";
          bool asked = false;
          for (const std::string& name : request.channel_names()) asked = asked || name == channel;
          if (!asked) continue;
          std::string error;
          if (!FillSample(sample, channel, *reply.add_channel_data(), error)) return ProtocolError(error);
        }
        return AnswerWith(reply);
      },
      [](const qn::zrp::GetLatestChannelData& request) {
        Json::Value description;
        description["channelNames"] = Json::Value(Json::arrayValue);
        for (const std::string& name : request.channel_names()) description["channelNames"].append(name);
        return description;
      });

  AddFamily<qn::zrp::GetAbsoluteChannelData, qn::zrp::GetAbsoluteChannelData::Error>(
      table,
      [](const qn::zrp::GetAbsoluteChannelData& request, StandInContext& context) {
        const Json::Value& entry = Member(Member(context.data, "absoluteData"), request.channel_name().c_str());
        if (Member(entry, "error").isString()) {
          qn::zrp::GetAbsoluteChannelData::Error refusal;
          refusal.set_message(entry["error"].asString());
          return AnswerWith(refusal);
        }
        qn::zrp::GetAbsoluteChannelData::Reply reply;
        reply.mutable_data()->set_channel_name(request.channel_name());
        std::string error;
        if (entry.isObject() && !FillSample(entry, request.channel_name(), *reply.mutable_data(), error)) {
          return ProtocolError(error);
        }
        return AnswerWith(reply);
      },
      [](const qn::zrp::GetAbsoluteChannelData& request) { return DescribeChannel(request.channel_name()); });

  AddFamily<qn::zrp::SetAbsoluteChannelData, qn::zrp::SetAbsoluteChannelData::Error>(
      table,
      [](const qn::zrp::SetAbsoluteChannelData& request, StandInContext& context) {
        const std::string& channel = request.data().channel_name();
        if (!IsChannel(context, channel)) return UnknownChannel<qn::zrp::SetAbsoluteChannelData::Error>(channel);
        Json::Value entry;
        entry["type"] = request.data().message_type();
        entry["payloadHex"] = ToHex(request.data().message_data());
        AbsoluteData(context)[channel] = entry;
        return AnswerWith(qn::zrp::SetAbsoluteChannelData::Reply());
      },
      [](const qn::zrp::SetAbsoluteChannelData& request) {
        Json::Value description = DescribeChannel(request.data().channel_name());
        description["messageType"] = request.data().message_type();
        description["messageDataHex"] = ToHex(request.data().message_data());
        if (request.has_value_4()) description["value4"] = request.value_4();
        return description;
      });

  AddFamily<qn::zrp::ResetAbsoluteChannelData, qn::zrp::ResetAbsoluteChannelData::Error>(
      table,
      [](const qn::zrp::ResetAbsoluteChannelData& request, StandInContext& context) {
        const std::string& channel = request.channel_name();
        if (!IsChannel(context, channel)) return UnknownChannel<qn::zrp::ResetAbsoluteChannelData::Error>(channel);
        AbsoluteData(context).removeMember(channel);
        return AnswerWith(qn::zrp::ResetAbsoluteChannelData::Reply());
      },
      [](const qn::zrp::ResetAbsoluteChannelData& request) { return DescribeChannel(request.channel_name()); });
}

}  // namespace standin
