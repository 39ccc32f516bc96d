// Named mutexes shared by all processes of one profile (the per-user lock of the original
// system): recursive for the owning thread, timed waits, and a holder that dies while
// holding the mutex leaves it "abandoned", which the next waiter is told and then owns.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/Errors.h"
#include "platform/kernel/SharedSegment.h"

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
  NamedMutex(NamedMutex&&) noexcept = default;
  NamedMutex& operator=(NamedMutex&&) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the mutex `name` of this profile, creating it when nobody has it open.
  // ERROR_ACCESS_DENIED when it belongs to someone else.
  bool Open(const std::wstring& name, ErrorCode& error);
  bool IsOpen() const { return segment_.IsOpen(); }

  // Waits up to `timeoutMs` (kInfinite: forever). On Failed, `error` says why.
  WaitResult Wait(uint32_t timeoutMs, ErrorCode& error);
  // Releases one level of ownership; ERROR_NOT_OWNER when the thread does not hold it.
  bool Release(ErrorCode& error);

 private:
  void ReleaseAll();

  SharedSegment segment_;
  uint32_t held_ = 0;  // ownership levels taken through this object; touched by its thread only
};

}  // namespace zuv::platform
