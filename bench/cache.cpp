// The shared cache and the cached preference reader, each beside a baseline of the same
// work done by standard containers under a std::mutex:
//   Get of a cached target (normalize, lock, look up, copy)  vs  std::map<u16string> find
//   Create in a full pool (with the eviction scan)           vs  std::map insert + erase
//   Invalidate of 2048 records                               vs  a pass over the std::map
//   mixed Get/SetTestimony from 1, 2 and 4 processes (ops/s)
//   CZUVPrefsCacheT<3000> hit                                 vs  std::unordered_map find
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchProfile.h"
#include "cache/ZUVCache.h"
#include "prefs/ZUVPrefsCache.h"

namespace {

constexpr int kTargets = 2048;

std::wstring Target(int i) { return L"www-" + std::to_wstring(i) + L".example.com"; }
std::u16string Key(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Destroyed at exit, so that the block is discarded with its last user.
CZUVCache& FullCache() {
  static const std::unique_ptr<CZUVCache> cache = [] {
    auto made = std::make_unique<CZUVCache>();
    for (int i = 0; i < kTargets; ++i) made->Create(Target(i));
    return made;
  }();
  return *cache;
}

struct MapCache {
  std::mutex mutex;
  std::map<std::u16string, CZUVCache::CacheNode> records;
  MapCache() {
    CZUVCache::CacheNode node;
    node.Reset();
    for (int i = 0; i < kTargets; ++i) records.emplace(Key(Target(i)), node);
  }
};

void BM_CacheGet(benchmark::State& state) {
  CZUVCache& cache = FullCache();
  std::vector<std::wstring> targets;
  for (int i = 0; i < kTargets; ++i) targets.push_back(Target((i * 7919) % kTargets));
  CZUVCache::CacheNode node;
  size_t i = 0;
  for (auto _ : state) {
    bool found = cache.Get(targets[i++ % kTargets], node);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_CacheGet)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineMapGet(benchmark::State& state) {
  MapCache map;
  std::vector<std::u16string> keys;
  for (int i = 0; i < kTargets; ++i) keys.push_back(Key(Target((i * 7919) % kTargets)));
  CZUVCache::CacheNode node;
  size_t i = 0;
  for (auto _ : state) {
    std::lock_guard lock(map.mutex);
    auto it = map.records.find(keys[i++ % kTargets]);
    if (it != map.records.end()) node = it->second;
    benchmark::DoNotOptimize(node);
  }
}
BENCHMARK(BM_BaselineMapGet)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CacheCreateInFullPool(benchmark::State& state) {
  CZUVCache& cache = FullCache();
  int next = 0;
  for (auto _ : state) {
    bool made = cache.Create(L"new-" + std::to_wstring(next++) + L".example.org");
    benchmark::DoNotOptimize(made);
  }
}
BENCHMARK(BM_CacheCreateInFullPool)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineMapInsertAndEvict(benchmark::State& state) {
  MapCache map;
  CZUVCache::CacheNode node;
  node.Reset();
  int next = 0;
  for (auto _ : state) {
    std::lock_guard lock(map.mutex);
    map.records.erase(map.records.begin());
    map.records.emplace(Key(L"new-" + std::to_wstring(next++) + L".example.org"), node);
  }
}
BENCHMARK(BM_BaselineMapInsertAndEvict)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CacheInvalidate(benchmark::State& state) {
  CZUVCache& cache = FullCache();
  for (auto _ : state) benchmark::DoNotOptimize(cache.Invalidate());
}
BENCHMARK(BM_CacheInvalidate)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineMapInvalidate(benchmark::State& state) {
  MapCache map;
  for (auto _ : state) {
    std::lock_guard lock(map.mutex);
    for (auto& [key, node] : map.records) {
      if (node.changed == 0 && node.status != CZUVCache::StatusSent)
        node.status = CZUVCache::StatusInvalid;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BaselineMapInvalidate)->Repetitions(5)->ReportAggregatesOnly(true);

// Each process maps the block itself and runs kOps operations: three Gets to one
// SetTestimony, over all 2048 targets.
void MixedWork(int seed, int ops) {
  CZUVCache cache;
  CZUVCache::CacheNode node;
  for (int i = 0; i < ops; ++i) {
    std::wstring target = Target((i * 7919 + seed * 131) % kTargets);
    if (i % 4 == 3) {
      cache.SetTestimony(target, i % 101, static_cast<uint32_t>(i % 6));
    } else {
      cache.Get(target, node);
    }
  }
}

void BM_CacheMixedProcesses(benchmark::State& state) {
  FullCache();  // keeps the block, with its records, alive across the children
  const int processes = static_cast<int>(state.range(0));
  constexpr int kOps = 200000;
  for (auto _ : state) {
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
      pid_t pid = fork();
      if (pid == 0) {
        MixedWork(p, kOps);
        _exit(0);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
  }
  state.counters["ops/s"] = benchmark::Counter(
      static_cast<double>(processes) * kOps * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CacheMixedProcesses)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PrefsCacheHit(benchmark::State& state) {
  static CZUVPrefsCacheT<3000> cache;
  uint32_t value = 0;
  cache.GetInt(L"warning_level_0", value);
  const std::wstring name = L"warning_level_0";
  for (auto _ : state) {
    // The lifetime runs out every 3 s: one miss in several million calls.
    benchmark::DoNotOptimize(cache.GetInt(name, value));
  }
}
BENCHMARK(BM_PrefsCacheHit)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineUnorderedMapHit(benchmark::State& state) {
  std::mutex mutex;
  std::unordered_map<std::wstring, uint32_t> map{{L"warning_level_0", 39}};
  const std::wstring name = L"warning_level_0";
  uint32_t value = 0;
  for (auto _ : state) {
    std::lock_guard lock(mutex);
    auto it = map.find(name);
    if (it != map.end()) value = it->second;
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_BaselineUnorderedMapHit)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // A profile of its own: the benchmark never meets the user's cache or settings.
  zuvbench::BenchProfile profile;
  if (!profile.made()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
