// Channel samples as the server sends them: a NamedChannelData message parsed from the input
// (its type name and bytes are the server's), and the bytes alone under every known type.
#include <string>

#include "channeldataprinter.h"
#include "channels.pb.h"
#include "fuzzsupport.h"

namespace {

const char* const kTypeNames[] = {
    "qn.ch.Vec3ChannelDataEvent",
    "qn.ch.QuatChannelDataEvent",
    "qn.ch.TransformChannelDataEvent",
    "qn.ch.IndexedTransformChannelDataEvent",
    "qn.ch.IntegerChannelDataEvent",
    "qn.ch.TimestampChannelDataEvent",
    "qn.ch.HeadTrackingStateDataEvent",
    "qn.ch.GraphicsContractChannelDataEvent",
    "qn.ch.HandTrackingDataEvent",
    "qn.ch.HandTrackingKeypoint",
    "qn.ch.HandTrackingKeypointDataEvent",
    "qn.ch.ImageTargetResultDataEvent",
    "qn.ch.SharedBufferChannelDataUpdatedEvent",
    "qn.ch.EyeTrackingStateDataEvent",
    "qn.ch.InputControllerDataEvent",
    "qn.ch.PcfDataEvent",
    "qn.ch.ControllerSystemStateDataEvent",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzzsupport::Text(data, size);
  qn::ch::NamedChannelData sample;
  if (sample.ParsePartialFromString(bytes)) FormatNamedChannelData(sample);
  if (size == 0) return 0;
  // The first byte picks the type, the rest is its message.
  const size_t count = sizeof kTypeNames / sizeof kTypeNames[0];
  std::string text;
  FormatChannelData(kTypeNames[data[0] % count], bytes.substr(1), text);
  return 0;
}
