// The options whose handling has rules of its own: several further arguments, refusals that
// depend on earlier options, numbers.
#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "argumentlisthelpers.h"
#include "cliprocessor.h"
#include "logger.h"
#include "osutils.h"

namespace {

// A decimal 32-bit number at the start of the text (blanks and a sign allowed, anything after
// it ignored); one outside the 32-bit range is no number.
bool ReadInt32(const std::string& text, int32_t& value) {
  std::istringstream stream(text);
  int32_t read = 0;
  if (!(stream >> read)) return false;
  value = read;
  return true;
}

}  // namespace

bool CLIProcessor::HandleSortKey(SortKey& key) {
  if (optarg == nullptr) return true;
  // Only the first letter counts, so "l", "L" and "label" all mean the label.
  switch (std::tolower(static_cast<unsigned char>(optarg[0]))) {
    case 'n':
      key = SortKey::Name;
      return true;
    case 'l':
      key = SortKey::Label;
      return true;
    case 't':
      key = SortKey::Type;
      return true;
    default:
      PrintUsage();
      return false;
  }
}

bool CLIProcessor::HandleLaunchDeviceApplication(int argc, char* argv[]) {
  const std::string argument = optarg;
  // "-Rn" is the short form of --no-auto-mapping; the application then follows as an argument.
  if (argument == "n") {
    noAutoMapping = true;
  } else {
    applicationName = argument;
  }
  if (applicationName.empty() && !GetNextArg(argv, argc, applicationName)) {
    QNLOG_RAW(LOG_ERROR, "application name is required for --run-device-application command");
    return false;
  }
  launchDeviceApplication = true;
  GetNextArg(argv, argc, applicationLabel);
  return true;
}

bool CLIProcessor::HandleSetDeviceConfig(int argc, char* argv[]) {
  const std::string device = optarg;
  if (!setConfigDevice.empty() && setConfigDevice != device) {
    QNLOG_RAW(LOG_ERROR, "Can only set config settings for one device at a time");
    return false;
  }
  setConfigDevice = device;
  // The option's own argument is the device, not the first name of a pair.
  std::vector<NamePair> settings;
  if (!GetArgPairs(false, argv, argc, settings)) {
    PrintUsage();
    QNLOG_RAW(LOG_ERROR, "Invalid config name --> config value pair count");
    return false;
  }
  setDeviceConfig = true;
  for (const NamePair& setting : settings) configSettings.emplace(setting.first, setting.second);
  return true;
}

bool CLIProcessor::HandleResetDeviceConfig(int argc, char* argv[]) {
  const std::string device = optarg;
  if (!resetConfigDevice.empty() && resetConfigDevice != device) {
    QNLOG_RAW(LOG_ERROR, "Can only reset config settings for one device at a time");
    return false;
  }
  resetConfigDevice = device;
  resetDeviceConfig = true;
  return GetArgList(false, argv, argc, resetConfigNames);
}

bool CLIProcessor::HandleChannelPairs(bool unmap, int argc, char* argv[]) {
  if (unmap && mapChannels) {
    QNLOG_RAW(LOG_ERROR, "-U/--unmap-channels must be specified before -M/--map-channels");
    return false;
  }
  // The option's argument is the first channel. Attached to the option ("-Mchannel") it is
  // read back as part of the option element, which ends the pairs before the first one.
  if (!GetArgPairs(true, argv, argc, unmap ? unmapChannelPairs : mapChannelPairs)) {
    PrintUsage();
    if (unmap) {
      QNLOG_RAW(LOG_ERROR, "Invalid channel --> device unmapping pair count");
    } else {
      QNLOG_RAW(LOG_ERROR, "Invalid channel --> device mapping pair count");
    }
    return false;
  }
  (unmap ? unmapChannels : mapChannels) = true;
  return true;
}

bool CLIProcessor::HandleManifests(int argc, char* argv[]) {
  sendManifests = true;
  manifestPaths.push_back(GetFullPath(optarg));
  // Stops at anything that begins with '-', negative numbers included: a manifest path never
  // starts with one, and the next option must stay an option.
  while (optind < argc && argv[optind] != nullptr && argv[optind][0] != '-') {
    manifestPaths.push_back(GetFullPath(argv[optind]));
    ++optind;
  }
  return true;
}

bool CLIProcessor::HandlePruneThresholds(int argc, char* argv[]) {
  setPruneThresholds = true;
  if (!ReadInt32(optarg, pruneSpinupMs)) {
    QNLOG_RAW(LOG_ERROR, "Expected an integer for --set-prune-thresholds spinup");
    return false;
  }
  std::string heartbeat;
  if (!GetNextArg(argv, argc, heartbeat) || !ReadInt32(heartbeat, pruneHeartbeatMs)) {
    QNLOG_RAW(LOG_ERROR, "Expected two integers for --set-prune-thresholds heartbeat");
    return false;
  }
  return true;
}

bool CLIProcessor::HandleConnect() {
  // strtol rather than atoi: a number past the 32-bit range is refused instead of being cut
  // down to some other port.
  errno = 0;
  const long port = std::strtol(optarg, nullptr, 10);
  if (port < 1 || port > INT32_MAX || errno == ERANGE) {
    QNLOG_RAW(LOG_ERROR, "Invalid port, expected a positive integer");
    return false;
  }
  connectRemoteDevice = true;
  remotePort = static_cast<int32_t>(port);
  return true;
}

bool CLIProcessor::HandleConfigFile(bool load, int argc, char* argv[]) {
  if (loadConfigFile || saveConfigFile) {
    QNLOG_ERROR("Only a single --load-config-file or --save-config-file command is valid");
    return false;
  }
  (load ? loadConfigFile : saveConfigFile) = true;
  configFileDevice = optarg;
  // A missing file is left to the command, which names the file it could not read or write.
  GetNextArg(argv, argc, configFilePath);
  return true;
}
