#pragma once

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "handlers.h"
#include "requestserver.h"
#include "sparsedevice.pb.h"

namespace standin {

// One sparse device of the scenario (data.sparseDevices.<name>): a request socket of its own on
// a free loopback port that answers the qn.sd configuration families the way a device does.
//   definitions  a property-definition document; its types and "Properties" are read with the
//                project's own definition parser and make the catalogue the device reports
//   settings     [{"name", "value"}] the current settings, in the order the device reports them
//   errors       {"<qn.sd request type>": "text"}: the family's Error with that text
//                (qn.zrp.Error for the families that have none)
//   address      the text qn.zrp.GetDeviceRequestReplyAddress answers instead of the real one
// The settings are state: a set, a reset or a removal changes what the next get returns. A reset
// puts a setting back to its property's default (removes it when the property has none).
// The manifest the device renders is {"DeviceName": ..., "Settings": {name: value}} with two
// blanks of indentation; the manifest it reads must be such an object.
class SparseDeviceHost {
 public:
  // None, with the reason in `error`, for an entry the stand-in cannot use or a socket that
  // cannot be bound.
  static std::unique_ptr<SparseDeviceHost> Create(const std::string& name, const Json::Value& entry,
                                                  StandInContext& context, std::string& error);
  SparseDeviceHost(const SparseDeviceHost&) = delete;
  SparseDeviceHost& operator=(const SparseDeviceHost&) = delete;

  const std::string& Name() const { return name_; }
  // What qn.zrp.GetDeviceRequestReplyAddress answers for this device.
  const std::string& AddressText() const { return addressText_; }
  zmq::socket_ref Socket() { return server_->Socket(); }
  void ReceiveWaiting() { server_->ReceiveWaiting(); }

 private:
  explicit SparseDeviceHost(std::string name) : name_(std::move(name)) {}
  bool ReadScenario(const Json::Value& entry, std::string& error);
  void RegisterFamilies();
  // The refusal the scenario asks for this request type, if any.
  bool Refuses(const std::string& requestType, std::string& text) const;
  void Apply(const qn::cfg::ConfigurationSetting& setting);
  void Reset(const std::string& name, bool remove);
  std::string RenderManifest(const std::string& deviceName,
                             const google::protobuf::RepeatedPtrField<qn::cfg::ConfigurationSetting>& settings) const;

  std::string name_;
  std::string addressText_;
  qn::sd::ConfigurationPropertyInfo catalogue_;
  std::vector<qn::cfg::ConfigurationSetting> settings_;
  Json::Value errors_ = Json::Value(Json::objectValue);
  HandlerTable handlers_;
  std::unique_ptr<RequestServer> server_;
};

}  // namespace standin
