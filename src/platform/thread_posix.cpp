#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

static_assert(sizeof(pthread_mutex_t) <= 64, "mutex storage too small");
static_assert(sizeof(pthread_cond_t) <= 64, "condition storage too small");
static_assert(sizeof(pthread_t) <= 16, "thread storage too small");

// The thread functions reach OsThread's private start through this.
struct OsThreadEntry {
  static void Run(OsThread* thread) { OsThread::Run(thread); }
};

namespace {

pthread_mutex_t* MutexOf(unsigned char* storage) {
  return reinterpret_cast<pthread_mutex_t*>(storage);
}
pthread_cond_t* ConditionOf(unsigned char* storage) {
  return reinterpret_cast<pthread_cond_t*>(storage);
}

void* RunBody(void* thread) {
  OsThreadEntry::Run(static_cast<OsThread*>(thread));
  return nullptr;
}

// Large enough for the coders' stack frames whatever the system's default.
constexpr size_t kStackSize = size_t{8} << 20;

}  // namespace

OsMutex::OsMutex() { pthread_mutex_init(MutexOf(storage), nullptr); }
OsMutex::~OsMutex() { pthread_mutex_destroy(MutexOf(storage)); }
void OsMutex::Lock() { pthread_mutex_lock(MutexOf(storage)); }
void OsMutex::Unlock() { pthread_mutex_unlock(MutexOf(storage)); }

OsCondition::OsCondition() {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Timed waits count on the monotonic clock, so a change of the system time
  // neither stretches nor cuts them.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(ConditionOf(storage), &attributes);
  pthread_condattr_destroy(&attributes);
}
OsCondition::~OsCondition() { pthread_cond_destroy(ConditionOf(storage)); }

void OsCondition::Wait(OsMutex& mutex) {
  pthread_cond_wait(ConditionOf(storage), MutexOf(mutex.storage));
}

bool OsCondition::WaitFor(OsMutex& mutex, uint32_t milliseconds) {
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000;
  }
  return pthread_cond_timedwait(ConditionOf(storage), MutexOf(mutex.storage), &until) == 0;
}

void OsCondition::NotifyOne() { pthread_cond_signal(ConditionOf(storage)); }
void OsCondition::NotifyAll() { pthread_cond_broadcast(ConditionOf(storage)); }

bool OsThread::Start(Body body, void* argument) {
  if (started) return false;
  this->body = body;
  this->argument = argument;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackSize);
  // The new thread inherits the signal mask in force here: with every signal
  // blocked, SIGINT and its kin reach the main thread only.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t* thread = reinterpret_cast<pthread_t*>(storage);
  started = pthread_create(thread, &attributes, RunBody, this) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

void OsThread::Join() {
  if (!started) return;
  pthread_join(*reinterpret_cast<pthread_t*>(storage), nullptr);
  started = false;
}

unsigned OsProcessorCount() {
#if defined(__linux__)
  // The processors this process may use (taskset, a container's cpuset), not
  // every processor the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}
