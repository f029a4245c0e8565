/*
 * Implements the thread primitives on Win32: OsMutex is a critical section and OsCondition a
 * condition variable, each built inside the object's own storage, which the static_asserts check
 * is large enough. A condition waits by releasing the critical section of the OsMutex passed in,
 * so callers must hold that mutex. A started thread enters RunBody, which reaches OsThread::Run
 * through OsThreadEntry to call the stored body with its argument.
 */
#include "platform/thread.h"

#include <windows.h>

static_assert(sizeof(CRITICAL_SECTION) <= 64, "mutex storage too small");
static_assert(sizeof(CONDITION_VARIABLE) <= 64, "condition storage too small");
static_assert(sizeof(HANDLE) <= 16, "thread storage too small");

// The thread functions reach OsThread's private start through this.
struct OsThreadEntry {
  static void Run(OsThread* thread) { OsThread::Run(thread); }
};

namespace {

CRITICAL_SECTION* MutexOf(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}
CONDITION_VARIABLE* ConditionOf(unsigned char* storage) {
  return reinterpret_cast<CONDITION_VARIABLE*>(storage);
}

DWORD WINAPI RunBody(LPVOID thread) {
  OsThreadEntry::Run(static_cast<OsThread*>(thread));
  return 0;
}

// Reserved, not committed: large enough for the coders' stack frames.
constexpr SIZE_T kStackSize = SIZE_T{8} << 20;

}  // namespace

OsMutex::OsMutex() { InitializeCriticalSection(MutexOf(storage)); }
OsMutex::~OsMutex() { DeleteCriticalSection(MutexOf(storage)); }
void OsMutex::Lock() { EnterCriticalSection(MutexOf(storage)); }
void OsMutex::Unlock() { LeaveCriticalSection(MutexOf(storage)); }

OsCondition::OsCondition() { InitializeConditionVariable(ConditionOf(storage)); }
OsCondition::~OsCondition() {}

void OsCondition::Wait(OsMutex& mutex) {
  SleepConditionVariableCS(ConditionOf(storage), MutexOf(mutex.storage), INFINITE);
}

bool OsCondition::WaitFor(OsMutex& mutex, uint32_t milliseconds) {
  // SleepConditionVariableCS returns zero on timeout, so the result is false when the time ran
  // out.
  return SleepConditionVariableCS(ConditionOf(storage), MutexOf(mutex.storage), milliseconds) != 0;
}

void OsCondition::NotifyOne() { WakeConditionVariable(ConditionOf(storage)); }
void OsCondition::NotifyAll() { WakeAllConditionVariable(ConditionOf(storage)); }

// Console interrupts arrive on a thread of their own on Windows, so nothing is
// masked here.
bool OsThread::Start(Body body, void* argument) {
  if (started) return false;
  this->body = body;
  this->argument = argument;
  // The flag makes kStackSize the reserved size of the new stack, not its initial commit.
  HANDLE thread = CreateThread(nullptr, kStackSize, RunBody, this,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  *reinterpret_cast<HANDLE*>(storage) = thread;
  started = true;
  return true;
}

void OsThread::Join() {
  if (!started) return;
  HANDLE thread = *reinterpret_cast<HANDLE*>(storage);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  started = false;
}

unsigned OsProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    // Each step clears the lowest set bit of the affinity mask: 0b1011 becomes 0b1010, 0b1000,
    // then 0, so the count is 3.
    for (; process != 0; process &= process - 1) count++;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
