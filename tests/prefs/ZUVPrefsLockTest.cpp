// CZUVPrefs locking: one mutex per key path, held for the object's life, re-entrant on its
// thread, waited for by other threads and processes, taken over from a killed holder, and
// given up (with its trace) when the wait or the mutex fails.
//
// Ordering is shown through the hive, not through timing: a holder writes "holder" = 1,
// pauses, writes 2 and goes; a waiter that really waited reads 2.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ZUVText.h"
#include "platform/kernel/Faults.h"
#include "prefs/ZUVPrefs.h"
#include "tests/prefs/PrefsTestSupport.h"
#include "tests/support/Child.h"

namespace zp = zuv::platform;

namespace {

constexpr auto kHolderPause = std::chrono::milliseconds(200);

class PrefsLockTest : public zuvtest::TracedPrefsTest {
 protected:
  // What a new object for `path` reads as "holder" once it has its lock.
  static uint32_t ReadHolder(const std::wstring& path = ZUV_KEY_MAIN) {
    CZUVPrefs prefs(path);
    uint32_t value = 0;
    EXPECT_TRUE(prefs.GetInt(L"holder", value));
    return value;
  }

  bool TracedWait() const { return TraceText().find("WaitForSingleObject") != std::string::npos; }
};

TEST_F(PrefsLockTest, SecondObjectOnTheSameThreadDoesNotWait) {
  auto first = std::make_unique<CZUVPrefs>(ZUV_KEY_MAIN);
  {
    CZUVPrefs second(ZUV_KEY_MAIN);
    EXPECT_TRUE(second.SetInt(L"holder", 1));
    first.reset();
    EXPECT_EQ(zuvtest::ProbeFromOtherThread(ZUV_KEY_MAIN), zp::WaitResult::Timeout)
        << "the second object still holds the lock after the first has gone";
  }
  EXPECT_EQ(zuvtest::ProbeFromOtherThread(ZUV_KEY_MAIN), zp::WaitResult::Acquired);
  EXPECT_FALSE(TracedWait());
}

TEST_F(PrefsLockTest, ObjectOnAnotherThreadWaitsUntilTheFirstIsDestroyed) {
  auto holder = std::make_unique<CZUVPrefs>(ZUV_KEY_MAIN);
  ASSERT_TRUE(holder->SetInt(L"holder", 1));
  std::atomic<bool> done{false};
  uint32_t seen = 0;
  std::thread waiter([&] {
    seen = ReadHolder();
    done = true;
  });
  std::this_thread::sleep_for(kHolderPause);
  EXPECT_FALSE(done.load());
  ASSERT_TRUE(holder->SetInt(L"holder", 2));
  holder.reset();
  waiter.join();
  EXPECT_EQ(seen, 2u);
  EXPECT_FALSE(TracedWait()) << "the waiter got the lock, neither timed out nor failed";
}

TEST_F(PrefsLockTest, ObjectsForDifferentPathsDoNotExcludeEachOther) {
  CZUVPrefs main(ZUV_KEY_MAIN);
  std::thread([] {
    CZUVPrefs search(ZUV_KEY_SEARCH);
    EXPECT_TRUE(search.SetInt(L"x", 1));
  }).join();
  EXPECT_FALSE(TracedWait());
  EXPECT_NE(CZUVPrefs::MutexName(ZUV_KEY_MAIN), CZUVPrefs::MutexName(ZUV_KEY_SEARCH));
}

// The process keeps each path's mutex open for later objects; threads share the kept handle.
// Read-modify-write rounds from several threads lose no increment only if each object really
// holds the lock.
TEST_F(PrefsLockTest, ThreadsSharingTheKeptMutexStillExcludeEachOther) {
  constexpr int kThreads = 4, kRounds = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kRounds; ++i) {
        CZUVPrefs prefs(ZUV_KEY_HELPER);
        uint32_t count = 0;
        prefs.GetInt(L"count", count);  // missing at first
        std::this_thread::yield();
        EXPECT_TRUE(prefs.SetInt(L"count", count + 1));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  CZUVPrefs prefs(ZUV_KEY_HELPER);
  uint32_t count = 0;
  EXPECT_TRUE(prefs.GetInt(L"count", count));
  EXPECT_EQ(count, static_cast<uint32_t>(kThreads * kRounds));
  EXPECT_FALSE(TracedWait());
}

// A kept mutex answers only for the profile it was opened in: once $ZUV_HOME names another
// folder, an object locks that profile's mutex.
TEST_F(PrefsLockTest, ObjectLocksTheMutexOfTheCurrentProfile) {
  { CZUVPrefs first(ZUV_KEY_MAIN); }
  zuvtest::ScopedProfile other;
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  EXPECT_EQ(zuvtest::ProbeFromOtherThread(ZUV_KEY_MAIN), zp::WaitResult::Timeout);
}

TEST_F(PrefsLockTest, MutexNameIsGuidSidAndPathWithDashes) {
  std::wstring sid;
  ASSERT_TRUE(ZUVGetCurrentUserTextualSid(sid));
  std::wstring name = CZUVPrefs::MutexName(ZUV_KEY_PENDING);
  std::wstring tail = sid + L"-Software-Kestrova-ZUV-pending";
  ASSERT_EQ(name.size(), 37 + tail.size());
  EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
  std::wstring guid = name.substr(0, 37);  // 8-4-4-4-12 and a dash
  for (size_t i : {8u, 13u, 18u, 23u, 36u}) EXPECT_EQ(guid[i], L'-') << i;
  EXPECT_EQ(name.find(L'\\'), std::wstring::npos);
}

TEST_F(PrefsLockTest, ObjectInAnotherProcessWaitsUntilTheFirstIsDestroyed) {
  zuvtest::Signal held;
  zuvtest::Child child([&] {
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      if (!prefs.SetInt(L"holder", 1)) return 1;
      held.Raise();
      std::this_thread::sleep_for(kHolderPause);
      if (!prefs.SetInt(L"holder", 2)) return 2;
    }
    return 0;
  });
  ASSERT_TRUE(held.WaitRaised(5000));
  EXPECT_EQ(ReadHolder(), 2u);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(TracedWait());
}

TEST_F(PrefsLockTest, KilledHolderLeavesTheLockAbandonedToTheWaiter) {
  // This process keeps the mutex open throughout, as a browser process with other windows
  // would, so the holder's death is seen rather than a new mutex made.
  zp::NamedMutex keep;
  zp::ErrorCode error;
  ASSERT_TRUE(keep.Open(CZUVPrefs::MutexName(ZUV_KEY_MAIN), error));
  zuvtest::Signal held;
  zuvtest::Child child([&] {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    if (!prefs.SetInt(L"holder", 1)) return 1;
    held.Raise();
    pause();
    return 0;
  });
  ASSERT_TRUE(held.WaitRaised(5000));
  uint32_t seen = 0;
  zp::WaitResult probe = zp::WaitResult::Failed;
  std::thread waiter([&] {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    EXPECT_TRUE(prefs.GetInt(L"holder", seen));
    probe = zuvtest::ProbeFromOtherThread(ZUV_KEY_MAIN);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  child.Kill();
  waiter.join();
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(probe, zp::WaitResult::Timeout) << "the waiter owned the lock";
  std::string trace = TraceText();
  const std::string returned = "CZUVPrefs::CZUVPrefs: WaitForSingleObject returned 128";
  size_t at = trace.find(returned);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(trace[at + returned.size()], '\n') << "this message has no line end of its own";
  EXPECT_EQ(trace.find("WaitForSingleObject failed"), std::string::npos);
  EXPECT_EQ(zuvtest::ProbeFromOtherThread(ZUV_KEY_MAIN), zp::WaitResult::Acquired);
}

// A wait that times out or fails: traced, and the object works on without the lock.
struct WaitFaultCase {
  const char* what;
  zp::ErrorCode error;
  const char* returned;  // the "returned %u" message
  const char* failed;    // the "failed with %u\n" message, or nullptr
};
void PrintTo(const WaitFaultCase& c, std::ostream* os) { *os << c.what; }

class PrefsWaitFaultTest : public PrefsLockTest,
                           public ::testing::WithParamInterface<WaitFaultCase> {};

TEST_P(PrefsWaitFaultTest, ObjectGoesOnWithoutTheLock) {
  const WaitFaultCase& c = GetParam();
  zp::ArmFault(zp::FaultPoint::MutexWait, 0, 1, c.error);
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    EXPECT_EQ(zuvtest::ProbeFromOtherThread(ZUV_KEY_MAIN), zp::WaitResult::Acquired)
        << "it does not hold the lock";
    EXPECT_TRUE(prefs.SetInt(L"holder", 3));
    uint32_t level = 0;
    EXPECT_TRUE(prefs.GetInt(L"search_level", level));
    EXPECT_EQ(level, 60u);
  }
  EXPECT_EQ(ReadHolder(), 3u);
  std::string trace = TraceText();
  size_t at = trace.find(c.returned);
  ASSERT_NE(at, std::string::npos) << c.returned;
  EXPECT_NE(trace[at + std::strlen(c.returned)], '\n');
  if (c.failed) {
    EXPECT_NE(trace.find(c.failed), std::string::npos) << c.failed;
  } else {
    EXPECT_EQ(trace.find("WaitForSingleObject failed"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefsWaitFaultTest,
    ::testing::Values(WaitFaultCase{"timeout", zp::WAIT_TIMEOUT,
                                    "CZUVPrefs::CZUVPrefs: WaitForSingleObject returned 258",
                                    nullptr},
                      WaitFaultCase{"failure", zp::ERROR_INVALID_HANDLE,
                                    "CZUVPrefs::CZUVPrefs: WaitForSingleObject returned 4294967295",
                                    "CZUVPrefs::CZUVPrefs: WaitForSingleObject failed with 6\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// No mutex at all: the open refused once (access denied, so the existing one is tried), or
// every time.
struct CreateFaultCase {
  const char* what;
  uint32_t count;
  zp::ErrorCode error;
  bool locked;
  const char* openLine;
  const char* createLine;
};
void PrintTo(const CreateFaultCase& c, std::ostream* os) { *os << c.what; }

class PrefsMutexCreateFaultTest : public PrefsLockTest,
                                  public ::testing::WithParamInterface<CreateFaultCase> {};

TEST_P(PrefsMutexCreateFaultTest, TracesAndWorksOn) {
  const CreateFaultCase& c = GetParam();
  // A path no object of this process has used: the mutex of a used one is kept open and not
  // opened again.
  const std::wstring path = ZUV_KEY_MAIN L"\\fresh";
  zp::ArmFault(zp::FaultPoint::MutexCreate, 0, c.count, c.error);
  {
    CZUVPrefs prefs(path);
    EXPECT_EQ(zuvtest::ProbeFromOtherThread(path),
              c.locked ? zp::WaitResult::Timeout : zp::WaitResult::Acquired);
    EXPECT_TRUE(prefs.SetInt(L"holder", 4));
  }
  EXPECT_EQ(ReadHolder(path), 4u);
  std::string trace = TraceText();
  struct {
    const char* line;
    const char* absent;
  } checks[] = {{c.openLine, "OpenMutex failed"}, {c.createLine, "CreateMutex failed"}};
  for (const auto& check : checks) {
    if (check.line) {
      EXPECT_NE(trace.find(check.line), std::string::npos) << check.line;
    } else {
      EXPECT_EQ(trace.find(check.absent), std::string::npos) << check.absent;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefsMutexCreateFaultTest,
    ::testing::Values(
        CreateFaultCase{"denied_then_opened", 1, zp::ERROR_ACCESS_DENIED, true, nullptr, nullptr},
        CreateFaultCase{"denied_twice", 2, zp::ERROR_ACCESS_DENIED, false,
                        "CZUVPrefs::CZUVPrefs: OpenMutex failed with 5\n",
                        "CZUVPrefs::CZUVPrefs: CreateMutex failed with 5\n"},
        CreateFaultCase{"out_of_memory", 1, zp::ERROR_NOT_ENOUGH_MEMORY, false, nullptr,
                        "CZUVPrefs::CZUVPrefs: CreateMutex failed with 8\n"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
