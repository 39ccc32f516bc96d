// Named mutexes shared by all processes of one profile (the per-user lock of the original
// system): recursive for the owning thread, timed waits, and a holder that dies while
// holding the mutex leaves it "abandoned", which the next waiter is told and then owns.
//
// A mutex is a robust, recursive, process-shared pthread mutex in a small named shared
// segment. Each process maps a name once and keeps the mapping while the name is in use and
// a few names beyond (see NamedMutex.cpp): opening a mutex is then a table look-up, and every
// handle of one process locks the mutex at the same address, which the robust-list
// bookkeeping of the C library needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/kernel/Errors.h"

namespace zuv::platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

enum class WaitResult : uint32_t {
  Acquired = 0,     // WAIT_OBJECT_0
  Abandoned = 0x80, // WAIT_ABANDONED: acquired; the previous owner died holding it
  Timeout = 258,    // WAIT_TIMEOUT
  Failed = 0xFFFFFFFF,
};

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&&) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the mutex `name` of this profile, creating it when nobody has it open.
  // ERROR_ACCESS_DENIED when it belongs to someone else or others may open it.
  bool Open(const std::wstring& name, ErrorCode& error);
  bool IsOpen() const { return mapping_ != nullptr; }

  // Waits up to `timeoutMs` (kInfinite: forever). On Failed, `error` says why.
  WaitResult Wait(uint32_t timeoutMs, ErrorCode& error);
  // Releases one level of ownership; ERROR_NOT_OWNER when the thread does not hold it.
  bool Release(ErrorCode& error);
  void Close();  // gives back what this handle holds, then lets the name go

  struct Mapping;  // the process's one mapping of a name

 private:
  Mapping* mapping_ = nullptr;  // shared with the process's other handles of the name
  // Ownership levels taken through this handle. Atomic because one handle may be shared by
  // the threads of a process (the cache's is): one thread's release and the next thread's
  // acquisition update it around the same unlock.
  std::atomic<uint32_t> held_{0};
};

}  // namespace zuv::platform
