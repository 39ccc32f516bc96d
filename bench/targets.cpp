// The cost of turning a typical navigated URL into a cache key (GetHostName, then
// NormalizeTarget), beside the cost of libcurl's URL parse of the same URL alone, which
// GetHostName uses inside. Goal: a median under 5 microseconds with tracing off.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <string>

#include "bench/BenchProfile.h"
#include "cache/ZUVCache.h"
#include "foundation/ZUVTrace.h"

namespace {

constexpr char kUrl[] = "http://www.example.com/news/2009/01/30/story.html?id=42#top";
constexpr wchar_t kWideUrl[] = L"http://www.example.com/news/2009/01/30/story.html?id=42#top";

// Benchmarks run against a profile of their own, which has no "trace" value: tracing off.
void UseFreshProfile() {
  static const zuvbench::BenchProfile profile;
  if (!profile.made()) std::abort();
}

void BM_CurlParse(benchmark::State& state) {
  CURLU* handle = curl_url();
  for (auto _ : state) {
    CURLUcode rc = curl_url_set(handle, CURLUPART_URL, kUrl, 0);
    benchmark::DoNotOptimize(rc);
  }
  curl_url_cleanup(handle);
}
BENCHMARK(BM_CurlParse);

void BM_HostNameAndNormalize(benchmark::State& state) {
  UseFreshProfile();
  static CZUVCache cache;
  const std::wstring url = kWideUrl;
  std::wstring target, normalized;
  if (ZUVIsTracing()) state.SkipWithError("tracing is on");
  for (auto _ : state) {
    bool ok = cache.GetHostName(url, target) && cache.NormalizeTarget(target, normalized);
    benchmark::DoNotOptimize(ok);
  }
  if (normalized != L"example.com") state.SkipWithError("unexpected target");
}
BENCHMARK(BM_HostNameAndNormalize);

}  // namespace

BENCHMARK_MAIN();
