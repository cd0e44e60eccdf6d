#pragma once

#include <string>
#include <vector>

#include "logger.h"

// Option identifiers of the logging options in the front end's long-option table.
enum LoggingOption : int {
  LOGGING_OPTION_VERBOSITY = 'V',
  LOGGING_OPTION_CONSOLE = 10000,
  LOGGING_OPTION_NO_CONSOLE = 10001,
  LOGGING_OPTION_CONSOLE_COLOR = 10002,
  LOGGING_OPTION_NO_CONSOLE_COLOR = 10003,
  LOGGING_OPTION_LOGFILE = 10004,
  LOGGING_OPTION_NO_LOGFILE = 10005,
  LOGGING_OPTION_LOGFILE_COLOR = 10006,
  LOGGING_OPTION_NO_LOGFILE_COLOR = 10007,
  LOGGING_OPTION_LOGFILE_BUFFER = 10008,
  LOGGING_OPTION_NO_LOGFILE_BUFFER = 10009,
  LOGGING_OPTION_LOGFILE_MAXSIZE = 10010,
};

// Applies one logging option to the logger. The option parser's index (getopt's optind) is
// shared with the caller: a file name after -Vf or --logfile is consumed by advancing it.
// False after a raw error record; the caller then ends the run with a failure.
bool HandleLoggingOption(int option, const char* argument, int argc, char* const argv[], bool* helpShown,
                         Logger& logger);

// The command-line elements that give a child process the same logging set-up.
std::vector<std::string> GetLoggingArguments(Logger& logger);
