#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "messageaddress.h"

// What a new server is launched with: which of the start-up arguments it gets, and the
// address it is to use.
struct ServerStartOptions {
  bool sendManifests = false;   // "-m" and the manifest paths
  bool clearManifests = false;  // "--clear-manifests"
  bool mapChannels = false;     // "-M" and the (channel, device) pairs
  bool nullMapping = false;     // "-N"
  // NONE: the server picks its own (the command line never names one).
  MessageAddress serverAddress;
  std::vector<std::string> manifests;  // absolute paths, in the order given
  std::vector<std::pair<std::string, std::string>> channelMappings;  // (channel, device)
  int32_t optionP = -1;  // passed after "-P" when 0 or more
  int32_t optionS = -1;  // passed after "-S" when 0 or more
};
