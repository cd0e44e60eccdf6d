/*
 * Prints a server's request, heartbeat and event addresses, pid and both protocol levels on one
 * line for logs, leaving out its name.
 */
#include "serverdescriptor.h"

std::ostream& operator<<(std::ostream& stream, const ServerDescriptor& descriptor) {
  return stream << "ServerDescriptor: address=" << descriptor.address.ToString()
                << "; heartbeatAddress=" << descriptor.heartbeatAddress.ToString()
                << "; memoryEventAddress=" << descriptor.memoryEventAddress.ToString() << "; pid=" << descriptor.pid
                << "; protocol=" << descriptor.protocol << "; minimumProtocol=" << descriptor.minimumProtocol;
}
