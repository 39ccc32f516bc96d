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
//   BM_DemoPage              baseline: a result page of 300 links under the demo rule, with
//                            the hostile rules (tests/page/data) beside it in the URL map:
//                            the rule found, loaded, and every link matched
//   BM_HostilePage/N         the same for a page the hostile rules apply to, its 300 links
//                            N characters long: the worst the bounds let through; each page
//                            should finish under 50 ms
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchProfile.h"
#include "cache/ZUVCache.h"
#include "page/ZUVSearch.h"
#include "platform/msxml/XmlDom.h"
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
  const CZUVRegexWork page = rule.work;  // every link as if on a page of its own
  std::wstring target;
  for (auto _ : state) {
    rule.work = page;
    benchmark::DoNotOptimize(search.MatchSearchRule(rule, kLink, target));
  }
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

// --- Pages under the demo and the hostile rules -------------------------------------------
std::string ReadData(const char* name) {
  std::ifstream in(std::string(ZUV_BENCH_DATA_DIR "/") + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Stores the "search" elements of an update answer, as the update check does.
bool LoadRules(const char* file) {
  CZUVCache cache(false);
  CZUVSearch search(cache);
  ComPtr<IXMLDOMDocument> document;
  ComPtr<IXMLDOMNodeList> list;
  return zuv::msxml::ParseXmlDocument(ReadData(file), document) &&
         document->getElementsByTagName(L"search", list) == S_OK && search.Parse(list.get());
}

std::vector<std::wstring> PageLinks(size_t length) {
  std::vector<std::wstring> links;
  for (int i = 0; i < 300; ++i) {
    std::wstring link = L"http://127.0.0.1:8080/url?q=http%3A%2F%2Fsite" + std::to_wstring(i) + L".example%2F";
    links.push_back(link + std::wstring(length > link.size() ? length - link.size() : 0, L'a'));
  }
  return links;
}

// One page: its rule found and loaded, every link matched; the number of targets.
size_t ProcessPage(CZUVSearch& search, const std::wstring& page, const std::vector<std::wstring>& links) {
  std::wstring name, target;
  CZUVSearch::SearchRule rule;
  if (!search.FindSearchRule(page, name) || name.empty() || !search.GetSearchRule(name, rule)) return 0;
  size_t targets = 0;
  for (const std::wstring& link : links) targets += search.MatchSearchRule(rule, link, target) ? 1 : 0;
  return targets;
}

// The demo and hostile rules join the URL map only for the page benchmarks, which run last.
bool LoadPageRules() {
  static const bool loaded = LoadRules("demo-search-rules.xml") && LoadRules("hostile-search-rules.xml");
  return loaded;
}

void BM_DemoPage(benchmark::State& state) {
  if (!LoadPageRules()) state.SkipWithError("the rules did not load");
  CZUVCache cache(false);
  CZUVSearch search(cache);
  const std::wstring page = L"http://127.0.0.1:8080/search?q=" + std::wstring(279, L'a');
  const std::vector<std::wstring> links = PageLinks(311);
  size_t targets = 0;
  for (auto _ : state) benchmark::DoNotOptimize(targets = ProcessPage(search, page, links));
  if (targets != links.size()) state.SkipWithError("the demo rule missed links");
}
BENCHMARK(BM_DemoPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_HostilePage(benchmark::State& state) {
  if (!LoadPageRules()) state.SkipWithError("the rules did not load");
  CZUVCache cache(false);
  CZUVSearch search(cache);
  if (search.urlMap().count(L"hostile") != 1) state.SkipWithError("the hostile rules are not in the map");
  const std::wstring page = L"http://hostile.example/search?q=" + std::wstring(279, L'a');
  const std::vector<std::wstring> links = PageLinks(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ProcessPage(search, page, links));
}
BENCHMARK(BM_HostilePage)->Arg(311)->Arg(2083)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Trace decisions and the rules read the settings: an empty profile of their own.
  zuvbench::BenchProfile profile;
  if (!profile.made()) return 1;
  WriteRules();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
