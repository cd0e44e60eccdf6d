// Recording and playback, device statistics, and the remote headset.
//
// Scenario "data" keys read here (all optional; a value of the wrong kind reads as absent):
//   recorders: [{name, status, archivePath}]   the recorder devices; status is the enum number
//   players:   [{name, status, archivePath}]   the playback devices
//       The statuses go out in list order, one field-2 tag per element, whether or not the
//       number is in its enumeration (as a newer server's would be): an unknown number sits at
//       its own device's position on the wire.
//       An entry without "archivePath" is left out of archive_paths (a shorter list again).
//       A device name in a status or path request lists only the entries of that name.
//   stopped, unloaded: bool (default true)   qn.zrp.StopPlayback's and UnloadPlaybackArchive's flags
//   stats: {"<device>": {counters: [{name, id, total, samples, min, max, last}], timers: [...]}}
//       qn.zrp.GetDeviceStats answers one entry per requested name, in request order, with
//       that device's lists in the scenario's order (ids unsorted and repeated as given); a
//       device without an entry has empty lists.
//
// StopRecording answers the archive paths of the matching recorders that have one. Load and
// StartPlayback answer the requested player, else the first player's name ("Player" without
// players); already_loaded is true when that player's archivePath is the requested archive.
// ConnectRemoteDevice and DisconnectRemoteDevice answer their empty Reply; a refusal is the
// override {"mode": "protocolError", "text": ...}. Every request is journalled with its fields.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "handlers.h"
#include "jsonfields.h"
#include "zrprequests.pb.h"

namespace standin {
namespace {

// The entries of data[key] that an (optional) device name selects.
std::vector<Json::Value> Selected(const StandInContext& context, const char* key, const std::string& deviceName) {
  std::vector<Json::Value> selected;
  const Json::Value& list = Member(context.data, key);
  if (!list.isArray()) return selected;
  for (const Json::Value& entry : list) {
    if (entry.isObject() && (deviceName.empty() || Text(entry, "name") == deviceName)) selected.push_back(entry);
  }
  return selected;
}

void AppendVarint(std::string& bytes, uint64_t value) {
  while (value >= 0x80) {
    bytes.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  bytes.push_back(static_cast<char>(value));
}

// The generated setter refuses a number outside the enumeration, and the generated encoder
// writes unknown bytes after every known field: the statuses are all written by hand, as field
// 2 varints after the names, so that each keeps its position.
template <typename Reply>
Answer StatusReply(const StandInContext& context, const char* key, const std::string& deviceName) {
  Reply reply;
  std::string& statuses = *reply.mutable_unknown_fields();
  for (const Json::Value& entry : Selected(context, key, deviceName)) {
    reply.add_device_names(Text(entry, "name"));
    AppendVarint(statuses, (2 << 3) | 0);
    AppendVarint(statuses, static_cast<uint64_t>(Number(entry, "status")));
  }
  return AnswerWith(reply);
}

template <typename Reply>
Answer PathReply(const StandInContext& context, const char* key, const std::string& deviceName) {
  Reply reply;
  for (const Json::Value& entry : Selected(context, key, deviceName)) {
    reply.add_device_names(Text(entry, "name"));
    if (Member(entry, "archivePath").isString()) reply.add_archive_paths(Text(entry, "archivePath"));
  }
  return AnswerWith(reply);
}

// Loading and starting playback answer with the player that took the archive.
template <typename Reply>
Reply PlayerReply(const StandInContext& context, const std::string& archivePath, const std::string& deviceName) {
  const std::vector<Json::Value> players = Selected(context, "players", deviceName);
  Reply reply;
  std::string player = deviceName;
  if (player.empty()) player = players.empty() ? "Player" : Text(players.front(), "name");
  reply.set_device_name(player);
  reply.set_value_2("");
  reply.mutable_value_3()->set_value(0);
  const bool loaded = !players.empty() && Member(players.front(), "archivePath").isString() &&
                      Text(players.front(), "archivePath") == archivePath;
  if constexpr (std::is_same_v<Reply, qn::zrp::LoadPlaybackArchive::Reply>) {
    reply.set_already_loaded(loaded);
  } else {
    reply.set_value_4(loaded);
  }
  return reply;
}

template <typename Request>
Json::Value DescribeDevice(const Request& request) {
  Json::Value description;
  description["deviceName"] = request.device_name();
  description["hasDeviceName"] = request.has_device_name();
  return description;
}

template <typename Request>
Json::Value DescribeArchive(const Request& request) {
  Json::Value description = DescribeDevice(request);
  description["archivePath"] = request.archive_path();
  return description;
}

void FillStats(const Json::Value& source, qn::st::StatsCollection& stats) {
  const Json::Value& counters = Member(source, "counters");
  for (const Json::Value& entry : counters.isArray() ? counters : Json::Value(Json::arrayValue)) {
    qn::st::CounterData* counter = stats.add_counters();
    counter->set_name(Text(entry, "name"));
    counter->set_id(static_cast<uint32_t>(Number(entry, "id")));
    counter->set_total(Number(entry, "total"));
    counter->set_samples(static_cast<int32_t>(Number(entry, "samples")));
    counter->set_min(static_cast<int32_t>(Number(entry, "min")));
    counter->set_max(static_cast<int32_t>(Number(entry, "max")));
    counter->set_last(static_cast<int32_t>(Number(entry, "last")));
  }
  const Json::Value& timers = Member(source, "timers");
  for (const Json::Value& entry : timers.isArray() ? timers : Json::Value(Json::arrayValue)) {
    qn::st::TimerData* timer = stats.add_timers();
    timer->set_name(Text(entry, "name"));
    timer->set_id(static_cast<uint32_t>(Number(entry, "id")));
    timer->set_total(Number(entry, "total"));
    timer->set_samples(static_cast<int32_t>(Number(entry, "samples")));
    timer->set_min(Number(entry, "min"));
    timer->set_max(Number(entry, "max"));
    timer->set_last(Number(entry, "last"));
  }
}

void RegisterRecordingHandlers(HandlerTable& table) {
  using RecordingStatus = qn::zrp::GetRecordingStatus;
  using PlaybackStatus = qn::zrp::GetPlaybackStatus;
  AddFamily<RecordingStatus>(
      table,
      [](const RecordingStatus& request, StandInContext& context) {
        return StatusReply<RecordingStatus::Reply>(context, "recorders", request.device_name());
      },
      DescribeDevice<RecordingStatus>);
  AddFamily<PlaybackStatus>(
      table,
      [](const PlaybackStatus& request, StandInContext& context) {
        return StatusReply<PlaybackStatus::Reply>(context, "players", request.device_name());
      },
      DescribeDevice<PlaybackStatus>);
  AddFamily<qn::zrp::GetRecordingArchivePath>(
      table,
      [](const qn::zrp::GetRecordingArchivePath& request, StandInContext& context) {
        return PathReply<qn::zrp::GetRecordingArchivePath::Reply>(context, "recorders", request.device_name());
      },
      DescribeDevice<qn::zrp::GetRecordingArchivePath>);
  AddFamily<qn::zrp::GetPlaybackArchivePath>(
      table,
      [](const qn::zrp::GetPlaybackArchivePath& request, StandInContext& context) {
        return PathReply<qn::zrp::GetPlaybackArchivePath::Reply>(context, "players", request.device_name());
      },
      DescribeDevice<qn::zrp::GetPlaybackArchivePath>);

  AddFamily<qn::zrp::StartRecording, qn::zrp::StartRecording::Error>(
      table, [](const qn::zrp::StartRecording&, StandInContext&) { return AnswerWith(qn::zrp::StartRecording::Reply()); },
      DescribeArchive<qn::zrp::StartRecording>);
  AddFamily<qn::zrp::StopRecording, qn::zrp::StopRecording::Error>(
      table,
      [](const qn::zrp::StopRecording& request, StandInContext& context) {
        qn::zrp::StopRecording::Reply reply;
        for (const Json::Value& entry : Selected(context, "recorders", request.device_name())) {
          if (Member(entry, "archivePath").isString()) reply.add_archive_paths(Text(entry, "archivePath"));
        }
        return AnswerWith(reply);
      },
      DescribeDevice<qn::zrp::StopRecording>);
  AddFamily<qn::zrp::LoadPlaybackArchive, qn::zrp::LoadPlaybackArchive::Error>(
      table,
      [](const qn::zrp::LoadPlaybackArchive& request, StandInContext& context) {
        return AnswerWith(PlayerReply<qn::zrp::LoadPlaybackArchive::Reply>(context, request.archive_path(),
                                                                          request.device_name()));
      },
      DescribeArchive<qn::zrp::LoadPlaybackArchive>);
  AddFamily<qn::zrp::UnloadPlaybackArchive, qn::zrp::UnloadPlaybackArchive::Error>(
      table,
      [](const qn::zrp::UnloadPlaybackArchive&, StandInContext& context) {
        qn::zrp::UnloadPlaybackArchive::Reply reply;
        reply.set_unloaded(Flag(context.data, "unloaded", true));
        return AnswerWith(reply);
      },
      DescribeDevice<qn::zrp::UnloadPlaybackArchive>);
  AddFamily<qn::zrp::StartPlayback, qn::zrp::StartPlayback::Error>(
      table,
      [](const qn::zrp::StartPlayback& request, StandInContext& context) {
        return AnswerWith(
            PlayerReply<qn::zrp::StartPlayback::Reply>(context, request.archive_path(), request.device_name()));
      },
      DescribeArchive<qn::zrp::StartPlayback>);
  AddFamily<qn::zrp::StopPlayback, qn::zrp::StopPlayback::Error>(
      table,
      [](const qn::zrp::StopPlayback&, StandInContext& context) {
        qn::zrp::StopPlayback::Reply reply;
        reply.set_stopped(Flag(context.data, "stopped", true));
        return AnswerWith(reply);
      },
      DescribeDevice<qn::zrp::StopPlayback>);
}

void RegisterStatsHandlers(HandlerTable& table) {
  AddFamily<qn::zrp::GetDeviceStats, qn::zrp::GetDeviceStats::Error>(
      table,
      [](const qn::zrp::GetDeviceStats& request, StandInContext& context) {
        qn::zrp::GetDeviceStats::Reply reply;
        for (const std::string& name : request.device_names()) {
          qn::zrp::DeviceStatEntry* entry = reply.add_device_stats();
          entry->set_device_name(name);
          FillStats(Member(Member(context.data, "stats"), name.c_str()), *entry->mutable_stats());
        }
        return AnswerWith(reply);
      },
      [](const qn::zrp::GetDeviceStats& request) {
        Json::Value description;
        description["deviceNames"] = Json::Value(Json::arrayValue);
        for (const std::string& name : request.device_names()) description["deviceNames"].append(name);
        return description;
      });
  AddFamily<qn::zrp::EnableAutomaticStatsCollection, qn::zrp::EnableAutomaticStatsCollection::Error>(
      table,
      [](const qn::zrp::EnableAutomaticStatsCollection&, StandInContext&) {
        return AnswerWith(qn::zrp::EnableAutomaticStatsCollection::Reply());
      },
      [](const qn::zrp::EnableAutomaticStatsCollection& request) {
        Json::Value description;
        description["enable"] = request.enable();
        return description;
      });
}

void RegisterRemoteDeviceHandlers(HandlerTable& table) {
  AddFamily<qn::zrp::ConnectRemoteDevice>(
      table,
      [](const qn::zrp::ConnectRemoteDevice&, StandInContext&) {
        return AnswerWith(qn::zrp::ConnectRemoteDevice::Reply());
      },
      [](const qn::zrp::ConnectRemoteDevice& request) {
        Json::Value description;
        description["remoteDevice"] = request.remote_device();
        description["remotePort"] = request.remote_port();
        return description;
      });
  AddFamily<qn::zrp::DisconnectRemoteDevice>(
      table,
      [](const qn::zrp::DisconnectRemoteDevice&, StandInContext&) {
        return AnswerWith(qn::zrp::DisconnectRemoteDevice::Reply());
      },
      [](const qn::zrp::DisconnectRemoteDevice& request) {
        Json::Value description;
        description["remoteDevice"] = request.remote_device();
        return description;
      });
}

}  // namespace

void RegisterRecordingStatsAndRemoteHandlers(HandlerTable& table) {
  RegisterRecordingHandlers(table);
  RegisterStatsHandlers(table);
  RegisterRemoteDeviceHandlers(table);
}

}  // namespace standin
