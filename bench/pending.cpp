// Submitting pending testimonies: 1,000 entries picked, sent to the reference service on
// loopback and confirmed (each entry removed), measured per entry, beside the baseline of one
// registry value written through a fresh CZUVPrefs, measured in the same run.
//
// The program prints the median time per entry and its ratio to the baseline.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMedians.h"
#include "bench/BenchProfile.h"
#include "platform/kernel/Text.h"
#include "platform/user32/MessageQueue.h"
#include "prefs/ZUVPrefs.h"
#include "server/ReputationServer.h"
#include "service/ZUVAPI.h"
#include "tests/support/UseServer.h"

namespace {

constexpr int kEntries = 1000;

class Client : public CZUVAPI {
 public:
  Client() : CZUVAPI(nullptr, nullptr) {}
  bool Busy() const { return HoldsReMutex() || !requests_.empty(); }
  bool Wait() { return zuv::user32::RunMessageLoopUntil([&] { return !Busy(); }, 120000); }
};

std::unique_ptr<zuvserver::ReputationServer> g_server;

bool StartService(const std::string& dir) {
  zuvserver::ServerOptions options;
  options.dataDir = dir + "/server";
  g_server = std::make_unique<zuvserver::ReputationServer>(options);
  std::string error;
  if (!g_server->Start(error)) return false;
  zuvtest::UseServer(*g_server);
  Client client;
  return client.Register() && client.Wait() && client.IsReady();
}

void BM_SubmitPendingEntries(benchmark::State& state) {
  Client client;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kEntries; ++i) {
      int32_t values[6] = {i % 101, -1, 50, -1, 70, -1};
      if (!CZUVAPI::StorePending(L"site" + std::to_wstring(i) + L".example", values)) {
        state.SkipWithError("cannot store an entry");
      }
    }
    state.ResumeTiming();
    if (!client.Submit() || !client.Wait()) state.SkipWithError("submission failed");
  }
  // Entries the service did not confirm stay for a later pick; counted, then cleared so the
  // next repetition starts from an empty store.
  std::vector<std::wstring> left;
  {
    CZUVPrefs pending(ZUV_KEY_PENDING);
    std::wstring name;
    while (pending.GetNext(name)) left.push_back(name);
  }
  CZUVPrefs pending(ZUV_KEY_PENDING);
  for (const std::wstring& name : left) pending.Remove(name);
  state.counters["unconfirmed"] = static_cast<double>(left.size());
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_BaselineRegistryWrite(benchmark::State& state) {
  uint32_t value = 0;
  for (auto _ : state) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    if (!prefs.SetInt(L"bench_value", ++value)) state.SkipWithError("write failed");
  }
}

constexpr int kRepetitions = 3;
BENCHMARK(BM_SubmitPendingEntries)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineRegistryWrite)->Repetitions(kRepetitions)->UseRealTime()->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  zuvbench::BenchProfile profile;
  if (!profile.made()) return 1;
  if (!StartService(profile.path())) {
    std::fprintf(stderr, "the reference service cannot be started or registered with\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  zuvbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_server->Stop();

  const double batch = reporter.Median("BM_SubmitPendingEntries").real;  // ns per 1,000 entries
  const double write = reporter.Median("BM_BaselineRegistryWrite").real;
  if (batch > 0 && write > 0) {
    const double perEntry = batch / kEntries;
    std::printf("\nmedian per pending entry submitted and confirmed: %.1f us wall\n", perEntry / 1000);
    std::printf("  = %.1f x one registry value written through a fresh CZUVPrefs (%.1f us)\n", perEntry / write,
                write / 1000);
  }
  return 0;
}
