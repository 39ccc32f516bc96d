/*
 * One process-wide atomic counter: each lock adds one, each unlock subtracts one, and the count
 * reads it.
 */
#include "foundation/ZUVModuleCount.h"

#include <atomic>

namespace {
std::atomic<long> g_locks{0};
}  // namespace

void ZUVModuleLock() { g_locks.fetch_add(1, std::memory_order_relaxed); }

void ZUVModuleUnlock() { g_locks.fetch_sub(1, std::memory_order_acq_rel); }

long ZUVModuleLockCount() { return g_locks.load(std::memory_order_acquire); }
