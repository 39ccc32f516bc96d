// The add-on's share of a navigation, measured as the browser measures it: the time spent
// inside its event handlers from BeforeNavigate2 to the top DocumentComplete, for a page whose
// ratings are cached. The band is whole, as in the browser: sited in the toolbar's band site
// with its button shown, its members built (service client, my-site synchroniser, image
// loader, search annotator, settings binding, warning overlay, rating window), the service's
// search rules stored by its update check. Two pages:
//   site      an ordinary well-rated site (goal: median under 1 ms)
//   results   the demo engine's result page with 100 results, each with a direct link and a
//             link through the engine's redirect: 200 rating icons inserted on every visit
//             (goal: median under 15 ms)
// Beside each, the baseline: the same navigation in the stand-in browser with no add-on loaded
// (fetching the page from a loopback server, parsing it, firing the events). Everything runs
// in this process against the reference service's demo site pages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "bench/BenchMedians.h"
#include "bench/BenchProfile.h"
#include "bench/BenchOwner.h"
#include "browser/ZUVBar.h"
#include "host/BrowserSite.h"
#include "host/PageText.h"
#include "host/WebBrowser.h"
#include "platform/ie/ViewWindow.h"
#include "platform/user32/MessageQueue.h"
#include "prefs/ZUVPrefs.h"
#include "server/ReputationServer.h"
#include "service/ZUVAPI.h"
#include "tests/support/UseServer.h"

namespace {

struct Page {
  const char* name;
  const wchar_t* url;
  int results;  // result links on the page, each of which must carry its icon; 0: not a result page
  double goalMicroseconds;
};
// The demo engine lists the sites found for the query (92 of its generated hosts here) and
// then one site of every reputation level (8): 100 results.
const Page kPages[] = {
    {"site", L"http://www.example.com/index.html", 0, 1000},
    {"results", L"http://localhost/search?q=site0&num=92", 100, 15000},
};

size_t Count(const std::string& text, const char* pattern) {
  std::regex re(pattern);
  return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// A profile of its own, the service on loopback, and one browser window on this thread, laid
// out as the stand-in browser lays out its windows.
struct World {
  explicit World(const Page& page) : page(page) {
    if (!profile.made()) std::abort();
    zuvserver::ServerOptions options;
    options.dataDir = profile.path() + "/server";
    server = std::make_unique<zuvserver::ReputationServer>(options);
    std::string error;
    if (!server->Start(error)) std::abort();
    zuvtest::UseServer(*server);
    owner = std::make_unique<zuvbench::BenchOwner>(server->httpPort());
    if (!zuv::ie::CreateBrowserWindows(RECT{0, 0, 1024, 768}, windows)) std::abort();
    browser = ComPtr<zuv::host::WebBrowser>(new zuv::host::WebBrowser(*owner, windows.frame));
    site = ComPtr<zuv::host::BrowserSite>(new zuv::host::BrowserSite(browser.get(), windows.band));
  }
  ~World() {
    if (bar) {
      bar->CloseDW(0);
      bar->SetSite(nullptr);
    }
    bar.Reset();
    site.Reset();
    browser->Close();
    zuv::ie::DestroyBrowserWindow(windows.frame);
    server->Stop();
  }

  void Navigate() {
    browser->Navigate(page.url, VARIANT(0), VARIANT(), VARIANT(), VARIANT());
    zuv::user32::RunMessageLoopUntil([&] { return !browser->IsBusy(); }, 10000);
  }
  bool Idle() const { return bar->api()->IsReady() && bar->api()->OutstandingRequests() == 0; }
  // Loads the band, lets it register, check for updates (which stores the search rules) and
  // cache every rating the page asks for; fails the benchmark unless the page then shows
  // what it should.
  bool LoadBand(benchmark::State& state) {
    bar = ComPtr<CZUVBar>(new CZUVBar());
    if (FAILED(bar->SetSite(static_cast<IServiceProvider*>(site.get())))) std::abort();
    bar->ShowDW(true);
    for (int visit = 0; visit < 2; ++visit) {  // the second visit finds every rating cached
      zuv::user32::RunMessageLoopUntil([&] { return Idle(); }, 10000);
      Navigate();
      zuv::user32::RunMessageLoopUntil([&] { return Idle(); }, 10000);
    }
    if (!IsWindow(bar->button())) return Skip(state, "the band shows no button");
    if (page.results == 0) return (bar->status() & BarRepExcellent) || Skip(state, "the site is not rated excellent");
    std::string html;
    if (!zuv::host::SerializePage(browser.get(), -1, html)) return Skip(state, "no document");
    size_t links = Count(html, "<a class=\"(direct|redirect)\""), icons = Count(html, "<div zuvtarget=");
    if (links != 2u * static_cast<size_t>(page.results) || icons != links) {
      return Skip(state, ("the page has " + std::to_string(links) + " result links and " + std::to_string(icons) +
                          " icons")
                             .c_str());
    }
    return true;
  }
  static bool Skip(benchmark::State& state, const char* why) {
    state.SkipWithError(why);
    return false;
  }

  const Page& page;
  zuvbench::BenchProfile profile;  // first made, last gone
  std::unique_ptr<zuvserver::ReputationServer> server;
  std::unique_ptr<zuvbench::BenchOwner> owner;
  zuv::ie::BrowserWindows windows;
  ComPtr<zuv::host::WebBrowser> browser;
  ComPtr<zuv::host::BrowserSite> site;
  ComPtr<CZUVBar> bar;
};

void NavigationWithoutAddOn(benchmark::State& state, const Page& page) {
  EnsureMessageQueue();
  World world(page);
  world.Navigate();
  for (auto _ : state) world.Navigate();
}

void AddOnTimePerNavigation(benchmark::State& state, const Page& page) {
  EnsureMessageQueue();
  World world(page);
  if (!world.LoadBand(state)) return;
  uint64_t cpuBefore = world.browser->AddOnCpuNanoseconds();
  for (auto _ : state) {
    uint64_t before = world.browser->AddOnNanoseconds();
    world.Navigate();
    state.SetIterationTime(static_cast<double>(world.browser->AddOnNanoseconds() - before) / 1e9);
  }
  // The handlers' thread CPU time per navigation: the same share without the time the thread
  // waited or stood preempted, so it can be compared across runs on a loaded machine.
  double cpuMicroseconds = static_cast<double>(world.browser->AddOnCpuNanoseconds() - cpuBefore) / 1e3;
  state.counters["cpu_us"] = benchmark::Counter(cpuMicroseconds / static_cast<double>(state.iterations()));
}

std::string Name(const char* what, const Page& page) { return std::string(what) + "/" + page.name; }

void Register() {
  for (const Page& page : kPages) {
    benchmark::RegisterBenchmark(Name("BM_NavigationWithoutAddOn", page).c_str(), NavigationWithoutAddOn, page)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(Name("BM_AddOnTimePerNavigation", page).c_str(), AddOnTimePerNavigation, page)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  // Fixed counts of navigations to the site, for figures that do not depend on the machine's
  // load: the difference of two runs under callgrind (--toggle-collect='CZUVBar::Invoke*'),
  // divided by 200, is the add-on's instructions per cached navigation without the band's
  // first load.
  for (int count : {100, 300}) {
    benchmark::RegisterBenchmark(("BM_AddOnFixed" + std::to_string(count)).c_str(), AddOnTimePerNavigation,
                                 kPages[0])
        ->Iterations(count)
        ->UseManualTime();
  }
}

void PrintFigures(const zuvbench::MedianReporter& reporter) {
  for (const Page& page : kPages) {
    auto addOn = reporter.Median(Name("BM_AddOnTimePerNavigation", page));
    auto bare = reporter.Median(Name("BM_NavigationWithoutAddOn", page));
    if (addOn.real <= 0 || bare.real <= 0) continue;
    std::printf("\n%s: median add-on time per cached navigation %.1f us (goal < %.0f us)\n", page.name, addOn.real,
                page.goalMicroseconds);
    std::printf("  = %.2f x the navigation without the add-on (%.1f us wall)\n", addOn.real / bare.real, bare.real);
    std::printf("  handlers' thread CPU time: %.1f us per navigation\n", addOn.counters["cpu_us"]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  zuvbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintFigures(reporter);
  return 0;
}
