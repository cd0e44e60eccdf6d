#include <fcntl.h>

#include "filelogging.h"
#include "logger.h"

// Started by the logger tests with standard descriptors closed: logs one record to each console
// stream and to its file log. The exit status has bit n set when descriptor n was still closed
// as main began.
int main() {
  int closedAtStart = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) closedAtStart |= 1 << fd;
  }
  InitializeFileLogging();
  QNLOG_INFO("console info record");
  QNLOG_ERROR("console error record");
  GetLogger().Reset(false);
  return closedAtStart;
}
