// NamedMutex: recursion, waits between threads and processes, abandonment by a killed
// holder, ownership checks and injected faults.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <thread>

#include "platform/kernel/Faults.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Process.h"
#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace zp = zuv::platform;

namespace {

// Default name for every helper; a test that needs a mutex which does not exclude this one passes
// another name.
constexpr wchar_t kName[] = L"test-mutex";

// The helpers wrap Open and Wait so that each test reads as a sequence of WaitResult values.
class NamedMutexTest : public zuvtest::ProfileTest {
 protected:
  // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
  // returns a value; a failed open is reported and the test goes on with the returned handle.
  static zp::NamedMutex OpenMutex(const wchar_t* name = kName) {
    zp::NamedMutex mutex;
    zp::ErrorCode error = zp::ERROR_SUCCESS;
    EXPECT_TRUE(mutex.Open(name, error));
    EXPECT_EQ(error, zp::ERROR_SUCCESS);
    return mutex;
  }

  // Drops the error code; tests that check it call mutex.Wait directly.
  static zp::WaitResult Wait(zp::NamedMutex& mutex, uint32_t timeoutMs) {
    zp::ErrorCode error = zp::ERROR_SUCCESS;
    return mutex.Wait(timeoutMs, error);
  }

  // What another thread gets when it waits `timeoutMs` for the mutex (and then lets go).
  static zp::WaitResult WaitOnOtherThread(uint32_t timeoutMs, const wchar_t* name = kName) {
    // Starts as Failed, so a thread that never stores a result cannot pass as Acquired or Timeout.
    zp::WaitResult result = zp::WaitResult::Failed;
    // A separate thread is needed because ownership is per thread: a wait on the owning thread
    // would succeed recursively. The handle is destroyed when the lambda returns, which gives back
    // any ownership it took, so an Acquired result leaves the mutex free again; join makes the
    // plain read of result safe.
    std::thread([&] {
      zp::NamedMutex mutex = OpenMutex(name);
      result = Wait(mutex, timeoutMs);
    }).join();
    return result;
  }
};

// Three acquisitions make three levels: after two releases one level remains and another thread
// times out, the third frees it, and a fourth fails.
TEST_F(NamedMutexTest, RecursiveOnTheOwningThread) {
  zp::NamedMutex mutex = OpenMutex();
  zp::ErrorCode error;
  EXPECT_EQ(Wait(mutex, 0), zp::WaitResult::Acquired);
  EXPECT_EQ(Wait(mutex, 0), zp::WaitResult::Acquired);
  EXPECT_EQ(Wait(mutex, zp::kInfinite), zp::WaitResult::Acquired);
  EXPECT_TRUE(mutex.Release(error));
  EXPECT_TRUE(mutex.Release(error));
  EXPECT_EQ(WaitOnOtherThread(0), zp::WaitResult::Timeout) << "one level is still held";
  EXPECT_TRUE(mutex.Release(error));
  // No level is left to drop, so this release fails with ERROR_NOT_OWNER and the mutex stays free
  // for the other thread.
  EXPECT_FALSE(mutex.Release(error));
  EXPECT_EQ(error, zp::ERROR_NOT_OWNER);
  EXPECT_EQ(WaitOnOtherThread(0), zp::WaitResult::Acquired);
}

// Two handles to one name on one thread share the ownership, so the second wait succeeds at once
// instead of blocking on itself.
TEST_F(NamedMutexTest, SecondHandleOnTheSameThreadDoesNotWait) {
  zp::NamedMutex first = OpenMutex();
  zp::NamedMutex second = OpenMutex();
  zp::NamedMutex other = OpenMutex(L"other-mutex");
  ASSERT_EQ(Wait(first, 0), zp::WaitResult::Acquired);
  ASSERT_EQ(Wait(second, 0), zp::WaitResult::Acquired);
  // The first handle goes away while the second still holds the mutex; the thread then
  // takes another mutex, which links it beside the first in the thread's robust list.
  first.Close();
  // Closing the first handle does not free the mutex while the second still holds its level.
  EXPECT_EQ(WaitOnOtherThread(0), zp::WaitResult::Timeout);
  EXPECT_EQ(Wait(other, 0), zp::WaitResult::Acquired);
  zp::ErrorCode error;
  EXPECT_TRUE(second.Release(error));
  // Once the second handle releases, the mutex is free, so the closed first handle left no level
  // behind.
  EXPECT_EQ(WaitOnOtherThread(0), zp::WaitResult::Acquired);
  EXPECT_TRUE(other.Release(error));
}

// Two phases: a 50 ms wait that must time out, then a waiter with a 10 s budget that must be woken
// by the release.
TEST_F(NamedMutexTest, AnotherThreadTimesOutThenGetsItAfterTheRelease) {
  zp::NamedMutex mine = OpenMutex();
  ASSERT_EQ(Wait(mine, 0), zp::WaitResult::Acquired);
  EXPECT_EQ(WaitOnOtherThread(50), zp::WaitResult::Timeout);

  // Set before Release is called, so a waiter that reads true returned after the release rather
  // than before it; atomic because the waiter thread reads it.
  std::atomic<bool> released{false};
  zp::WaitResult result = zp::WaitResult::Failed;
  bool releasedFirst = false;
  std::thread waiter([&] {
    zp::NamedMutex theirs = OpenMutex();
    result = Wait(theirs, 10000);
    releasedFirst = released.load();
  });
  // Lets the waiter reach its blocking wait in the usual case; if it starts later, it acquires at
  // once and still reads true.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  released = true;
  zp::ErrorCode error;
  EXPECT_TRUE(mine.Release(error));
  waiter.join();
  EXPECT_EQ(result, zp::WaitResult::Acquired);
  EXPECT_TRUE(releasedFirst);
}

// The handle leaves scope holding two recursive levels; destroying it must drop both, since
// another thread then acquires without waiting.
TEST_F(NamedMutexTest, ClosingAHeldHandleGivesTheOwnershipBack) {
  {
    zp::NamedMutex mutex = OpenMutex();
    ASSERT_EQ(Wait(mutex, 0), zp::WaitResult::Acquired);
    ASSERT_EQ(Wait(mutex, 0), zp::WaitResult::Acquired);
  }
  EXPECT_EQ(WaitOnOtherThread(0), zp::WaitResult::Acquired);
}

TEST_F(NamedMutexTest, DifferentNamesDoNotExcludeEachOther) {
  zp::NamedMutex mutex = OpenMutex();
  ASSERT_EQ(Wait(mutex, 0), zp::WaitResult::Acquired);
  EXPECT_EQ(WaitOnOtherThread(0, L"another-name"), zp::WaitResult::Acquired);
}

// Ownership belongs to the acquiring thread, not to a handle, so both a fresh handle and the
// owner's own handle fail when used from another thread.
TEST_F(NamedMutexTest, ReleaseByANonOwnerFails) {
  zp::NamedMutex mine = OpenMutex();
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  EXPECT_FALSE(mine.Release(error)) << "never taken";
  EXPECT_EQ(error, zp::ERROR_NOT_OWNER);

  ASSERT_EQ(Wait(mine, 0), zp::WaitResult::Acquired);
  std::thread([&] {
    zp::NamedMutex theirs = OpenMutex();
    zp::ErrorCode theirError = zp::ERROR_SUCCESS;
    EXPECT_FALSE(theirs.Release(theirError));
    EXPECT_EQ(theirError, zp::ERROR_NOT_OWNER);
    theirError = zp::ERROR_SUCCESS;
    EXPECT_FALSE(mine.Release(theirError)) << "the handle is not the owner; the thread is";
    EXPECT_EQ(theirError, zp::ERROR_NOT_OWNER);
  }).join();
  EXPECT_EQ(WaitOnOtherThread(0), zp::WaitResult::Timeout) << "still held";
  EXPECT_TRUE(mine.Release(error));
}

// A default-constructed handle reports ERROR_INVALID_HANDLE from both calls, and Wait returns
// Failed rather than Timeout.
TEST_F(NamedMutexTest, UnopenedHandleFails) {
  zp::NamedMutex mutex;
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  EXPECT_FALSE(mutex.IsOpen());
  EXPECT_EQ(mutex.Wait(0, error), zp::WaitResult::Failed);
  EXPECT_EQ(error, zp::ERROR_INVALID_HANDLE);
  EXPECT_FALSE(mutex.Release(error));
  EXPECT_EQ(error, zp::ERROR_INVALID_HANDLE);
}

// Exit codes 1 to 3 tell which of the child's steps failed; 0 comes only after its release
// succeeded.
TEST_F(NamedMutexTest, ChildHoldsParentTimesOutThenAcquiresAfterTheRelease) {
  // held tells the parent that the child owns the mutex; release tells the child that it may let
  // go.
  zuvtest::Signal held, release;
  zuvtest::Child child([&] {
    zp::NamedMutex mutex = OpenMutex();
    if (Wait(mutex, 0) != zp::WaitResult::Acquired) return 1;
    held.Raise();
    if (!release.WaitRaised(10000)) return 2;
    zp::ErrorCode error;
    return mutex.Release(error) ? 0 : 3;
  });
  // Without this, the parent's 50 ms wait could run before the child's and acquire first.
  ASSERT_TRUE(held.WaitRaised(5000));
  zp::NamedMutex mutex = OpenMutex();
  EXPECT_EQ(Wait(mutex, 50), zp::WaitResult::Timeout);
  release.Raise();
  EXPECT_EQ(Wait(mutex, 10000), zp::WaitResult::Acquired);
  EXPECT_EQ(child.Wait(), 0);
}

// A mutex made in advance under the predictable name, left open to others and kept in use
// by its maker: whoever planted it could hold or corrupt it at will, so it is refused.
TEST_F(NamedMutexTest, MutexPlantedOpenToOthersIsRefused) {
  const std::string path = zp::KernelObjectPath(L"mutex", kName);
  // O_EXCL makes the test the object's creator; it is made 0600 and then widened to 0666 with
  // fchmod.
  int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  // The shared flock stands for the maker still using the object.
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  zp::NamedMutex mutex;
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  EXPECT_FALSE(mutex.Open(kName, error));
  EXPECT_EQ(error, zp::ERROR_ACCESS_DENIED);
  // Closing drops the lock and shm_unlink removes the name, so the next Open makes its own object.
  close(fd);
  shm_unlink(path.c_str());
  EXPECT_TRUE(mutex.Open(kName, error)) << "once it is gone, the user's own is made";
}

// Another program of the user, started afresh with the profile spelled otherwise, takes the
// mutex and waits to be killed.
ZUVTEST_CHILD_ROUTINE(HoldTestMutex) {
  // Never deleted, so no destructor gives the mutex back; only the kill ends the ownership.
  static auto* mutex = new zp::NamedMutex;  // held to the end
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  if (!mutex->Open(kName, error) || mutex->Wait(0, error) != zp::WaitResult::Acquired) return 1;
  // Raises the signal the parent passed through the environment under this name.
  zuvtest::Signal::RaiseInherited("ZUV_TEST_READY");
  pause();
  return 0;
}

TEST_F(NamedMutexTest, ProgramWithTheProfileSpelledOtherwiseSharesTheMutex) {
  zuvtest::Signal held;
  // Appending "/./" spells the same profile directory differently; the 50 ms timeout below shows
  // that both spellings reach one mutex.
  zuvtest::Child child("HoldTestMutex", {"ZUV_HOME=" + profile_.dir() + "/./",
                                         held.Inherit("ZUV_TEST_READY")});
  ASSERT_TRUE(held.WaitRaised(10000));
  zp::NamedMutex mutex = OpenMutex();
  EXPECT_EQ(Wait(mutex, 50), zp::WaitResult::Timeout);
  child.Kill();
  // The kill leaves the mutex abandoned, and this waiter owns it, as the successful Release
  // confirms.
  EXPECT_EQ(Wait(mutex, 10000), zp::WaitResult::Abandoned);
  zp::ErrorCode error;
  EXPECT_TRUE(mutex.Release(error));
}

// A holder killed with SIGKILL, before the next waiter comes or while it waits: the waiter is
// told the mutex was abandoned and owns it; after its release the mutex works as before.
class NamedMutexAbandonTest : public NamedMutexTest, public ::testing::WithParamInterface<bool> {};

// With the parameter true, a killer thread kills the child 100 ms after the wait has begun; with
// it false, the child is killed first and the wait comes after.
TEST_P(NamedMutexAbandonTest, KilledHolderLeavesItAbandonedToTheNextWaiter) {
  bool killWhileWaiting = GetParam();
  zp::NamedMutex mutex = OpenMutex();  // keeps the name alive across the holder's death
  zuvtest::Signal held;
  zuvtest::Child child([&] {
    zp::NamedMutex theirs = OpenMutex();
    if (Wait(theirs, 0) != zp::WaitResult::Acquired) return 1;
    held.Raise();
    pause();
    return 0;
  });
  ASSERT_TRUE(held.WaitRaised(5000));
  zp::WaitResult result = zp::WaitResult::Failed;
  if (killWhileWaiting) {
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      child.Kill();
    });
    result = Wait(mutex, 10000);
    killer.join();
  } else {
    child.Kill();
    result = Wait(mutex, 10000);
  }
  EXPECT_EQ(result, zp::WaitResult::Abandoned);
  EXPECT_EQ(WaitOnOtherThread(0), zp::WaitResult::Timeout) << "the waiter owns it";
  zp::ErrorCode error;
  EXPECT_TRUE(mutex.Release(error));
  EXPECT_EQ(WaitOnOtherThread(0), zp::WaitResult::Acquired);
  // After the abandonment and the release, the handle acquires normally, so the abandoned state is
  // reported only once.
  EXPECT_EQ(Wait(mutex, 0), zp::WaitResult::Acquired);
  EXPECT_TRUE(mutex.Release(error));
}

// Names the two Bool parameters instead of gtest's default index names.
INSTANTIATE_TEST_SUITE_P(Cases, NamedMutexAbandonTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "KilledWhileWaiting" : "KilledBeforeWaiting";
});

// One injected fault: where it fires, the error it injects, whether Open still succeeds, and the
// first Wait's expected result.
struct FaultCase {
  zp::FaultPoint point;
  zp::ErrorCode error;
  bool opens;
  zp::WaitResult wait;  // when it opens
};
// gtest prints a failing case with this, showing only the point number and the error.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << "point " << static_cast<int>(c.point) << " error " << c.error;
}

class NamedMutexFaultTest : public NamedMutexTest,
                            public ::testing::WithParamInterface<FaultCase> {};

TEST_P(NamedMutexFaultTest, FailsOnDemandOnce) {
  const FaultCase& c = GetParam();
  // Armed so that, as the retries below expect, only the first pass through the point fails.
  zp::ArmFault(c.point, 0, 1, c.error);
  zp::NamedMutex mutex;
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  ASSERT_EQ(mutex.Open(kName, error), c.opens);
  // When Open fails, it reports the injected error, and a second Open past the fault succeeds.
  if (!c.opens) {
    EXPECT_EQ(error, c.error);
    ASSERT_TRUE(mutex.Open(kName, error));
  }
  error = zp::ERROR_SUCCESS;
  zp::WaitResult result = mutex.Wait(0, error);
  EXPECT_EQ(result, c.wait);
  // Only a Failed result carries the error code; a Timeout is checked by its result alone.
  if (result == zp::WaitResult::Failed) {
    EXPECT_EQ(error, c.error);
  }
  // A Timeout or Failed wait owns nothing, so Release fails and the retry acquires.
  if (result != zp::WaitResult::Acquired) {
    EXPECT_FALSE(mutex.Release(error)) << "a failed wait owns nothing";
    EXPECT_EQ(Wait(mutex, 0), zp::WaitResult::Acquired) << "the fault fired once";
  }
  EXPECT_TRUE(mutex.Release(error));
}

// A create fault fails Open with ERROR_ACCESS_DENIED while the later wait works; a wait fault of
// WAIT_TIMEOUT becomes a Timeout result, and one of ERROR_INVALID_HANDLE becomes Failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamedMutexFaultTest,
    ::testing::Values(FaultCase{zp::FaultPoint::MutexCreate, zp::ERROR_ACCESS_DENIED, false,
                                zp::WaitResult::Acquired},
                      FaultCase{zp::FaultPoint::MutexWait, zp::WAIT_TIMEOUT, true,
                                zp::WaitResult::Timeout},
                      FaultCase{zp::FaultPoint::MutexWait, zp::ERROR_INVALID_HANDLE, true,
                                zp::WaitResult::Failed}));

}  // namespace
