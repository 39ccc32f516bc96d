// NamedMutex. Sections: the mutex block in shared memory; the process's table of mappings;
// the handle.
//
// Why a table: mapping a name per handle cost a shared-memory open, a format or an flock
// dance, and an unmap with its TLB shoot-down, for every short-lived preference object. It
// was also unsafe: glibc links a held robust mutex into the owning thread's robust list by
// its address in this process, so a handle unmapped while a second handle of the same
// thread still held the mutex recursively left a dangling list entry that the next lock
// wrote through. With one mapping per name per process, every handle locks at one address
// and a mapping is unmapped only when no handle uses it and no thread of this process holds
// its mutex.
//
// A mapping no handle uses stays cached (up to kIdleLimit of them, least recently used
// dropped first), so the segment outlives its last handle in this process until it is
// dropped or the process ends or dies (SharedSegment discards it then); "discarded when the
// last user lets go" therefore holds per process, not per handle, which the mutex's
// semantics do not depend on.
#include "platform/kernel/NamedMutex.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/kernel/Faults.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/SharedSegment.h"

namespace zuv::platform {

// ---- The mutex block -------------------------------------------------------------------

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
}  // namespace

// ---- The table of mappings -------------------------------------------------------------

struct NamedMutex::Mapping {
  SharedSegment segment;
  uint32_t users = 0;             // handles open on it; guarded by the table's lock
  uint64_t lastUse = 0;           // table clock when last opened; guarded by the table's lock
  std::atomic<uint32_t> held{0};  // levels owned through it by threads of this process

  pthread_mutex_t* mutex() const { return &static_cast<MutexBlock*>(segment.data())->mutex; }
};

namespace {
using Mapping = NamedMutex::Mapping;

constexpr size_t kIdleLimit = 16;

class MappingTable {
 public:
  static MappingTable& Get() {
    // Never destroyed: handles in static objects may close after exit() began.
    static MappingTable* table = [] {
      auto* t = new MappingTable;
      // A child forked while another thread held the table lock would wait forever.
      pthread_atfork([] { Get().lock_.lock(); }, [] { Get().lock_.unlock(); },
                     [] { Get().lock_.unlock(); });
      return t;
    }();
    return *table;
  }

  Mapping* Acquire(const std::string& path, ErrorCode& error) {
    std::lock_guard guard(lock_);
    std::unique_ptr<Mapping>& slot = mappings_[path];
    if (!slot) {
      auto mapping = std::make_unique<Mapping>();
      bool existed = false;
      if (!mapping->segment.Open(path, sizeof(MutexBlock), Format, existed, error)) {
        mappings_.erase(path);
        return nullptr;
      }
      slot = std::move(mapping);
    }
    ++slot->users;
    slot->lastUse = ++clock_;
    error = ERROR_SUCCESS;
    return slot.get();
  }

  void Release(Mapping* mapping) {
    std::lock_guard guard(lock_);
    --mapping->users;
    DropIdleBeyondLimit();
  }

 private:
  MappingTable() = default;

  // A mapping whose mutex a thread of this process still holds (a handle closed on another
  // thread than its owner's, or an owner that ended) is never dropped.
  void DropIdleBeyondLimit() {
    size_t idle = 0;
    auto oldest = mappings_.end();
    for (auto it = mappings_.begin(); it != mappings_.end(); ++it) {
      const Mapping& m = *it->second;
      if (m.users != 0 || m.held.load(std::memory_order_relaxed) != 0) continue;
      ++idle;
      if (oldest == mappings_.end() || m.lastUse < oldest->second->lastUse) oldest = it;
    }
    if (idle > kIdleLimit) mappings_.erase(oldest);
  }

  std::mutex lock_;  // guards mappings_, clock_ and every Mapping's users and lastUse
  std::unordered_map<std::string, std::unique_ptr<Mapping>> mappings_;
  uint64_t clock_ = 0;
};
}  // namespace

// ---- The handle ------------------------------------------------------------------------

NamedMutex::~NamedMutex() { Close(); }

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)), held_(other.held_.exchange(0)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    Close();
    mapping_ = std::exchange(other.mapping_, nullptr);
    held_.store(other.held_.exchange(0));
  }
  return *this;
}

bool NamedMutex::Open(const std::wstring& name, ErrorCode& error) {
  Close();
  if (FaultHit(FaultPoint::MutexCreate, error)) return false;
  mapping_ = MappingTable::Get().Acquire(KernelObjectPath(L"mutex", name), error);
  return mapping_ != nullptr;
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
  pthread_mutex_t* mutex = mapping_->mutex();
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
  WaitResult result;
  switch (rc) {
    case 0:
      result = WaitResult::Acquired;
      break;
    case EOWNERDEAD:
      // Ours now; marking it consistent keeps it usable after our release.
      pthread_mutex_consistent(mutex);
      result = WaitResult::Abandoned;
      break;
    case ETIMEDOUT:
      return WaitResult::Timeout;
    default:
      error = ErrorFromErrno(rc, "pthread_mutex_lock", nullptr, __LINE__);
      return WaitResult::Failed;
  }
  ++held_;
  mapping_->held.fetch_add(1, std::memory_order_relaxed);
  return result;
}

bool NamedMutex::Release(ErrorCode& error) {
  if (!IsOpen()) {
    error = ERROR_INVALID_HANDLE;
    return false;
  }
  int rc = pthread_mutex_unlock(mapping_->mutex());
  if (rc != 0) {
    error = rc == EPERM ? ERROR_NOT_OWNER
                        : ErrorFromErrno(rc, "pthread_mutex_unlock", nullptr, __LINE__);
    return false;
  }
  uint32_t levels = held_.load();
  while (levels > 0 && !held_.compare_exchange_weak(levels, levels - 1)) {
  }
  mapping_->held.fetch_sub(1, std::memory_order_relaxed);
  error = ERROR_SUCCESS;
  return true;
}

// A handle closed while its thread still owns the mutex gives the ownership back, so a
// forgotten release cannot leave the user's other processes waiting until this one exits.
void NamedMutex::Close() {
  if (!mapping_) return;
  ErrorCode ignored;
  while (held_ > 0 && Release(ignored)) {
  }
  held_ = 0;
  MappingTable::Get().Release(std::exchange(mapping_, nullptr));
}

}  // namespace zuv::platform
