// The cache across processes: records seen everywhere (also by a program started afresh
// with the profile spelled otherwise), the inprogress test-and-set under a race, a lock
// holder killed while holding, the attempts (objects of attempt 1 made unusable or planted
// by someone else, ten failures ending in a private block), and no report sent under the
// lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Faults.h"
#include "platform/kernel/Process.h"
#include "tests/cache/TreeCheck.h"
#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;
using zuvtest::Child;
using zuvtest::Signal;

class CacheProcessTest : public zuvtest::ProfileTest {};

std::string BlockPath(uint32_t attempt) {
  return zp::KernelObjectPath(L"section", CZUVCache::GetMappingName(attempt));
}

std::string MutexPath(uint32_t attempt) {
  return zp::KernelObjectPath(L"mutex", CZUVCache::GetMutexName(attempt));
}

// A program of the user, started afresh: rates the site the test created, at 90.
ZUVTEST_CHILD_ROUTINE(RateSharedSite) {
  CZUVCache cache;
  CZUVCache::CacheNode node;
  node.Reset();
  if (!cache.Get(L"shared.example", node) || node.reputation[0] != 40) return 1;
  return cache.SetTestimony(L"shared.example", 90, 0) ? 0 : 2;
}

TEST_F(CacheProcessTest, RecordsWrittenInOneProcessAreReadInAnother) {
  CZUVCache cache;
  ASSERT_TRUE(cache.Create(L"first.example"));
  Child writer([] {
    CZUVCache mine;
    if (!mine.Get(L"first.example", *std::make_unique<CZUVCache::CacheNode>())) return 2;
    return mine.Create(L"shared.example") && mine.SetTestimony(L"shared.example", 80, 0) ? 0 : 1;
  });
  ASSERT_EQ(writer.Wait(), 0);
  CZUVCache::CacheNode node;
  node.Reset();
  ASSERT_TRUE(cache.Get(L"shared.example", node));
  EXPECT_EQ(node.testimony[0], 80);
  EXPECT_EQ(node.changed, 1u);

  ASSERT_TRUE(cache.SetStatus(L"shared.example", CZUVCache::StatusQuery));
  Child reader([] {
    CZUVCache mine;
    CZUVCache::CacheNode copy;
    copy.Reset();
    return mine.Get(L"shared.example", copy) && copy.status == CZUVCache::StatusQuery ? 0 : 1;
  });
  EXPECT_EQ(reader.Wait(), 0);
}

TEST_F(CacheProcessTest, ProgramWithTheProfileSpelledOtherwiseSharesTheRecords) {
  CZUVCache cache;
  ASSERT_TRUE(cache.Create(L"shared.example"));
  const int32_t reputation[6] = {40, -1, -1, -1, -1, -1};
  const int32_t none[6] = {-1, -1, -1, -1, -1, -1}, zeros[6] = {};
  ASSERT_TRUE(cache.SetData(L"shared.example", reputation, none, none, zeros, zeros,
                            CZUVCache::StatusQuery));
  Child rater("RateSharedSite", {"ZUV_HOME=" + profile_.dir() + "//."});
  ASSERT_EQ(rater.Wait(), 0);
  CZUVCache::CacheNode node;
  node.Reset();
  ASSERT_TRUE(cache.Get(L"shared.example", node));
  EXPECT_EQ(node.testimony[0], 90);
}

TEST_F(CacheProcessTest, ExactlyOneOfManyProcessesWinsSetInprogress) {
  constexpr int kProcesses = 6;
  CZUVCache cache;
  ASSERT_TRUE(cache.Create(L"race.example"));
  Signal ready, go;
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(std::make_unique<Child>([&] {
      CZUVCache mine;
      ready.Raise();
      if (!go.WaitRaised(10000)) return 2;
      return mine.SetInprogress(L"race.example", 1) ? 0 : 1;
    }));
  }
  for (int i = 0; i < kProcesses; ++i) ASSERT_TRUE(ready.WaitRaised(10000));
  for (int i = 0; i < kProcesses; ++i) go.Raise();
  int winners = 0;
  for (auto& child : children) {
    int status = child->Wait();
    ASSERT_TRUE(status == 0 || status == 1) << status;
    winners += status == 0;
  }
  EXPECT_EQ(winners, 1);
  EXPECT_FALSE(cache.SetInprogress(L"race.example", 1));
}

// A holder that never lets go makes operations time out (here after 300 ms rather than
// 10 s); once it is killed, the next waiter gets the abandoned lock and the block is intact.
TEST_F(CacheProcessTest, HolderKilledWhileHoldingTheLock) {
  CZUVCache cache(true, 300);
  Signal ready;
  Child holder([&] {
    CZUVCache mine;
    for (int i = 0; i < 50; ++i) {
      if (!mine.Create(L"site" + std::to_wstring(i) + L".example")) return 1;
    }
    if (!mine.Lock()) return 1;
    ready.Raise();
    pause();
    return 0;
  });
  ASSERT_TRUE(ready.WaitRaised(10000));
  EXPECT_FALSE(cache.Invalidate());
  EXPECT_FALSE(cache.Create(L"late.example"));

  holder.Kill();
  CZUVCache::CacheNode node;
  node.Reset();
  EXPECT_TRUE(cache.Get(L"site7.example", node));
  EXPECT_TRUE(cache.Invalidate());
  EXPECT_TRUE(cache.Create(L"late.example"));

  zp::SharedSegment block;
  bool existed = false;
  zp::ErrorCode error = 0;
  ASSERT_TRUE(block.Open(BlockPath(1), CZUVCache::kBlockSize, nullptr, existed, error)) << error;
  EXPECT_TRUE(existed);
  ASSERT_TRUE(cache.Lock());
  const auto& tree = *static_cast<const CZUVCache::CacheTree*>(block.data());
  zuvtest::CheckTree(tree);
  EXPECT_EQ(tree.GetCount(), 51);
  cache.Release();
}

TEST_F(CacheProcessTest, FailedObjectsMoveTheProcessToTheNextAttempt) {
  struct Case {
    const char* name;
    zp::FaultPoint point;
    uint32_t skip, count;
    zp::ErrorCode error;
    uint32_t attempt;
  } cases[] = {
      {"mutex cannot be made", zp::FaultPoint::MutexCreate, 0, 1, zp::ERROR_NOT_ENOUGH_MEMORY, 2},
      {"mutex denied, then opened", zp::FaultPoint::MutexCreate, 0, 1, zp::ERROR_ACCESS_DENIED, 1},
      {"mutex denied twice", zp::FaultPoint::MutexCreate, 0, 2, zp::ERROR_ACCESS_DENIED, 2},
      {"mutex wait fails", zp::FaultPoint::MutexWait, 0, 1, zp::WAIT_TIMEOUT, 2},
      // The mutex's own segment is the first shared-memory open of an attempt.
      {"memory cannot be made", zp::FaultPoint::SharedMemoryOpen, 1, 1, zp::ERROR_NOT_ENOUGH_MEMORY,
       2},
      {"memory denied, then opened", zp::FaultPoint::SharedMemoryOpen, 1, 1,
       zp::ERROR_ACCESS_DENIED, 1},
      {"memory denied twice", zp::FaultPoint::SharedMemoryOpen, 1, 2, zp::ERROR_ACCESS_DENIED, 2},
      // A new mutex reserves its memory too, before the block.
      {"no room for the block", zp::FaultPoint::SharedMemoryReserve, 1, 1, zp::ERROR_SUCCESS, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A profile of its own, so the cache's mutex is opened (and mapped) anew in this case.
    zuvtest::ScopedProfile caseProfile;
    ZUVIsTracing();  // decided now: the decision reads a setting, behind a mutex of its own
    zp::ArmFault(c.point, c.skip, c.count, c.error);
    CZUVCache cache;
    zp::DisarmFaults();
    EXPECT_TRUE(cache.IsShared());
    EXPECT_EQ(cache.GetAttempt(), c.attempt);
    EXPECT_TRUE(cache.Create(L"a.example"));
  }
}

// Attempt 1's block is held by someone at a size that does not fit: every process of the
// user moves on to attempt 2 and they share that one.
TEST_F(CacheProcessTest, ProcessesThatFailAttemptOneShareAttemptTwo) {
  zp::SharedSegment foreign;
  bool existed = false;
  zp::ErrorCode error = 0;
  ASSERT_TRUE(foreign.Open(BlockPath(1), 4096, nullptr, existed, error));
  CZUVCache cache;
  ASSERT_TRUE(cache.IsShared());
  ASSERT_EQ(cache.GetAttempt(), 2u);
  Child other([] {
    CZUVCache mine;
    return mine.GetAttempt() == 2 && mine.Create(L"two.example") ? 0 : 1;
  });
  ASSERT_EQ(other.Wait(), 0);
  CZUVCache::CacheNode node;
  EXPECT_TRUE(cache.Get(L"two.example", node));
}

// Objects of attempt 1 made in advance by someone else, open to all and kept in use: the
// cache leaves them alone and moves on, so the planter neither reads the user's records nor
// changes them.
TEST_F(CacheProcessTest, ObjectsPlantedOpenToOthersAreRefused) {
  struct Case {
    const char* name;
    bool block;  // else the mutex
  } cases[] = {{"block", true}, {"mutex", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zuvtest::ScopedProfile caseProfile;
    ZUVIsTracing();
    const std::string path = c.block ? BlockPath(1) : MutexPath(1);
    const size_t size = c.block ? CZUVCache::kBlockSize : 4096;
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0666), 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    auto* planted =
        static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
    ASSERT_NE(planted, MAP_FAILED);
    {
      CZUVCache cache;
      EXPECT_TRUE(cache.IsShared());
      EXPECT_EQ(cache.GetAttempt(), 2u);
      ASSERT_TRUE(cache.Create(L"private.example"));
      ASSERT_TRUE(cache.SetTestimony(L"private.example", 90, 0));
    }
    EXPECT_TRUE(std::all_of(planted, planted + size, [](unsigned char b) { return b == 0; }))
        << "nothing of the user's reached the planted object";
    munmap(planted, size);
    close(fd);
    shm_unlink(path.c_str());
  }
}

// The tree reports what a damaged block makes it meet; sending a report may wait for
// settings, so it is made only once the cache lock is let go.
TEST_F(CacheProcessTest, TreeReportsAreMadeAfterTheLockIsLetGo) {
  CZUVCache cache;
  ASSERT_TRUE(cache.Create(L"a.example"));
  zp::SharedSegment block;
  bool existed = false;
  zp::ErrorCode error = 0;
  ASSERT_TRUE(block.Open(BlockPath(cache.GetAttempt()), CZUVCache::kBlockSize, nullptr, existed,
                         error));
  // A root far outside the pool: the look-up throws inside the tree.
  auto* raw = static_cast<unsigned char*>(block.data());
  *reinterpret_cast<int32_t*>(raw + CZUVCache::CacheTree::GetLayout().root) = 99999;

  static std::atomic<int> reports, sentUnderLock;
  static uint32_t attempt;
  reports = 0;
  sentUnderLock = 0;
  attempt = cache.GetAttempt();
  CZUVError::SetSender([](const std::wstring&, int, int) {
    ++reports;
    std::thread([] {
      zp::NamedMutex lock;
      zp::ErrorCode e = 0;
      if (!lock.Open(CZUVCache::GetMutexName(attempt), e)) return;
      zp::WaitResult result = lock.Wait(0, e);
      if (result == zp::WaitResult::Timeout) ++sentUnderLock;
      if (result == zp::WaitResult::Acquired) lock.Release(e);
    }).join();
  });
  CZUVCache::CacheNode node;
  node.Reset();
  EXPECT_FALSE(cache.Get(L"a.example", node));
  CZUVError::SetSender(nullptr);
  EXPECT_GE(reports.load(), 1);
  EXPECT_EQ(sentUnderLock.load(), 0);
}

TEST_F(CacheProcessTest, TenFailedAttemptsGiveAPrivateBlock) {
  ZUVIsTracing();
  zp::ArmFault(zp::FaultPoint::MutexCreate, 0, 1000, zp::ERROR_NOT_ENOUGH_MEMORY);
  CZUVCache cache;
  zp::DisarmFaults();
  ASSERT_TRUE(cache.IsInitialized());
  EXPECT_FALSE(cache.IsShared());
  EXPECT_EQ(cache.GetAttempt(), CZUVCache::kMaxAttempts + 1);
  ASSERT_TRUE(cache.Create(L"private.example"));
  ASSERT_TRUE(cache.SetTestimony(L"private.example", 40, 1));
  CZUVCache::CacheNode node;
  ASSERT_TRUE(cache.Get(L"private.example", node));
  EXPECT_EQ(node.testimony[1], 40);
  EXPECT_TRUE(cache.Invalidate());

  Child other([] {
    CZUVCache mine;
    CZUVCache::CacheNode copy;
    return mine.IsShared() && !mine.Get(L"private.example", copy) ? 0 : 1;
  });
  EXPECT_EQ(other.Wait(), 0);
}

}  // namespace
