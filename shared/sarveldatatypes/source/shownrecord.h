#pragma once

#include "logger.h"

// User-facing records of the property model: a problem in a value or definition that a user
// wrote is reported whatever the log level, without source location, as "error: ..." or
// "warning: ...". Structural problems of a document use the ordinary QNLOG_* records instead.
#define SHOWN_ERROR(...) ::LogMessage(true, "", __FILE__, __LINE__, QN_FUNCTION_NAME, LOG_ERROR, __VA_ARGS__)
#define SHOWN_WARNING(...) ::LogMessage(true, "", __FILE__, __LINE__, QN_FUNCTION_NAME, LOG_WARNING, __VA_ARGS__)
