// Fault injection for tests: a test arms a fault point, and the platform call behind that
// point fails on demand with the given error, as if the system had refused it. Disarmed
// points cost one relaxed atomic load.
#pragma once

#include <cstdint>

#include "platform/kernel/Errors.h"

namespace zuv::platform {

enum class FaultPoint : uint32_t {
  RegistryOpen,      // opening or creating a registry key
  RegistryWrite,     // writing a value or deleting one
  MutexCreate,       // creating or opening a named mutex
  MutexWait,         // waiting for a named mutex
  SharedMemoryOpen,  // creating or opening named shared memory
  // reserving the memory of a new shared segment: fails as a full /dev/shm does (ENOSPC),
  // whatever error is armed
  SharedMemoryReserve,
  CodePage,          // a code-page conversion; `detail` names the code page
  HttpRequest,       // sending an HTTP request
  RegistryRead,      // reading a value
  Count
};

// Lets `skip` calls pass, then fails the next `count` calls (with `detail` 0, or a call whose
// detail equals it) with `error`.
void ArmFault(FaultPoint point, uint32_t skip, uint32_t count, ErrorCode error,
              uint32_t detail = 0);
void DisarmFaults();

// True when this call must fail; `error` then holds the error to report.
bool FaultHit(FaultPoint point, ErrorCode& error, uint32_t detail = 0);

}  // namespace zuv::platform
