// The writer's threads: work handed over under a mutex and a condition, timed
// waits that end, and threads joined before their objects go.
#include <gtest/gtest.h>

#include <vector>

#include "platform/thread.h"

namespace {

// A queue of numbers that producers fill and consumers sum, with a stop mark.
struct Exchange {
  OsMutex mutex;
  OsCondition changed;
  std::vector<int> items;
  bool done = false;
  long long sum = 0;
  int taken = 0;
};

void Consume(void* raw) {
  Exchange& x = *static_cast<Exchange*>(raw);
  OsLock lock(x.mutex);
  for (;;) {
    while (x.items.empty() && !x.done) x.changed.Wait(x.mutex);
    if (x.items.empty()) return;
    int item = x.items.back();
    x.items.pop_back();
    x.mutex.Unlock();
    long long value = item;  // the work is done outside the lock
    x.mutex.Lock();
    x.sum += value;
    x.taken++;
    x.changed.NotifyAll();
  }
}

TEST(PlatformThread, ConsumersTakeEveryItemOnce) {
  Exchange x;
  OsThread consumers[4];
  for (OsThread& thread : consumers) ASSERT_TRUE(thread.Start(Consume, &x));
  const int kItems = 20000;
  for (int i = 1; i <= kItems; i++) {
    OsLock lock(x.mutex);
    x.items.push_back(i);
    if (i % 7 == 0) x.changed.NotifyOne();
    else x.changed.NotifyAll();
  }
  {
    OsLock lock(x.mutex);
    while (x.taken < kItems) x.changed.Wait(x.mutex);
    x.done = true;
    x.changed.NotifyAll();
  }
  for (OsThread& thread : consumers) thread.Join();
  EXPECT_EQ(x.sum, static_cast<long long>(kItems) * (kItems + 1) / 2);
  EXPECT_FALSE(consumers[0].Started());
}

TEST(PlatformThread, TimedWaitEndsWithoutNotice) {
  OsMutex mutex;
  OsCondition condition;
  OsLock lock(mutex);
  // Spurious wakes may end a wait early, but not every one of several.
  bool timedOut = false;
  for (int i = 0; i < 5 && !timedOut; i++) timedOut = !condition.WaitFor(mutex, 20);
  EXPECT_TRUE(timedOut);
}

void SetFlag(void* flag) { *static_cast<bool*>(flag) = true; }

TEST(PlatformThread, JoinedOnDestructionAndCountsProcessors) {
  bool ran = false;
  {
    OsThread thread;
    ASSERT_TRUE(thread.Start(SetFlag, &ran));
    EXPECT_FALSE(thread.Start(SetFlag, &ran)) << "a started thread cannot start again";
  }
  EXPECT_TRUE(ran);
  EXPECT_GE(OsProcessorCount(), 1u);
}

}  // namespace
