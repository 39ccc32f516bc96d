// A full paint of the rating window beside bare cairo work on a surface of the window's full
// size, in the same run:
//   OnPaint with every row, three user lines and a message (content rebuilt from the
//   toolbar, the cache and the settings; blocks, lines, texts; the copy to the window)
//   vs  a cairo fill of a 328 x 624 surface and its copy onto another.
// Goal: the paint's median under 5 ms; the ratio says what the drawing costs beyond the
// bare pixels. Wall and CPU time are both printed: on a loaded machine the wall time mostly
// measures the wait for a core.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchMedians.h"
#include "bench/BenchProfile.h"
#include "bench/CairoBaseline.h"
#include "cache/ZUVCache.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Window.h"
#include "ui/ZUVWindow.h"

namespace {

class BenchBar : public IZUVWindowBar {
 public:
  std::wstring GetCurrentHost() override { return L"www.bench-site.example"; }
  uint32_t GetStatus() override { return 0; }
  std::wstring GetDescription() override { return L""; }
  ZUVServerMessage GetServerMessage() override {
    return {L"Scheduled maintenance tonight from 22:00 to 23:00 UTC; ratings stay available.", L"important",
            L"m", L"http://www.zuv.example/news"};
  }
  bool GetUserInfo(size_t& position, ZUVUserInfo& info) override {
    if (position >= 3) return false;
    info = ZUVUserInfo{L"", L"Activity", static_cast<int32_t>(3 * position + 2), L"Active rater",
                       L"http://www.zuv.example/user", L"Line " + std::to_wstring(position + 1), L"A notice"};
    ++position;
    return true;
  }
  bool GetBrowserRect(RECT& rect) override {
    rect = RECT{0, 0, 1280, 1024};
    return true;
  }
  bool Navigate(const std::wstring&, int32_t) override { return true; }
  bool UpdateTestimonies(const std::wstring&) override { return true; }
  bool UpdateBar(uint32_t) override { return true; }
  bool SetEnabled(bool) override { return true; }
};

constexpr wchar_t kButtonClass[] = L"RatingBenchButtonClass";

bool StoreRatings(const std::wstring& host) {
  CZUVCache* cache = CZUVCache::GetInstance();
  if (!cache || !cache->Create(host)) return false;
  const int32_t reputation[6] = {92, 64, 45, 0, 12, 0}, confidence[6] = {50, 30, 12, 0, 8, 0};
  const int32_t testimony[6] = {-1, 70, 10, -1, 55, -1}, none[6] = {};
  return cache->SetData(host, reputation, confidence, testimony, none, none, CZUVCache::StatusQuery);
}

void BM_RatingWindowFullPaint(benchmark::State& state) {
  WNDCLASSEXW cls;
  cls.lpfnWndProc = &DefWindowProc;
  cls.lpszClassName = kButtonClass;
  RegisterClassEx(&cls);
  HWND button = CreateWindowEx(0, kButtonClass, L"", WS_POPUP | WS_VISIBLE, 100, 40, 32, 24, nullptr, nullptr,
                               nullptr, nullptr);
  BenchBar bar;
  CZUVWindow window(&bar);
  if (!button || !StoreRatings(bar.GetCurrentHost()) || !window.Create(button)) {
    state.SkipWithError("the window cannot be made");
    return;
  }
  window.Toggle();
  zuv::user32::DrainMessages();  // the first paint decodes the pictures
  for (auto _ : state) {
    InvalidateRect(window.window(), nullptr, false);
    window.OnPaint();
  }
  RECT rect;
  GetWindowRect(window.window(), &rect);
  state.counters["height"] = rect.bottom - rect.top;
  window.Destroy();
  DestroyWindow(button);
}
BENCHMARK(BM_RatingWindowFullPaint)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The baseline: fill a surface of the window's full size and copy it onto another.
void BM_CairoFillAndCopy328x624(benchmark::State& state) { zuvbench::CairoFillAndCopy(state, 328, 624); }
BENCHMARK(BM_CairoFillAndCopy328x624)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // A profile of its own: the benchmark never meets the user's cache or settings.
  zuvbench::BenchProfile profile;
  if (!profile.made()) return 1;
  benchmark::Initialize(&argc, argv);
  zuvbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto paint = reporter.Median("BM_RatingWindowFullPaint");
  const auto bare = reporter.Median("BM_CairoFillAndCopy328x624");
  if (paint.real > 0 && bare.real > 0) {
    std::printf("\nmedian full paint of the rating window: %.2f ms wall, %.2f ms CPU (goal < 5 ms)\n",
                paint.real / 1000, paint.cpu / 1000);
    std::printf("  = %.1f x (wall) and %.1f x (CPU) a bare cairo fill and copy of 328 x 624 (%.1f us, %.1f us)\n",
                paint.real / bare.real, paint.cpu / bare.cpu, bare.real, bare.cpu);
  }
  return 0;
}
