// The system clock as the module reads it: milliseconds since 1601-01-01 00:00 UTC.
//
// Tests move the clock with an offset instead of waiting: SetClockOffsetMs in the test's own
// process, or the environment variable ZUV_CLOCK_OFFSET_MS for a process it starts.
#pragma once

#include <cstdint>

namespace zuv::platform {

uint64_t SystemTimeMs();       // wall clock + offset, milliseconds since 1601
uint64_t MonotonicMs();        // for waits and intervals; never moved by the offset
// Processor time the calling thread has used, in nanoseconds: a measure of work that waiting
// for the processor (a loaded machine) does not inflate.
uint64_t ThreadCpuNs();
void SetClockOffsetMs(int64_t offset);
int64_t ClockOffsetMs();
// Stops the system time where it is (the offset still moves it), so that a test can stand
// exactly on a boundary; ThawClock lets it run again.
void FreezeClock();
void ThawClock();

}  // namespace zuv::platform
