/*
 * Adds and removes this process's server descriptor in the shared ServerRegistry, passing the same
 * 5000 ms timeout to both calls, with registered_ recording a successful Register.
 */
#include "registration.h"

#include "logger.h"
#include "serverregistry.h"

namespace standin {
namespace {
constexpr int64_t kRegistryLockTimeoutMs = 5000;
}

bool Registration::Register() {
  if (!ServerRegistry::Instance().RegisterServer(descriptor_, kRegistryLockTimeoutMs)) {
    QNLOG_ERROR("Cannot register %s", descriptor_.address.ToString().c_str());
    return false;
  }
  registered_ = true;
  return true;
}

bool Registration::Remove() {
  // Remove without a prior successful Register reports success and leaves the registry untouched.
  if (!registered_) return true;
  registered_ = false;
  if (!ServerRegistry::Instance().RemoveServer(descriptor_, kRegistryLockTimeoutMs)) {
    QNLOG_ERROR("Cannot remove the line of %s", descriptor_.address.ToString().c_str());
    return false;
  }
  return true;
}

}  // namespace standin
