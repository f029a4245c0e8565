// Threads for the archive writer's workers: a thread that runs one function, a
// mutex and a condition variable. The extractor and the installer module run on
// one thread and never use this; the writer alone links it.
//
// The objects keep the system's own structures in place (no allocation), so that
// creating them cannot fail.
#pragma once
#include "platform/base.h"

class OsMutex {
 public:
  OsMutex();
  ~OsMutex();
  OsMutex(const OsMutex&) = delete;
  OsMutex& operator=(const OsMutex&) = delete;
  void Lock();
  void Unlock();

 private:
  friend class OsCondition;
  alignas(16) unsigned char storage[64];
};

// Holds a mutex for the rest of a scope.
class OsLock {
 public:
  explicit OsLock(OsMutex& mutex) : mutex(mutex) { mutex.Lock(); }
  ~OsLock() { mutex.Unlock(); }
  OsLock(const OsLock&) = delete;
  OsLock& operator=(const OsLock&) = delete;

 private:
  OsMutex& mutex;
};

class OsCondition {
 public:
  OsCondition();
  ~OsCondition();
  OsCondition(const OsCondition&) = delete;
  OsCondition& operator=(const OsCondition&) = delete;
  // `mutex` is held by the caller; it is released while waiting and held again on
  // return. Wakes may be spurious: callers wait in a loop on their own condition.
  void Wait(OsMutex& mutex);
  // As Wait, but gives up after about `milliseconds`; false when the time ran out.
  bool WaitFor(OsMutex& mutex, uint32_t milliseconds);
  void NotifyOne();
  void NotifyAll();

 private:
  alignas(16) unsigned char storage[64];
};

class OsThread {
 public:
  typedef void (*Body)(void* argument);
  OsThread() = default;
  // A thread still running is joined.
  ~OsThread() { Join(); }
  OsThread(const OsThread&) = delete;
  OsThread& operator=(const OsThread&) = delete;
  // Starts `body(argument)` on a new thread; false when the system refused one.
  // The thread does not take interrupt signals: they stay with the thread that
  // runs the program, whose handler removes unfinished files.
  bool Start(Body body, void* argument);
  // Waits for the thread to end (nothing when none was started).
  void Join();
  bool Started() const { return started; }

 private:
  static void Run(OsThread* thread) { thread->body(thread->argument); }
  friend struct OsThreadEntry;

  alignas(8) unsigned char storage[16];
  bool started = false;
  Body body = nullptr;
  void* argument = nullptr;
};

// Processors this process may run on (at least 1).
unsigned OsProcessorCount();
