// The reference service under load: 1,000 signed submissions opened at once on loopback,
// each on a connection of its own that the client keeps open after the answer (as the
// add-on's transfer worker keeps its connections), beside the baseline of the same 1,000
// submissions sent one after another (never more than one connection open), measured in the
// same run.
//
// Every submission is signed and its target encrypted by the add-on's own code, under a
// fresh nonce. Each benchmark counts what became of its submissions: "answered" (200 with
// <submit/>), "refused" (any other status), "failed" (no answer: refused or reset connection,
// time-out; the time-out is the add-on's own 60 s) and the slowest answer in milliseconds.
// The program ends with the two wall times, their ratio and the counts.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchProfile.h"
#include "server/ReputationServer.h"
#include "service/ZUVAPI.h"
#include "tests/server/Http.h"

namespace {

constexpr int kSubmissions = 1000;
constexpr long kTimeoutMs = 60000;

// Signs submissions as the add-on does, under an identity the service knows.
class Signer : public CZUVAPI {
 public:
  explicit Signer(const zuvserver::Identity& identity) : CZUVAPI(nullptr, nullptr) {
    witnessId_.assign(identity.id.begin(), identity.id.end());
    witnessKey_.assign(identity.key.begin(), identity.key.end());
  }
  std::string SubmitPath(int index) {
    std::wstring nonce, target = L"load" + std::to_wstring(index) + L".example";
    if (!GetNonce(nonce) || !Encrypt(target, nonce) || !Escape(target)) return {};
    std::wstring path = L"/0.4/submit?id=" + witnessId_ + L"&nonce=" + nonce + L"&target=" + target +
                        L"&testimony_0=" + std::to_wstring(index % 101);
    AppendCommonParameters(path);
    if (!AuthenticateQuery(path)) return {};
    return std::string(path.begin(), path.end());
  }
};

std::unique_ptr<zuvserver::ReputationServer> g_server;
zuvserver::Identity g_identity{"L0ADL0ADL0ADL0ADL0ADL0ADL0ADL0ADL0ADL0AD", "0123456789abcdef0123456789abcdef01234567"};

struct Outcome {
  int answered = 0, refused = 0, failed = 0;
  double slowestMs = 0;
  std::map<std::string, int> failures;  // why, for the closing lines
};

// `connections` 0 opens every submission's connection at once; 1 sends them one at a time.
Outcome SendAll(const std::vector<std::string>& urls, long connections) {
  Outcome outcome;
  for (const servertest::Reply& reply : servertest::GetAll(urls, connections, kTimeoutMs)) {
    outcome.slowestMs = std::max(outcome.slowestMs, reply.elapsedMs);
    if (reply.curlCode != CURLE_OK) {
      ++outcome.failed;
      ++outcome.failures[curl_easy_strerror(static_cast<CURLcode>(reply.curlCode))];
    } else if (reply.status == 200 && reply.body.find("<submit/>") != std::string::npos) {
      ++outcome.answered;
    } else {
      ++outcome.refused;
      ++outcome.failures["HTTP " + std::to_string(reply.status)];
    }
  }
  return outcome;
}

std::map<std::string, Outcome> g_outcomes;

void RunSubmissions(benchmark::State& state, const char* name, long connections) {
  std::string base = "http://127.0.0.1:" + std::to_string(g_server->httpPort());
  Signer signer(g_identity);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> urls;
    for (int i = 0; i < kSubmissions; ++i) urls.push_back(base + signer.SubmitPath(i));
    state.ResumeTiming();
    Outcome outcome = SendAll(urls, connections);
    state.counters["answered"] = outcome.answered;
    state.counters["refused"] = outcome.refused;
    state.counters["failed"] = outcome.failed;
    state.counters["slowest_ms"] = outcome.slowestMs;
    g_outcomes[name] = outcome;
  }
  state.SetItemsProcessed(state.iterations() * kSubmissions);
}

void BM_BaselineOneAtATime(benchmark::State& state) { RunSubmissions(state, "one at a time", 1); }
void BM_SimultaneousSubmissions(benchmark::State& state) { RunSubmissions(state, "simultaneous", 0); }

BENCHMARK(BM_BaselineOneAtATime)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimultaneousSubmissions)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

class WallReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) walls_[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  double Wall(const std::string& name) const {
    auto it = walls_.find(name);
    return it == walls_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> walls_;
};

}  // namespace

int main(int argc, char** argv) {
  // Both ends of every connection live in this process.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  zuvbench::BenchProfile profile;
  if (!profile.made()) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  zuvserver::ServerOptions options;
  options.dataDir = profile.path() + "/server";
  g_server = std::make_unique<zuvserver::ReputationServer>(options);
  std::string error;
  if (!g_server->Start(error) || !g_server->storage().AddIdentity(g_identity, std::string(40, 'e'), std::nullopt)) {
    std::fprintf(stderr, "the reference service cannot be started: %s\n", error.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  WallReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_server->Stop();
  g_server.reset();
  curl_global_cleanup();

  const double one = reporter.Wall("BM_BaselineOneAtATime"), all = reporter.Wall("BM_SimultaneousSubmissions");
  if (one > 0 && all > 0) {
    std::printf("\n%d submissions at once: %.0f ms wall = %.2f x the same sent one after another (%.0f ms)\n",
                kSubmissions, all, all / one, one);
  }
  for (const auto& [name, outcome] : g_outcomes) {
    std::printf("%s: %d answered, %d refused, %d failed, slowest %.0f ms\n", name.c_str(), outcome.answered,
                outcome.refused, outcome.failed, outcome.slowestMs);
    for (const auto& [reason, count] : outcome.failures) std::printf("  %d x %s\n", count, reason.c_str());
  }
  return 0;
}
