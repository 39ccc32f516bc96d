// The DOM stand-in and the selector engine on a search-result page of about 200 KB (300
// result blocks, generated here).
//
//   BM_GumboParseOnly    baseline: gumbo's parse of the page, nothing else
//   BM_ParseIntoDom      the same parse copied into our nodes (the copy should cost less than
//                        the parse)
//   BM_DomCallsBaseline  baseline: the DOM calls one match makes, done by hand (name and
//                        attribute of the icon, the link before it, names up to the root)
//   BM_MatchRule         MatchRule of an annotation template against one icon element; the
//                        median per match should stay under 2 us
//   BM_ParseAndMatch     the annotator's real step: the template text parsed, then matched
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench/BenchProfile.h"
#include "page/ZUVDOMHelper.h"
#include "page/ZUVSelector.h"
#include "platform/mshtml/Mshtml.h"

namespace {

constexpr int kResults = 300;

std::wstring Target(int i) { return L"site" + std::to_wstring(i) + L".example"; }

std::string Page() {
  std::string html =
      "<!DOCTYPE html><html><head><title>results</title><style>.g{margin:0}</style></head><body>"
      "<div id=header><form action=/search><input name=q value=query></form></div><div id=res><ol>";
  const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ";
  for (int i = 0; i < kResults; ++i) {
    std::string n = std::to_string(i);
    html += "<li class=g><div class=rc><h3 class=r><a class=l href=\"http://site" + n + ".example/page/" + n +
            "?ref=search\" onmousedown=\"return rwt(this)\">Result title number " + n +
            "</a></h3><div class=s><div class=kv><cite>site" + n + ".example/page/" + n +
            "</cite></div><span class=st>" + words + words + words + words + words.substr(0, 40) +
            "&amp; more</span><div><a class=fl href=\"/cache?q=" + n + "\">Cached</a> - <a class=fl href=\"/similar?q=" +
            n + "\">Similar</a></div></div></div></li>\n";
  }
  html += "</ol></div><div id=foot><a href=/next>Next</a></div></body></html>";
  return html;
}

const std::string& ThePage() {
  static const std::string page = Page();
  return page;
}

void BM_GumboParseOnly(benchmark::State& state) {
  const std::string& page = ThePage();
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&options, output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_kb"] = static_cast<double>(page.size()) / 1024;
}
BENCHMARK(BM_GumboParseOnly)->Unit(benchmark::kMillisecond);

void BM_ParseIntoDom(benchmark::State& state) {
  const std::string& page = ThePage();
  for (auto _ : state) {
    ComPtr<IHTMLDocument2> document;
    zuv::mshtml::ParseDocument(page, L"http://search.example/search?q=query", document);
    benchmark::DoNotOptimize(document.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseIntoDom)->Unit(benchmark::kMillisecond);

// The page with an icon after every result link, as the annotator leaves it, and one rule
// per icon made from the template the way the annotator makes it.
struct Annotated {
  ComPtr<IHTMLDocument2> document;
  std::vector<ComPtr<IHTMLDOMNode>> icons;
  std::vector<CZUVSelector::Rule> rules;
  std::vector<std::wstring> texts;

  Annotated() {
    zuv::mshtml::ParseDocument(ThePage(), L"http://search.example/search?q=query", document);
    CZUVDOMHelper helper;
    ComPtr<IHTMLElementCollection> links;
    document->get_links(links.Receive());
    int32_t length = 0;
    links->get_length(length);
    for (int32_t i = 0; i < length; ++i) {
      ComPtr<IDispatch> link, icon;
      links->item(i, link.Receive());
      std::wstring className;
      if (!helper.GetClass(link.get(), className) || className != L"l") continue;
      const std::wstring target = Target(static_cast<int>(icons.size()));
      helper.AppendSibling(document.get(), link.get(), L"div", icon);
      helper.SetAttribute(icon.get(), L"zuvtarget", target);
      ComPtr<IHTMLDOMNode> node;
      icon.As(node);
      icons.push_back(node);
      CZUVSelector::Rule rule;
      std::wstring declarations;
      texts.push_back(L"#res li.g h3.r a.l + div[zuvtarget=\"" + target +
                      L"\"] { background: url(zuv:good.png) no-repeat; }");
      CZUVSelector::ParseRuleFromCSS(texts.back(), rule, declarations);
      rules.push_back(std::move(rule));
    }
  }
};

Annotated& ThePageWithIcons() {
  static Annotated annotated;
  return annotated;
}

void BM_DomCallsBaseline(benchmark::State& state) {
  Annotated& page = ThePageWithIcons();
  size_t i = 0;
  for (auto _ : state) {
    IHTMLDOMNode* icon = page.icons[i].get();
    std::wstring name;
    icon->get_nodeName(name);
    ComPtr<IDispatch> collection;
    ComPtr<IHTMLAttributeCollection2> attributes;
    ComPtr<IHTMLDOMAttribute> attribute;
    VARIANT value;
    icon->get_attributes(collection.Receive());
    collection.As(attributes);
    attributes->getNamedItem(L"zuvtarget", attribute.Receive());
    attribute->get_nodeValue(value);
    ComPtr<IHTMLDOMNode> current;
    icon->get_previousSibling(current.Receive());
    while (current) {
      current->get_nodeName(name);
      ComPtr<IHTMLDOMNode> parent;
      current->get_parentNode(parent.Receive());
      current = parent;
    }
    benchmark::DoNotOptimize(name);
    i = (i + 1) % page.icons.size();
  }
}
BENCHMARK(BM_DomCallsBaseline)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MatchRule(benchmark::State& state) {
  Annotated& page = ThePageWithIcons();
  size_t i = 0, matched = 0;
  for (auto _ : state) {
    matched += CZUVSelector::MatchRule(page.rules[i], page.icons[i].get());
    i = (i + 1) % page.icons.size();
  }
  if (matched != static_cast<size_t>(state.iterations())) state.SkipWithError("an icon did not match its rule");
  state.counters["icons"] = static_cast<double>(page.icons.size());
}
BENCHMARK(BM_MatchRule)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ParseAndMatch(benchmark::State& state) {
  Annotated& page = ThePageWithIcons();
  size_t i = 0, matched = 0;
  for (auto _ : state) {
    CZUVSelector::Rule rule;
    std::wstring declarations;
    matched += CZUVSelector::ParseRuleFromCSS(page.texts[i], rule, declarations) &&
               CZUVSelector::MatchRule(rule, page.icons[i].get());
    i = (i + 1) % page.icons.size();
  }
  if (matched != static_cast<size_t>(state.iterations())) state.SkipWithError("an icon did not match its rule");
}
BENCHMARK(BM_ParseAndMatch)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Trace decisions read the settings: give them an empty profile of their own.
  zuvbench::BenchProfile profile;
  if (!profile.made()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
