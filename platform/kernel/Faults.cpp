/*
 * Holds one fault record per FaultPoint, with an atomic flag per point for the cheap unarmed check
 * and a mutex-guarded record of skip, count, detail and error. ArmFault replaces one point's
 * record, and DisarmFaults clears them all. FaultHit uses up skips first, then counts, and drops
 * the flag when the count runs out.
 */
#include "platform/kernel/Faults.h"

#include <atomic>
#include <mutex>

namespace zuv::platform {

namespace {
struct Fault {
  uint32_t skip = 0;
  uint32_t count = 0;
  uint32_t detail = 0;
  ErrorCode error = ERROR_SUCCESS;
};

constexpr auto kPoints = static_cast<size_t>(FaultPoint::Count);
std::atomic<bool> g_armed[kPoints];
std::mutex g_mutex;  // guards g_faults
Fault g_faults[kPoints];
}  // namespace

void ArmFault(FaultPoint point, uint32_t skip, uint32_t count, ErrorCode error,
              uint32_t detail) {
  auto i = static_cast<size_t>(point);
  std::lock_guard lock(g_mutex);
  g_faults[i] = Fault{skip, count, detail, error};
  // Arming with a count of 0 leaves the point disarmed.
  g_armed[i].store(count > 0, std::memory_order_release);
}

void DisarmFaults() {
  std::lock_guard lock(g_mutex);
  for (size_t i = 0; i < kPoints; ++i) {
    g_faults[i] = Fault{};
    g_armed[i].store(false, std::memory_order_release);
  }
}

bool FaultHit(FaultPoint point, ErrorCode& error, uint32_t detail) {
  auto i = static_cast<size_t>(point);
  if (!g_armed[i].load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(g_mutex);
  Fault& f = g_faults[i];
  // Checked again under the lock because the flag was read without it. A detail mismatch uses up
  // neither skip nor count.
  if (f.count == 0 || (f.detail != 0 && f.detail != detail)) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  // With skip 1 and count 2, calls go pass, fail, fail; then the flag drops and later calls pass
  // at the flag check.
  if (--f.count == 0) g_armed[i].store(false, std::memory_order_release);
  error = f.error;
  return true;
}

}  // namespace zuv::platform
