// The channel-map file: what loads is saved, and what was saved loads back as the same pairs.
#include "channelmapprocessor.h"
#include "fuzzsupport.h"
#include "temphome.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = fuzzsupport::PrivateFolder("channelmaps");
  const std::string path = folder + "input.json";
  const std::string saved = folder + "saved.json";
  testsupport::WriteFileText(path, fuzzsupport::Text(data, size));
  ChannelMapProcessor::MappingList pairs;
  if (!ChannelMapProcessor::LoadChannelMap(path, pairs)) {
    if (!pairs.empty()) fuzzsupport::Fail("a refused channel map left pairs behind");
    return 0;
  }
  ::remove(saved.c_str());
  // A save may refuse a name the file cannot hold unchanged; it then writes nothing.
  if (!ChannelMapProcessor::SaveChannelMap(saved, pairs)) {
    if (!testsupport::ReadFileText(saved).empty()) fuzzsupport::Fail("a refused save wrote the file");
    return 0;
  }
  ChannelMapProcessor::MappingList again;
  if (!ChannelMapProcessor::LoadChannelMap(saved, again)) fuzzsupport::Fail("a saved channel map does not load");
  if (again != pairs) fuzzsupport::Fail("a saved channel map loads other pairs");
  return 0;
}
