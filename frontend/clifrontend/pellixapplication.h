#pragma once

#include <string>

#include "cliprocessor.h"
#include "sarvelfrontend.h"

// The application of one run: parses the command line and runs the command groups in their
// fixed order, stopping at the first command that fails. Exactly one lives on main's stack.
class PellixApplication : public SarvelFrontend {
 public:
  // Writes the banner, the first line of every run.
  PellixApplication();

  // True when every requested command succeeded. getopt_long may reorder `argv`.
  bool ProcessParams(int argc, char* argv[]);

  // The log-file commands: purge old logs, purge all logs, list logs, stopping at a failure.
  bool ProcessLogParams();

  bool ProcessServerParams();
  bool ProcessStatsParams();
  bool ProcessPrintParams();
  bool ProcessRecordingParams();
  bool ProcessDeviceApplicationParams();
  bool ProcessDeviceConfigParams();
  bool ProcessRemoteDeviceParams();
  bool ProcessMappingParams();
  bool ProcessGraphicsParams();

  // "2.0 (built <compiler date>)".
  static std::string GetVersionString();

 private:
  CLIProcessor cli;
};
