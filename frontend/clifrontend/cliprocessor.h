#pragma once

#include "clioptions.h"

// The option processor: parses the command line into the option record it is. Built on
// getopt_long, whose scan state is process-wide, so one parse runs at a time. Logging options
// are applied to the logger while the command line is still being parsed.
class CLIProcessor : public CLIOptions {
 public:
  CLIProcessor();
  ~CLIProcessor();

  // True when the whole command line was accepted. On a refusal the reason has been written
  // and the record is back at its defaults (a refused logging option leaves it as it was).
  // getopt_long may reorder the elements of `argv`.
  bool ProcessParams(int argc, char* argv[]);

  // Writes the help text to standard output and flushes it.
  static void PrintUsage();

  void Reset();

 private:
  // One option code; false refuses the command line.
  bool HandleOption(int code, int argc, char* argv[]);
  bool HandleSortKey(SortKey& key);
  bool HandleLaunchDeviceApplication(int argc, char* argv[]);
  bool HandleSetDeviceConfig(int argc, char* argv[]);
  bool HandleResetDeviceConfig(int argc, char* argv[]);
  bool HandleChannelPairs(bool unmap, int argc, char* argv[]);
  bool HandleManifests(int argc, char* argv[]);
  bool HandlePruneThresholds(int argc, char* argv[]);
  bool HandleConnect();
  bool HandleConfigFile(bool load, int argc, char* argv[]);
};
