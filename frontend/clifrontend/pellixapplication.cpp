#include "pellixapplication.h"

#include "filelogging.h"
#include "logger.h"

PellixApplication::PellixApplication() { QNLOG_RAW(LOG_INFO, "Sarvel Command Line Interface"); }

std::string PellixApplication::GetVersionString() { return std::string("2.0 (built ") + __DATE__ + ")"; }

bool PellixApplication::ProcessLogParams() {
  if (cli.purgeOldLogs && !PurgeOldLogs()) return false;
  if (cli.purgeAllLogs && !PurgeAllLogs()) return false;
  if (cli.listLogs && !ListLogs()) return false;
  return true;
}

bool PellixApplication::ProcessParams(int argc, char* argv[]) {
  if (!cli.ProcessParams(argc, argv)) return false;
  SetParsableOutput(cli.parsableOutput);
  // A script reads standard output: nothing but the banner, the rows and the results may land
  // among them.
  if (cli.parsableOutput) GetLogger().SetOrdinaryRecordsToStderr(true);
  if (!ProcessLogParams()) return false;
  // A listing is all such a run does: no log file of its own, no server.
  if (cli.listLogs) return true;
  InitializeFileLogging();
  if (GetLogger().GetLevel() >= LOG_VERBOSE) {
    std::string invocation;
    for (int index = 0; index < argc && argv[index] != nullptr; ++index) {
      if (index > 0) invocation += ' ';
      invocation += argv[index];
    }
    QNLOG_VERBOSE("Invoked as: %s", invocation.c_str());
  }
  const bool succeeded = ProcessServerParams() && ProcessStatsParams() && ProcessPrintParams() &&
                         ProcessRecordingParams() && ProcessDeviceApplicationParams() && ProcessDeviceConfigParams() &&
                         ProcessRemoteDeviceParams() && ProcessMappingParams() && ProcessGraphicsParams();
  ReportDeferredRegistryWarning();
  return succeeded;
}
