#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "process.h"
#include "sharedmutex.h"

// Starts the helper program holding the named mutex until it is killed, and returns once it
// holds it: until then a probe of this process still gets the lock now and then.
inline Process StartLockHolder(const std::string& mutexName) {
  Process holder = ProcessFactory({PELLIX_PROC_HELPER, "lock", mutexName}).RedirectOutput().Spawn();
  SharedMutex probe(mutexName);
  probe.Create();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && holder.IsRunning() && probe.Lock(0)) {
    probe.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return holder;
}
