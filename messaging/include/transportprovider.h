#pragma once

#include <string>

#include "messageaddress.h"

// Turns the query of a logical address of one transport into a concrete address.
class TransportProvider {
 public:
  virtual ~TransportProvider() = default;
  virtual MessageAddress Resolve(const std::string& query, bool forceNew) = 0;
};
