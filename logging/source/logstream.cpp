/*
 * Emits the buffered text as one record when the buffer dies.
 */
#include "logstream.h"

#include <string>

LogBuffer::~LogBuffer() {
  const std::string text = str();
  LogMessage(raw_ != 0, tag_, file_, line_, function_, level_, "%s", text.c_str());
}
