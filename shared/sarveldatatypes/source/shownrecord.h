#pragma once

#include "logger.h"

// User-facing records of the property model: a problem in a value or definition that a user
// wrote is reported whatever the log level, without source location, as "error: ..." or
// "warning: ...". Structural problems of a document use the ordinary QNLOG_* records instead.
#define SHOWN_ERROR(...) QNLOG_RAW(LOG_ERROR, __VA_ARGS__)
#define SHOWN_WARNING(...) QNLOG_RAW(LOG_WARNING, __VA_ARGS__)
