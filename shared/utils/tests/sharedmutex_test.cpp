/*
 * Exercises SharedMutex, a named lock whose file lives in the config directory of a temporary
 * home, through its create, open, lock, unlock, close and delete steps. Each test runs its body in
 * a forked child through RunInChild. The temporary home and any lock state therefore stay in the
 * child, and the parent checks only the exit code and the captured streams. Cross-process cases
 * hold the lock in a separate process started by StartLockHolder. In-process cases use two
 * SharedMutex objects on one name.
 */
#include "sharedmutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capturedoutput.h"
#include "forkedchild.h"
#include "lockholder.h"
#include "logrecorder.h"
#include "process.h"
#include "temphome.h"

namespace {

using testsupport::RunInChild;

constexpr char kMutexName[] = "PellixTest.mutex";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SharedMutexTest, OperationsOnAClosedMutexFailAndSayWhy) {
  // The body returns 0, but RunInChild turns any failed expectation in the child into exit code 1,
  // so the exit-code check after the child ends catches them.
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    SharedMutex mutex(kMutexName);
    bool timedOut = true;
    // timedOut is primed true so the test can see that a closed mutex reports failure without
    // claiming a time-out.
    EXPECT_FALSE(mutex.Lock(0, &timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(mutex.Unlock());
    EXPECT_FALSE(mutex.Close());
    EXPECT_FALSE(mutex.Exists());
    EXPECT_FALSE(mutex.Open());
    // Create both makes the file and leaves the object open, which is why the second Create and
    // the Open that follow are refused as "already open".
    EXPECT_TRUE(mutex.Create());
    EXPECT_TRUE(mutex.Exists());
    EXPECT_FALSE(mutex.Create());
    EXPECT_FALSE(mutex.Open());
    // Unlocking what is not locked is refused.
    EXPECT_FALSE(mutex.Unlock());
    // The lock file is the user's own.
    struct stat status;
    // Only the permission bits are compared (mask 0777), and they must be owner read and write
    // alone.
    EXPECT_EQ(0, stat((home.ConfigDirectory() + "/" + kMutexName).c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  // Each message need only appear somewhere in the child's standard error; their order is not
  // checked.
  for (const char* text :
       {"Failed to lock mutex PellixTest.mutex, not open", "Failed to unlock mutex PellixTest.mutex, not open",
        "Failed to open mutex PellixTest.mutex, does not exist: No such file or directory",
        "Failed to create mutex PellixTest.mutex, already open", "Failed to open mutex PellixTest.mutex, already open",
        "Failed to release mutex PellixTest.mutex: Operation not permitted"}) {
    EXPECT_NE(std::string::npos, outcome.err.find(text)) << text;
  }
}

TEST(SharedMutexTest, NestedLocksOfOneObjectHoldUntilTheLastUnlock) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    SharedMutex owner(kMutexName);
    SharedMutex other(kMutexName);
    EXPECT_TRUE(owner.Create());
    EXPECT_TRUE(other.Open());
    // Locks are counted per object: two Locks need two Unlocks before another object can take the
    // mutex.
    EXPECT_TRUE(owner.Lock(0));
    EXPECT_TRUE(owner.Lock(0));
    bool timedOut = false;
    // Two objects exclude each other even in one process.
    EXPECT_FALSE(other.Lock(0, &timedOut));
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(owner.Unlock());
    // After one of the two Unlocks, owner still holds the mutex, so other keeps failing.
    EXPECT_FALSE(other.Lock(0, &timedOut));
    EXPECT_TRUE(owner.Unlock());
    EXPECT_TRUE(other.Lock(0, &timedOut));
    EXPECT_FALSE(timedOut);
    // Close drops every level at once.
    EXPECT_TRUE(other.Lock(0));
    // Closing releases both levels other took at once, so owner then locks without waiting.
    EXPECT_TRUE(other.Close());
    EXPECT_TRUE(owner.Lock(0));
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

// A wait that runs out is no error: nothing on standard error, and a verbose record of the wait
// (none for a mere try), by which a caller's waits can be counted.
TEST(SharedMutexTest, TimedLockOnAMutexHeldElsewhereTimesOutSilently) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    Process holder = StartLockHolder(kMutexName);
    SharedMutex mutex(kMutexName);
    EXPECT_TRUE(mutex.Open());
    // Verbose level is needed for the wait record to be logged; the old level is restored before
    // the Delete checks.
    const int previousLevel = GetLogger().SetLevel(LOG_VERBOSE);
    ScopedLogRecorder recorder;
    bool timedOut = false;
    auto start = std::chrono::steady_clock::now();
    // A zero wait is a mere try: it must fail quickly, set timedOut and log nothing.
    EXPECT_FALSE(mutex.Lock(0, &timedOut));
    EXPECT_TRUE(timedOut);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_TRUE(recorder.Entries().empty());
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mutex.Lock(300, &timedOut));
    EXPECT_TRUE(timedOut);
    // 0.29 s leaves 10 ms of clock slack under the 300 ms wait; the 5 s bound catches a wait that
    // hangs.
    EXPECT_GE(SecondsSince(start), 0.29);
    EXPECT_LT(SecondsSince(start), 5.0);
    const std::vector<ScopedLogRecorder::Entry> records = recorder.Entries();
    EXPECT_EQ(1u, records.size());
    if (!records.empty()) {
      EXPECT_EQ(LOG_VERBOSE, records[0].level);
      EXPECT_EQ("Mutex PellixTest.mutex was held by another process past a wait of 300 ms", records[0].message);
    }
    GetLogger().SetLevel(previousLevel);
    // Deleting is letting go: false while another process holds it, and the file stays.
    EXPECT_FALSE(mutex.Delete());
    EXPECT_TRUE(mutex.Exists());
    // After the holder is killed Delete succeeds, yet Exists stays true: deleting releases the
    // lock but keeps the file.
    holder.Kill();
    EXPECT_TRUE(mutex.Delete());
    EXPECT_TRUE(mutex.Exists());
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  // An empty standard error shows that the timed-out waits and the refused Delete printed nothing.
  EXPECT_EQ("", outcome.err);
}

TEST(SharedMutexTest, AKilledHolderDoesNotLockTheOthersOut) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    Process holder = StartLockHolder(kMutexName);
    SharedMutex mutex(kMutexName);
    EXPECT_TRUE(mutex.Open());
    EXPECT_FALSE(mutex.Lock(0));
    const ProcessResult killed = holder.Kill();
    EXPECT_EQ(PROCESS_EXITED, killed.status);
    bool timedOut = true;
    // The 10 s wait only bounds the test; success shows that the killed holder's lock went away
    // with it.
    EXPECT_TRUE(mutex.Lock(10000, &timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(mutex.Unlock());
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

TEST(SharedMutexTest, WaitingLockGetsTheMutexWhenItsHolderLetsGo) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    SharedMutex holder(kMutexName);
    EXPECT_TRUE(holder.Create());
    EXPECT_TRUE(holder.Lock());
    // Timed from before the release is scheduled: a slow start of the waiter cannot shorten it.
    const auto start = std::chrono::steady_clock::now();
    std::thread release([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // The Unlock runs on another thread but on the same object that took the lock.
      holder.Unlock();
    });
    SharedMutex waiter(kMutexName);
    EXPECT_TRUE(waiter.Open());
    EXPECT_TRUE(waiter.Lock());
    // 0.15 s rather than 0.2 s allows for sleep and clock granularity, and still shows that the
    // waiter's Lock blocked until the release.
    EXPECT_GE(SecondsSince(start), 0.15);
    release.join();
    EXPECT_TRUE(waiter.Unlock());
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

}  // namespace
