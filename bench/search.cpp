// The search rules on the browser thread's hot paths, each beside a plain Boost.Regex
// baseline measured in the same run.
//
//   BM_RegexSearchBaseline   baseline: one regex_search of a redirect pattern over the link
//   BM_MatchSearchRule       MatchSearchRule of a result link through two pre steps (two
//                            searches, two decodings, the target); the median should stay
//                            under 20 us
//   BM_TwentySearchesBaseline baseline: 20 compiled "url" patterns searched by hand over a
//                            page address that none matches
//   BM_FindSearchRule        FindSearchRule with 20 rules in the URL map for that address
//                            (every page that is no result page); under 20 us
//   BM_FindSearchRuleMatched FindSearchRule for a result page: the chosen rule is also read
//                            from the registry (for comparison; once per page)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "page/ZUVSearch.h"
#include "prefs/ZUVPrefs.h"

namespace {

constexpr int kRules = 20;

const std::wstring kLink =
    L"http://search.example/url?sa=t&rct=j&url=http%3A%2F%2Fout.example%2Fgo%3Fto%3Dhttp%253A%252F%252Fwww.real-site."
    L"example%252Fsome%252Fpage.html%26id%3D42&ei=abcdef&usg=AFQjCN";
const std::wstring kPage =
    L"http://www.news-portal.example/world/2009/01/30/story-about-something.html?ref=front&utm_source=feed";
const std::wstring kResultPage = L"http://engine19.example/search?q=reputation+of+sites&hl=en&start=10";

std::wstring RulePattern(int i) {
  return L"^https?://(www\\.)?engine" + std::to_wstring(i) + L"\\.example/(search|results)\\?";
}

CZUVSearch::SearchRule TwoStepRule() {
  CZUVSearch::SearchRule rule;
  rule.pre.push_back({boost::wregex(L"^https?://[^/]+/url\\?.*[?&]url=([^&]+)"), 1});
  rule.pre.push_back({boost::wregex(L"[?&]to=([^&]+)"), 1});
  rule.ign = boost::wregex(L"^https?://([a-z]+\\.)?search\\.example/");
  return rule;
}

void WriteRules() {
  for (int i = 0; i < kRules; ++i) {
    CZUVPrefs prefs(ZUV_KEY_SEARCH L"\\engine" + std::to_wstring(i));
    prefs.SetStr(L"url", RulePattern(i));
    prefs.SetStr(L"style", L"div[ATTR=\"NAME\"] { background: url(IMAGE); }");
    CZUVPrefs pre(ZUV_KEY_SEARCH L"\\engine" + std::to_wstring(i) + L"\\pre0");
    pre.SetStr(L"re", L"[?&]q=([^&]+)");
    pre.SetInt(L"match", 1);
  }
}

void BM_RegexSearchBaseline(benchmark::State& state) {
  const boost::wregex pattern(L"^https?://[^/]+/url\\?.*[?&]url=([^&]+)");
  boost::wsmatch what;
  for (auto _ : state) benchmark::DoNotOptimize(boost::regex_search(kLink, what, pattern));
}
BENCHMARK(BM_RegexSearchBaseline)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MatchSearchRule(benchmark::State& state) {
  CZUVCache cache(false);
  CZUVSearch search(cache);
  const CZUVSearch::SearchRule rule = TwoStepRule();
  std::wstring target;
  for (auto _ : state) benchmark::DoNotOptimize(search.MatchSearchRule(rule, kLink, target));
  if (target != L"real-site.example") state.SkipWithError("the link did not yield its target");
}
BENCHMARK(BM_MatchSearchRule)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TwentySearchesBaseline(benchmark::State& state) {
  std::vector<boost::wregex> patterns;
  for (int i = 0; i < kRules; ++i) patterns.emplace_back(RulePattern(i));
  for (auto _ : state) {
    bool any = false;
    for (const boost::wregex& pattern : patterns) any |= boost::regex_search(kPage, pattern);
    benchmark::DoNotOptimize(any);
  }
}
BENCHMARK(BM_TwentySearchesBaseline)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FindSearchRule(benchmark::State& state) {
  CZUVCache cache(false);
  CZUVSearch search(cache);
  if (search.urlMap().size() != kRules) state.SkipWithError("the rules are not in the map");
  std::wstring name;
  for (auto _ : state) benchmark::DoNotOptimize(search.FindSearchRule(kPage, name));
  if (!name.empty()) state.SkipWithError("a rule matched");
}
BENCHMARK(BM_FindSearchRule)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FindSearchRuleMatched(benchmark::State& state) {
  CZUVCache cache(false);
  CZUVSearch search(cache);
  std::wstring name;
  for (auto _ : state) benchmark::DoNotOptimize(search.FindSearchRule(kResultPage, name));
  if (name != L"engine19") state.SkipWithError("the result page found no rule");
}
BENCHMARK(BM_FindSearchRuleMatched)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Trace decisions and the rules read the settings: an empty profile of their own.
  char profile[] = "/tmp/zuvbench.XXXXXX";
  if (mkdtemp(profile)) setenv("ZUV_HOME", profile, 1);
  WriteRules();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string command = std::string("rm -rf ") + profile;
  return system(command.c_str()) == 0 ? 0 : 1;
}
