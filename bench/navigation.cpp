// The add-on's share of a navigation, measured as the browser measures it: the time spent
// inside its event handlers from BeforeNavigate2 to the top DocumentComplete, for a site whose
// rating is cached. Beside it, the baseline: the same navigation in the stand-in browser with
// no add-on loaded (fetching the page from a loopback server, parsing it, firing the events).
// Both run in this process against the reference service's demo site pages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchMedians.h"
#include "browser/ZUVBar.h"
#include "host/BrowserSite.h"
#include "host/WebBrowser.h"
#include "platform/ie/ViewWindow.h"
#include "platform/user32/MessageQueue.h"
#include "prefs/ZUVPrefs.h"
#include "server/ReputationServer.h"
#include "service/ZUVAPI.h"
#include "tests/support/UseServer.h"

namespace {

constexpr wchar_t kSite[] = L"http://www.example.com/index.html";

// The browser's program around one window, as the bench needs it.
class Owner final : public zuv::host::BrowserOwner {
 public:
  explicit Owner(int port) { options_.routes.push_back("*=127.0.0.1:" + std::to_string(port)); }
  const zuv::host::FetchOptions& fetchOptions() const override { return options_; }
  void OpenInNewWindow(const std::wstring&, bool) override {}
  void NavigationDone(bool) override {}
  void QuitRequested() override {}
  HRESULT ShowToolbar(REFCLSID, bool) override { return E_NOTIMPL; }

 private:
  zuv::host::FetchOptions options_;
};

// A profile of its own, the service on loopback, and one browser window on this thread.
struct World {
  World() {
    char dir[] = "/tmp/zuv-bench.XXXXXX";
    home = mkdtemp(dir);
    setenv("ZUV_HOME", home.c_str(), 1);
    zuvserver::ServerOptions options;
    options.dataDir = home + "/server";
    server = std::make_unique<zuvserver::ReputationServer>(options);
    std::string error;
    if (!server->Start(error)) std::abort();
    zuvtest::UseServer(*server);
    owner = std::make_unique<Owner>(server->httpPort());
    HWND frame = zuv::ie::CreateBrowserWindow(zuv::ie::kFrameWindowClass, nullptr);
    browser = ComPtr<zuv::host::WebBrowser>(new zuv::host::WebBrowser(*owner, frame));
    site = ComPtr<zuv::host::BrowserSite>(
        new zuv::host::BrowserSite(browser.get(), zuv::ie::CreateBrowserWindow(zuv::ie::kContentViewClass, frame)));
  }
  ~World() {
    if (bar) bar->SetSite(nullptr);
    bar.Reset();
    browser->Close();
    server->Stop();
    std::system(("rm -rf '" + home + "'").c_str());
  }

  void Navigate() {
    browser->Navigate(kSite, VARIANT(0), VARIANT(), VARIANT(), VARIANT());
    zuv::user32::RunMessageLoopUntil([&] { return !browser->IsBusy(); }, 10000);
  }
  // Loads the band and lets it register and cache the site's rating.
  void LoadBand() {
    bar = ComPtr<CZUVBar>(new CZUVBar());
    bar->SetSite(static_cast<IServiceProvider*>(site.get()));
    auto idle = [&] { return bar->api()->IsReady() && bar->api()->OutstandingRequests() == 0; };
    zuv::user32::RunMessageLoopUntil(idle, 10000);
    Navigate();
    zuv::user32::RunMessageLoopUntil(idle, 10000);
    if (!(bar->status() & BarRepExcellent)) std::abort();
  }

  std::string home;
  std::unique_ptr<zuvserver::ReputationServer> server;
  std::unique_ptr<Owner> owner;
  ComPtr<zuv::host::WebBrowser> browser;
  ComPtr<zuv::host::BrowserSite> site;
  ComPtr<CZUVBar> bar;
};

void BM_NavigationWithoutAddOn(benchmark::State& state) {
  EnsureMessageQueue();
  World world;
  world.Navigate();
  for (auto _ : state) world.Navigate();
}

void BM_AddOnTimePerNavigation(benchmark::State& state) {
  EnsureMessageQueue();
  World world;
  world.LoadBand();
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

}  // namespace

BENCHMARK(BM_NavigationWithoutAddOn)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Fixed counts of navigations, for figures that do not depend on the machine's load: the
// difference of two runs under callgrind (--toggle-collect='CZUVBar::Invoke*'), divided by
// 200, is the add-on's instructions per cached navigation without the band's first load.
BENCHMARK(BM_AddOnTimePerNavigation)->Name("BM_AddOnFixed100")->Iterations(100)->UseManualTime();
BENCHMARK(BM_AddOnTimePerNavigation)->Name("BM_AddOnFixed300")->Iterations(300)->UseManualTime();
BENCHMARK(BM_AddOnTimePerNavigation)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zuvbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto addOn = reporter.Median("BM_AddOnTimePerNavigation");
  auto bare = reporter.Median("BM_NavigationWithoutAddOn");
  if (addOn.real > 0 && bare.real > 0) {
    std::printf("\nmedian add-on time per navigation to a cached site: %.1f us (goal < 60 us)\n",
                addOn.real);
    std::printf("  = %.2f x the navigation without the add-on (%.1f us wall)\n",
                addOn.real / bare.real, bare.real);
    std::printf("  handlers' thread CPU time: %.1f us per navigation\n", addOn.counters["cpu_us"]);
  }
  return 0;
}
