// The toolbar button's repaint beside bare cairo work on a surface of the same size, in the
// same run:
//   the button's OnPaint (memory bitmap, button face, the status icon blended, copied to the
//   window)                                     vs  a cairo fill + copy of the button's size
// The figure to read is the ratio; the goal is a median under 200 us.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchMedians.h"
#include "bench/BenchProfile.h"
#include "bench/BenchOwner.h"
#include "bench/CairoBaseline.h"
#include "browser/ZUVBar.h"
#include "host/BrowserSite.h"
#include "host/WebBrowser.h"
#include "platform/ie/ViewWindow.h"
#include "platform/user32/Compositor.h"
#include "platform/user32/Window.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"

namespace {

// The band's size in the toolbar.
constexpr int kWidth = 30, kHeight = 24;
constexpr wchar_t kStripClass[] = L"ZUVBenchToolbarStrip";

// A profile of its own and a band whose button sits in a toolbar strip on this thread. The
// service is out of reach (a closed loopback port): the button shows the activation icon,
// which costs what any other icon costs.
struct World {
  World() {
    if (!profile.made()) std::abort();
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      prefs.SetStr(L"api_host", L"127.0.0.1");
      prefs.SetInt(L"api_http_port", 9);
      prefs.SetInt(L"api_https_port", 9);
    }
    WNDCLASSW cls;
    cls.lpfnWndProc = DefWindowProc;
    cls.lpszClassName = kStripClass;
    RegisterClass(&cls);
    strip = CreateWindowEx(0, kStripClass, nullptr, WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(strip, SW_SHOWNOACTIVATE);
    browser = ComPtr<zuv::host::WebBrowser>(
        new zuv::host::WebBrowser(owner, zuv::ie::CreateBrowserWindow(zuv::ie::kFrameWindowClass, nullptr)));
    site = ComPtr<zuv::host::BrowserSite>(new zuv::host::BrowserSite(browser.get(), strip));
    bar = ComPtr<CZUVBar>(new CZUVBar());
    if (FAILED(bar->SetSite(static_cast<IServiceProvider*>(site.get())))) std::abort();
    bar->ShowDW(true);
    zuv::user32::RunMessageLoopUntil([&] { return bar->api()->OutstandingRequests() == 0; }, 10000);
    if (!IsWindow(bar->button())) std::abort();
  }
  ~World() {
    bar->CloseDW(0);
    bar->SetSite(nullptr);
    bar.Reset();
    site.Reset();
    browser->Close();
    DestroyWindow(strip);
  }

  zuvbench::BenchProfile profile;  // first made, last gone
  zuvbench::BenchOwner owner;
  HWND strip = nullptr;
  ComPtr<zuv::host::WebBrowser> browser;
  ComPtr<zuv::host::BrowserSite> site;
  ComPtr<CZUVBar> bar;
};

void BM_ButtonPaint(benchmark::State& state) {
  EnsureMessageQueue();
  World world;
  HWND button = world.bar->button();
  world.bar->OnPaint();  // the icon is decoded once, on the first paint
  // Measure nothing unless the icon is really drawn: its centre is not the button face.
  std::shared_ptr<zuv::gdi::Surface> shown = zuv::user32::ComposeWindow(button);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  uint32_t faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  if (!shown || shown->PixelRgb(15, 12) == faceRgb) {
    state.SkipWithError("the button shows no icon");
    return;
  }
  for (auto _ : state) {
    InvalidateRect(button, nullptr, false);
    world.bar->OnPaint();
  }
}
BENCHMARK(BM_ButtonPaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The baseline: fill a surface of the button's size and copy it onto another, cairo alone.
void BM_CairoFillAndCopy(benchmark::State& state) { zuvbench::CairoFillAndCopy(state, kWidth, kHeight); }
BENCHMARK(BM_CairoFillAndCopy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zuvbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto paint = reporter.Median("BM_ButtonPaint");
  auto bare = reporter.Median("BM_CairoFillAndCopy");
  if (paint.real > 0 && bare.real > 0) {
    std::printf("\nmedian button repaint: %.1f us (goal < 200 us)\n", paint.real);
    std::printf("  = %.1f x a bare cairo fill and copy of %d x %d (%.2f us)\n", paint.real / bare.real, kWidth,
                kHeight, bare.real);
  }
  return 0;
}
