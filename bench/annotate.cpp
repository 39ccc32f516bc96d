// The search annotator's page pass on a result page of 100 results and 300 links, every
// target cached, beside parsing the same page into the DOM stand-in in the same run.
//
//   BM_ParsePage      baseline: the page parsed into a new document
//   BM_AnnotatePage   Process on a freshly parsed copy of the page (the rule found and
//                     loaded, 300 links matched, 100 icons inserted, styled by the rule's
//                     template and matched by the selector engine); parsing and tearing the
//                     page down are not timed. The median should stay under 10 ms.
//
// ZUV_BENCH_ITERATIONS=N runs each benchmark N times in one repetition, so that an
// instruction count (valgrind --tool=callgrind) does not depend on the machine's load.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "bench/BenchMedians.h"
#include "bench/BenchProfile.h"
#include "cache/ZUVCache.h"
#include "page/ZUVSearch.h"
#include "platform/mshtml/Mshtml.h"
#include "prefs/ZUVPrefs.h"

namespace {

constexpr int kResults = 100;
constexpr wchar_t kPageUrl[] = L"http://engine.example/search?q=reputation";

std::string Host(int i) { return "site" + std::to_string(i) + ".example"; }

// Each result: its title link, a link through the engine's redirect, and a cached copy on
// the engine (which the rule ignores): three links, one target.
std::string ResultPage() {
  std::string html = "<html><head><title>Results</title></head><body><div id=res><ol>";
  for (int i = 0; i < kResults; ++i) {
    std::string address = "http://" + Host(i) + "/page" + std::to_string(i) + ".html";
    html += "<li class=g><h3><a class=l href=\"" + address + "\">Result " + std::to_string(i) + "</a></h3>" +
            "<span>Some words about the result, as engines show them.</span> <a href=\"/url?q=http%3A%2F%2F" +
            Host(i) + "%2F\">via</a> <a href=\"/cache?q=" + Host(i) + "\">cached</a></li>";
  }
  return html + "</ol></div></body></html>";
}

void WriteRule() {
  CZUVPrefs rule(ZUV_KEY_SEARCH L"\\engine");
  rule.SetStr(L"url", L"^http://engine\\.example/search\\?");
  rule.SetStr(L"ign", L"^http://engine\\.example/");
  rule.SetStr(L"style", L"li.g div[ATTR=\"NAME\"] { background: url(IMAGE) no-repeat; display: inline-block; }");
  CZUVPrefs pre(ZUV_KEY_SEARCH L"\\engine\\pre0");
  pre.SetStr(L"re", L"^http://engine\\.example/url\\?q=([^&]+)");
  pre.SetInt(L"match", 1);
}

void RateAll(CZUVCache& cache) {
  int32_t reputation[6] = {70, 60, 80, -1, 90, -1}, confidence[6] = {40, 40, 40, -1, 40, -1};
  int32_t none[6] = {-1, -1, -1, -1, -1, -1}, zero[6] = {};
  for (int i = 0; i < kResults; ++i) {
    const std::string host = Host(i);
    const std::wstring target(host.begin(), host.end());
    cache.Create(target);
    cache.SetData(target, reputation, confidence, none, zero, zero, CZUVCache::StatusLink);
  }
}

CZUVCache& Cache() {
  static CZUVCache* cache = [] {
    auto* made = new CZUVCache(false);
    RateAll(*made);
    return made;
  }();
  return *cache;
}

void BM_ParsePage(benchmark::State& state) {
  const std::string html = ResultPage();
  for (auto _ : state) {
    ComPtr<IHTMLDocument2> document;
    benchmark::DoNotOptimize(zuv::mshtml::ParseDocument(html, kPageUrl, document));
  }
}

void BM_AnnotatePage(benchmark::State& state) {
  const std::string html = ResultPage();
  CZUVSearch search(Cache());
  size_t matched = 0, missing = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IHTMLDocument2> document;
    zuv::mshtml::ParseDocument(html, kPageUrl, document);
    CZUVSearch::TargetMap missingSet, matchedSet;
    state.ResumeTiming();
    benchmark::DoNotOptimize(search.Process(document.get(), missingSet, matchedSet, 0));
    state.PauseTiming();
    matched = matchedSet.size();
    missing = missingSet.size();
    zuv::mshtml::TearDownDocument(document.get());  // the page lets its handlers go
    document.Reset();
    state.ResumeTiming();
  }
  if (matched != kResults || missing != 0) state.SkipWithError("the page was not annotated in full");
}
void Register(const char* name, void (*function)(benchmark::State&)) {
  benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(name, function);
  bench->Unit(benchmark::kMillisecond);
  const char* fixed = getenv("ZUV_BENCH_ITERATIONS");
  if (fixed && atoi(fixed) > 0) {
    bench->Iterations(atoi(fixed));
  } else {
    bench->Repetitions(7)->ReportAggregatesOnly(true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The rule and the trace decision read the settings: an empty profile of their own.
  zuvbench::BenchProfile profile;
  if (!profile.made()) return 1;
  WriteRule();
  Register("BM_ParsePage", BM_ParsePage);
  Register("BM_AnnotatePage", BM_AnnotatePage);
  benchmark::Initialize(&argc, argv);
  zuvbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const zuvbench::MedianReporter::Times parse = reporter.Median("BM_ParsePage");
  const zuvbench::MedianReporter::Times annotate = reporter.Median("BM_AnnotatePage");
  if (parse.real > 0 && parse.cpu > 0) {
    std::printf("annotating the page: median %.2f ms (%.2f x parsing it), processor time %.2f ms (%.2f x)\n",
                annotate.real, annotate.real / parse.real, annotate.cpu, annotate.cpu / parse.cpu);
  }
  benchmark::Shutdown();
  return 0;
}
