// Operations on records through one CZUVCache: values stored and refused, the test-and-set,
// failures that leave everything alone, the key normalization, entry traces, and the
// process's one instance under threads.
#include <dirent.h>

#include <algorithm>
#include <latch>
#include <random>
#include <thread>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Faults.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;
using Node = CZUVCache::CacheNode;

class CacheRecordTest : public zuvtest::ProfileTest {
 protected:
  Node Record(const std::wstring& target) {
    Node node;
    node.Reset();
    EXPECT_TRUE(cache_.Get(target, node)) << "no record for the target";
    return node;
  }

  CZUVCache cache_;
};

TEST_F(CacheRecordTest, CreateThenGetByAnySpellingOfTheTarget) {
  ASSERT_TRUE(cache_.IsInitialized());
  ASSERT_TRUE(cache_.IsShared());
  EXPECT_EQ(cache_.GetAttempt(), 1u);
  ASSERT_TRUE(cache_.Create(L"Example.COM"));
  Node node = Record(L"example.com");
  EXPECT_EQ(node.GetTarget(), L"example.com");
  EXPECT_EQ(node.status, CZUVCache::StatusInvalid);
  EXPECT_NE(node.updated, 0u);
  EXPECT_EQ(Record(L"EXAMPLE.com").updated, node.updated);
}

TEST_F(CacheRecordTest, GetOfAnUncachedTargetLeavesTheRecordAlone) {
  Node node;
  node.Reset();
  node.warned = 77;
  EXPECT_FALSE(cache_.Get(L"absent.example", node));
  EXPECT_EQ(node.warned, 77u);
}

TEST_F(CacheRecordTest, OperationsOnAnAbsentRecordFail) {
  const int32_t six[6] = {};
  Node node;
  EXPECT_FALSE(cache_.SetInprogress(L"absent.example", 1));
  EXPECT_FALSE(cache_.SetPending(L"absent.example"));
  EXPECT_FALSE(cache_.IncreaseWarned(L"absent.example"));
  EXPECT_FALSE(cache_.SetStatus(L"absent.example", 2));
  EXPECT_FALSE(cache_.SetUpdated(L"absent.example", 5));
  EXPECT_FALSE(cache_.SetTestimony(L"absent.example", 50, 0));
  EXPECT_FALSE(cache_.SetData(L"absent.example", six, six, six, six, six, 2));
  EXPECT_FALSE(cache_.Get(L"absent.example", node));
}

TEST_F(CacheRecordTest, SetInprogressIsATestAndSet) {
  ASSERT_TRUE(cache_.Create(L"t.example"));
  EXPECT_TRUE(cache_.SetInprogress(L"t.example", 1));
  EXPECT_FALSE(cache_.SetInprogress(L"t.example", 1));
  EXPECT_TRUE(cache_.SetInprogress(L"t.example", 0));
  EXPECT_FALSE(cache_.SetInprogress(L"t.example", 0));
}

TEST_F(CacheRecordTest, SimpleSettersChangeOneField) {
  ASSERT_TRUE(cache_.Create(L"t.example"));
  EXPECT_TRUE(cache_.SetStatus(L"t.example", CZUVCache::StatusSent));
  EXPECT_TRUE(cache_.SetUpdated(L"t.example", 123456789ULL));
  EXPECT_TRUE(cache_.IncreaseWarned(L"t.example"));
  EXPECT_TRUE(cache_.IncreaseWarned(L"t.example"));
  Node node = Record(L"t.example");
  EXPECT_EQ(node.status, CZUVCache::StatusSent);
  EXPECT_EQ(node.updated, 123456789ULL);
  EXPECT_EQ(node.warned, 2u);
}

TEST_F(CacheRecordTest, TestimoniesAreClampedAndMarkTheRecordChanged) {
  struct Case {
    uint32_t application;
    int32_t value;
    bool result;
    int32_t stored;
  } cases[] = {
      {4, 120, true, 100}, {0, -1, true, 0},   {1, 250, true, 100},         {2, 55, true, 55},
      {5, 0, true, 0},     {6, 50, false, -1}, {0xFFFFFFFF, 50, false, -1},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "application " << c.application << ", value " << c.value);
    const std::wstring target = L"r" + std::to_wstring(index++) + L".example";
    ASSERT_TRUE(cache_.Create(target));
    EXPECT_EQ(cache_.SetTestimony(target, c.value, c.application), c.result);
    Node node = Record(target);
    if (c.result) {
      EXPECT_EQ(node.testimony[c.application], c.stored);
      EXPECT_EQ(node.changed, 1u);
    } else {
      EXPECT_EQ(node.changed, 0u);
      EXPECT_TRUE(std::all_of(node.testimony, node.testimony + 6, [](int t) { return t == -1; }));
    }
  }
}

TEST_F(CacheRecordTest, SameTestimonyLeavesChangedAsItWas) {
  ASSERT_TRUE(cache_.Create(L"r.example"));
  ASSERT_TRUE(cache_.SetTestimony(L"r.example", 70, 2));
  ASSERT_TRUE(cache_.SetPending(L"r.example"));
  EXPECT_EQ(Record(L"r.example").changed, 0u);
  EXPECT_TRUE(cache_.SetTestimony(L"r.example", 70, 2));
  EXPECT_EQ(Record(L"r.example").changed, 0u);
  EXPECT_TRUE(cache_.SetTestimony(L"r.example", 71, 2));
  EXPECT_EQ(Record(L"r.example").changed, 1u);
}

TEST_F(CacheRecordTest, SetDataClampsServerValues) {
  ASSERT_TRUE(cache_.Create(L"d.example"));
  ASSERT_TRUE(cache_.SetUpdated(L"d.example", 1));
  //                          given -> stored: 150->100, 101->100, 100, 0, -5->-1, -7->-1
  const int32_t given[6] = {150, 101, 100, 0, -5, -7};
  const int32_t stored[6] = {100, 100, 100, 0, -1, -1};
  const int32_t flags[6] = {0, 1, 5, -3, 0, 0};
  const int32_t flagsStored[6] = {0, 1, 1, 1, 0, 0};
  ASSERT_TRUE(
      cache_.SetData(L"d.example", given, given, given, flags, flags, CZUVCache::StatusQuery));
  Node node = Record(L"d.example");
  for (int a = 0; a < 6; ++a) {
    EXPECT_EQ(node.reputation[a], stored[a]) << a;
    EXPECT_EQ(node.confidence[a], stored[a]) << a;
    EXPECT_EQ(node.testimony[a], stored[a]) << a;
    EXPECT_EQ(node.inherited[a], flagsStored[a]) << a;
    EXPECT_EQ(node.lowered[a], flagsStored[a]) << a;
  }
  EXPECT_EQ(node.status, CZUVCache::StatusQuery);
  EXPECT_GT(node.updated, 1u);
}

TEST_F(CacheRecordTest, ChangedRecordKeepsItsRatingsOnSetData) {
  ASSERT_TRUE(cache_.Create(L"c.example"));
  ASSERT_TRUE(cache_.SetTestimony(L"c.example", 30, 0));
  ASSERT_TRUE(cache_.SetUpdated(L"c.example", 42));
  const Node before = Record(L"c.example");
  const int32_t data[6] = {90, 90, 90, 90, 90, 90};
  EXPECT_FALSE(cache_.SetData(L"c.example", data, data, data, data, data, CZUVCache::StatusQuery));
  const Node after = Record(L"c.example");
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(after.updated, 42u);
}

// A host name of `length` characters in labels of 62.
std::wstring LongTarget(size_t length) {
  std::wstring text;
  while (text.size() < length) text += text.size() % 63 == 62 ? L'.' : L'a';
  return text;
}

TEST_F(CacheRecordTest, TargetsThatDoNotNormalizeFailWithoutTheLock) {
  const std::wstring longest = LongTarget(511);
  ASSERT_TRUE(cache_.Create(longest));
  EXPECT_TRUE(cache_.SetStatus(longest, 1));
  // The lock's next wait times out; an operation that took it would use that up.
  zp::ArmFault(zp::FaultPoint::MutexWait, 0, 1, zp::WAIT_TIMEOUT);
  EXPECT_FALSE(cache_.Create(LongTarget(512)));
  EXPECT_FALSE(cache_.SetStatus(L"", 1));
  EXPECT_FALSE(cache_.SetStatus(LongTarget(512), 1));
  EXPECT_FALSE(cache_.SetStatus(longest, 1));  // this one meets the time-out
  EXPECT_TRUE(cache_.SetStatus(longest, 1));
}

TEST_F(CacheRecordTest, LockTimeOutFailsOperationsUntilTheLockComesBack) {
  ASSERT_TRUE(cache_.Create(L"l.example"));
  zp::ArmFault(zp::FaultPoint::MutexWait, 0, 2, zp::WAIT_TIMEOUT);
  Node node;
  node.Reset();
  EXPECT_FALSE(cache_.Invalidate());
  EXPECT_FALSE(cache_.Get(L"l.example", node));
  EXPECT_EQ(node.target[0], u'\0');
  EXPECT_TRUE(cache_.Invalidate());
  EXPECT_TRUE(cache_.Get(L"l.example", node));
}

// The key built without the converter must be exactly what NormalizeTarget gives, for the
// plain host names it takes and for everything it hands on.
TEST_F(CacheRecordTest, KeyNormalizationEqualsNormalizeTarget) {
  const std::wstring alphabet = L"abcXYZ019-_.~!*A";
  std::mt19937 random(5);
  std::vector<std::wstring> inputs = {L"a",
                                      L"A.B",
                                      L".a",
                                      L"a.",
                                      L"a..b",
                                      std::wstring(63, L'x'),
                                      std::wstring(64, L'x') + L".com",
                                      std::wstring(511, L'q'),
                                      std::wstring(512, L'q'),
                                      LongTarget(511),
                                      LongTarget(512),
                                      L"xn--bcher-kva.example",
                                      L"b\u00fccher.example",
                                      L"a\u0001b",
                                      std::wstring(L"a\0b", 3)};
  for (int i = 0; i < 3000; ++i) {
    std::wstring text(1 + random() % 80, L'a');
    for (wchar_t& c : text) c = alphabet[random() % alphabet.size()];
    if (random() % 4 == 0) text.resize(1 + random() % 70, L'x');
    inputs.push_back(text);
  }
  for (bool withIdn : {true, false}) {
    CZUVCache cache(withIdn);
    for (const std::wstring& input : inputs) {
      std::wstring normalized;
      CZUVCache::TargetKey key;
      bool expected = cache.NormalizeTarget(input, normalized);
      ASSERT_EQ(cache.NormalizeKey(input, key), expected) << zp::WideToUtf8(input);
      if (expected) {
        ASSERT_EQ(std::wstring(key.view().begin(), key.view().end()), normalized)
            << zp::WideToUtf8(input);
      }
    }
  }
}

TEST_F(CacheRecordTest, EveryOperationTracesItsEntry) {
  const std::string prefix = profile_.dir() + "/trace";
  ASSERT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).SetStr(L"trace", zp::Utf8ToWide(prefix)));
  ZUVResetTraceForTesting();
  const int32_t data[6] = {1, 2, 3, 4, 5, 6};
  Node node;
  cache_.Create(L"t.example");
  cache_.Get(L"t.example", node);
  cache_.SetInprogress(L"t.example", 1);
  cache_.SetPending(L"t.example");
  cache_.IncreaseWarned(L"t.example");
  cache_.SetStatus(L"t.example", 10);
  cache_.SetUpdated(L"t.example", 99);
  cache_.SetData(L"t.example", data, data, data, data, data, 2);
  cache_.SetTestimony(L"t.example", 120, 4);
  cache_.Invalidate();
  ZUVResetTraceForTesting();
  std::string text;
  DIR* dir = opendir(profile_.dir().c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    if (std::string(entry->d_name).rfind("trace.", 0) == 0) {
      text += zuvtest::ReadFile(profile_.dir() + "/" + entry->d_name);
    }
  }
  closedir(dir);
  for (const char* line :
       {"CZUVCache::Create(\"t.example\")\n", "CZUVCache::Get(\"t.example\")\n",
        "CZUVCache::SetInprogress(\"t.example\")\n", "CZUVCache::SetPending(\"t.example\")\n",
        "CZUVCache::IncreaseWarned(\"t.example\")\n", "CZUVCache::SetStatus(\"t.example\", a)\n",
        "CZUVCache::SetUpdated(\"t.example\", 99)\n", "CZUVCache::SetData(\"t.example\")\n",
        "CZUVCache::SetData: a: 5, r: 6, c: 6, t: 6, i: 1, l: 1\n",
        "CZUVCache::SetTestimony(\"t.example\", 120, 4)\n", "CZUVCache::Invalidate()\n",
        "CZUVCache::Lock()\n", "CZUVCache::Release()\n",
        "CZUVCache::CacheTree::Search(\"t.example\")\n",
        "CZUVCache::CacheTree::Insert(\"t.example\")\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST_F(CacheRecordTest, ThreadsOfOneProcessShareOneInstanceAndItsLock) {
  constexpr int kThreads = 8, kRounds = 200;
  std::latch start(kThreads);
  std::vector<CZUVCache*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      seen[t] = CZUVCache::GetInstance();
    });
  }
  for (auto& thread : threads) thread.join();
  threads.clear();
  ASSERT_NE(seen[0], nullptr);
  for (CZUVCache* instance : seen) EXPECT_EQ(instance, seen[0]);

  CZUVCache* cache = seen[0];
  ASSERT_TRUE(cache->Create(L"w.example"));
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        cache->IncreaseWarned(L"w.example");
        cache->SetTestimony(L"w.example", i % 101, static_cast<uint32_t>(t % 6));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  Node node;
  ASSERT_TRUE(cache->Get(L"w.example", node));
  EXPECT_EQ(node.warned, static_cast<uint32_t>(kThreads * kRounds));
  CZUVCache::Destroy();
}

}  // namespace
