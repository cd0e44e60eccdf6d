#pragma once

#include "serverdescriptor.h"

namespace standin {

// The stand-in's line in the user's server registry. The line's text is a protocol shared with
// every client, so it is written by the project's registry code.
class Registration {
 public:
  explicit Registration(ServerDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  bool Register();
  // Removes the line if this process wrote it.
  bool Remove();
  bool IsRegistered() const { return registered_; }
  const ServerDescriptor& Descriptor() const { return descriptor_; }

 private:
  ServerDescriptor descriptor_;
  bool registered_ = false;
};

}  // namespace standin
