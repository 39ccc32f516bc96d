/*
 * Reads the realtime, monotonic and thread-CPU clocks through clock_gettime, and shifts the
 * wall-clock reading by one process-wide offset. The offset is seeded from ZUV_CLOCK_OFFSET_MS
 * when the globals are initialized and can be replaced later. FreezeClock captures one wall
 * reading, already rebased to 1601, which SystemTimeMs returns instead of live reads until
 * ThawClock stores 0. The offset is added in both cases.
 */
#include "platform/kernel/Clock.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace zuv::platform {

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kEpochDelta = 11644473600ULL;

int64_t InitialOffset() {
  const char* text = std::getenv("ZUV_CLOCK_OFFSET_MS");
  // An unset variable gives 0, and so does text that strtoll cannot read as a leading number.
  return text ? std::strtoll(text, nullptr, 10) : 0;
}

std::atomic<int64_t> g_offset{InitialOffset()};
std::atomic<uint64_t> g_frozen{0};  // 0: the clock runs

uint64_t Read(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  // Truncates to whole milliseconds: 2 s and 999999 ns give 2000.
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}
}  // namespace

uint64_t SystemTimeMs() {
  uint64_t frozen = g_frozen.load(std::memory_order_relaxed);
  uint64_t now = frozen ? frozen : Read(CLOCK_REALTIME) + kEpochDelta * 1000;
  // The signed offset is cast to unsigned and added modulo 2^64, so an offset of -5000 lowers the
  // result by 5000 ms.
  return now + static_cast<uint64_t>(g_offset.load(std::memory_order_relaxed));
}

void FreezeClock() {
  g_frozen.store(Read(CLOCK_REALTIME) + kEpochDelta * 1000, std::memory_order_relaxed);
}
void ThawClock() { g_frozen.store(0, std::memory_order_relaxed); }

uint64_t MonotonicMs() { return Read(CLOCK_MONOTONIC); }

uint64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

void SetClockOffsetMs(int64_t offset) { g_offset.store(offset, std::memory_order_relaxed); }
int64_t ClockOffsetMs() { return g_offset.load(std::memory_order_relaxed); }

}  // namespace zuv::platform
