#include <cstdio>
#include <cstring>

#include "osutils.h"

std::string FormatSystemError(int code) {
  // strerror would say "Unknown error N" for a code it has no text for; the description
  // table tells the two apart so an unknown code keeps its own fixed form.
  if (strerrordesc_np(code) == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "Error code %d (%x)", code, static_cast<unsigned>(code));
    return text;
  }
  char buffer[256];
  // GNU strerror_r: thread-safe, returns either the buffer or a static text.
  return strerror_r(code, buffer, sizeof buffer);
}
