// The channel-data commands: the latest samples of channels with their override values, and
// the setting and removing of a channel's override (absolute) value.
#include <set>
#include <string>
#include <vector>

#include "channeldataprinter.h"
#include "sarvelfrontend.h"
#include "zrp.pb.h"
#include "zrprequests.pb.h"

namespace {

// Protocol levels the channel-data commands require of the server.
constexpr int kChannelDataProtocol = 4;
constexpr int kAbsoluteValueProtocol = 2;

// Widths of the Channel and Data columns; together they take 118 of the printer's 120-character
// total width.
const std::vector<int32_t> kChannelDataColumns = {60, 58};
constexpr char kOverrideSuffix[] = " (override)";

}  // namespace

// Lists only names the server knows, which it learns from the channel infos fetched first.
// Channels flagged with value_8 get one extra request each for their override value, shown on a
// row below the sample.
bool SarvelFrontend::PrintChannelData(const std::vector<std::string>& channelNames) {
  if (!ValidateServerVersion("SarvelFrontend::PrintChannelData", kChannelDataProtocol)) return false;
  qn::zrp::GetChannelInfos::Reply channels;
  if (!GetChannelInfos(channels)) return false;
  // Ordered, so that "every channel" is asked for in name order.
  std::set<std::string> knownNames;
  std::set<std::string> overrideNames;
  for (const qn::zrp::ChannelInfo& channel : channels.channels()) {
    knownNames.insert(channel.name());
    if (channel.value_8()) overrideNames.insert(channel.name());
  }

  qn::zrp::GetLatestChannelData request;
  std::set<std::string> missingNames;
  // An empty list asks for every known channel. A server with no channels gets a request with no
  // names.
  if (channelNames.empty()) {
    for (const std::string& name : knownNames) request.add_channel_names(name);
  } else {
    // A name given twice is requested twice. An unknown name given twice is reported once, since
    // missingNames is a set.
    for (const std::string& name : channelNames) {
      if (knownNames.count(name)) request.add_channel_names(name);
      else missingNames.insert(name);
    }
  }
  qn::zrp::GetLatestChannelData::Reply samples;
  // A failed exchange here ends the command before any part of the table is printed.
  if (!SendReceiveServerRequest(request, samples, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get channel data, failed to send message");
    return false;
  }

  TablePrinter& printer = tablePrinter;
  printer.PrintTopRule();
  printer.PrintText("Current Channel Data");
  printer.PrintSeparator();
  printer.SetColumnWidths(kChannelDataColumns);
  printer.PrintRow({"Channel", "Data"});
  printer.PrintSeparator();
  // Rows follow the order of the reply, not the order of the request.
  for (const qn::ch::NamedChannelData& sample : samples.channel_data()) {
    printer.PrintRow({sample.channel_name(), FormatNamedChannelData(sample)});
    // Only channels flagged as overridden cost a round trip. For example, a flagged channel
    // "speed" prints a second row labelled "speed (override)".
    if (!overrideNames.count(sample.channel_name())) continue;
    qn::zrp::GetAbsoluteChannelData absoluteRequest;
    absoluteRequest.set_channel_name(sample.channel_name());
    qn::zrp::GetAbsoluteChannelData::Reply absolute;
    qn::zrp::GetAbsoluteChannelData::Error refusal;
    // A failed exchange in the middle of the table ends the command at once with false.
    if (!SendReceiveServerRequest(absoluteRequest, absolute, refusal, kServerRequestTimeoutMs)) {
      QNLOG_ERROR("Failed to get mixed data, failed to send message");
      return false;
    }
    const std::string overrideName = sample.channel_name() + kOverrideSuffix;
    // The server's refusal message takes the place of the data. An override whose message data is
    // empty prints no row at all.
    if (refusal.IsInitialized()) {
      printer.PrintRow({overrideName, refusal.message()});
    } else if (!absolute.data().message_data().empty()) {
      printer.PrintRow({overrideName, FormatNamedChannelData(absolute.data())});
    }
  }
  printer.PrintBottomRule();

  // Unknown names are reported after the table, and they do not change the result, which stays
  // true.
  for (const std::string& name : missingNames) {
    QNLOG_RAW(LOG_ERROR, "No channel with the name %s", name.c_str());
  }
  return true;
}

// The value travels as its type name plus its bytes, so any generated message type can be sent.
// `flag` goes out as value_4.
bool SarvelFrontend::SetAbsoluteValue(const std::string& channelName, const google::protobuf::MessageLite& value,
                                      bool flag) {
  if (!ValidateServerVersion("SarvelFrontend::SetAbsoluteValue", kAbsoluteValueProtocol)) return false;
  qn::zrp::SetAbsoluteChannelData request;
  qn::ch::NamedChannelData* data = request.mutable_data();
  data->set_channel_name(channelName);
  data->set_message_type(value.GetTypeName());
  // The server keeps the value as given; completing it is the caller's business.
  value.SerializePartialToString(data->mutable_message_data());
  request.set_value_4(flag);
  qn::zrp::SetAbsoluteChannelData::Reply reply;
  qn::zrp::SetAbsoluteChannelData::Error refusal;
  if (!SendReceiveServerRequest(request, reply, refusal, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to set absolute value for %s, failed to send message", channelName.c_str());
    return false;
  }
  // A server refusal fails the command with the server's own message. The reply's fields are not
  // read.
  if (refusal.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to set absolute value for %s, %s", channelName.c_str(), refusal.message().c_str());
    return false;
  }
  return true;
}

// Only the channel name is sent. The server's refusal, for example for a channel with no override,
// is shown as the error.
bool SarvelFrontend::ResetAbsoluteValue(const std::string& channelName) {
  if (!ValidateServerVersion("SarvelFrontend::ResetAbsoluteValue", kAbsoluteValueProtocol)) return false;
  qn::zrp::ResetAbsoluteChannelData request;
  request.set_channel_name(channelName);
  qn::zrp::ResetAbsoluteChannelData::Reply reply;
  qn::zrp::ResetAbsoluteChannelData::Error refusal;
  if (!SendReceiveServerRequest(request, reply, refusal, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to reset absolute value for %s, failed to send message", channelName.c_str());
    return false;
  }
  if (refusal.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to reset absolute value for %s, %s", channelName.c_str(), refusal.message().c_str());
    return false;
  }
  return true;
}
