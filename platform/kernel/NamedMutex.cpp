#include "platform/kernel/NamedMutex.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/kernel/Faults.h"
#include "platform/kernel/Process.h"

namespace zuv::platform {

namespace {
struct MutexBlock {
  pthread_mutex_t mutex;
};

void Format(void* memory) {
  auto* block = static_cast<MutexBlock*>(memory);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

pthread_mutex_t* MutexOf(const SharedSegment& segment) {
  return &static_cast<MutexBlock*>(segment.data())->mutex;
}
}  // namespace

NamedMutex::~NamedMutex() { ReleaseAll(); }

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    ReleaseAll();
    segment_ = std::move(other.segment_);
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

bool NamedMutex::Open(const std::wstring& name, ErrorCode& error) {
  ReleaseAll();
  if (FaultHit(FaultPoint::MutexCreate, error)) return false;
  bool existed = false;
  return segment_.Open(KernelObjectPath(L"mutex", name), sizeof(MutexBlock), Format, existed,
                       error);
}

WaitResult NamedMutex::Wait(uint32_t timeoutMs, ErrorCode& error) {
  error = ERROR_SUCCESS;
  if (!IsOpen()) {
    error = ERROR_INVALID_HANDLE;
    return WaitResult::Failed;
  }
  if (FaultHit(FaultPoint::MutexWait, error)) {
    return error == WAIT_TIMEOUT ? WaitResult::Timeout : WaitResult::Failed;
  }
  pthread_mutex_t* mutex = MutexOf(segment_);
  int rc;
  if (timeoutMs == kInfinite) {
    rc = pthread_mutex_lock(mutex);
  } else {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
    rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
  }
  switch (rc) {
    case 0:
      ++held_;
      return WaitResult::Acquired;
    case EOWNERDEAD:
      pthread_mutex_consistent(mutex);
      ++held_;
      return WaitResult::Abandoned;
    case ETIMEDOUT:
      return WaitResult::Timeout;
    default:
      error = ErrorFromErrno(rc, "pthread_mutex_lock", nullptr, __LINE__);
      return WaitResult::Failed;
  }
}

bool NamedMutex::Release(ErrorCode& error) {
  if (!IsOpen()) {
    error = ERROR_INVALID_HANDLE;
    return false;
  }
  int rc = pthread_mutex_unlock(MutexOf(segment_));
  if (rc != 0) {
    error = rc == EPERM ? ERROR_NOT_OWNER : ErrorFromErrno(rc, "pthread_mutex_unlock", nullptr, __LINE__);
    return false;
  }
  if (held_ > 0) --held_;
  error = ERROR_SUCCESS;
  return true;
}

// A handle closed while its thread still owns the mutex gives the ownership back, so a
// forgotten release cannot leave the user's other processes waiting until this one exits.
void NamedMutex::ReleaseAll() {
  ErrorCode ignored;
  while (held_ > 0 && Release(ignored)) {
  }
  held_ = 0;
  segment_.Close();
}

}  // namespace zuv::platform
