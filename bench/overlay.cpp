// The warning overlay's paint over a 1024 x 700 content view (black, the picture, the title
// line, two rating rows and three links, drawn off screen and copied to the window) beside a
// bare cairo fill and copy of the same size, in the same run. The figure to read is the
// ratio of the two medians.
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
#include "ui/ZUVWarning.h"

namespace {

constexpr int kWidth = 1024, kHeight = 700;
constexpr wchar_t kHost[] = L"overlay-bench.example";

class Band : public IZUVOverlayBand {
 public:
  HWND browser = nullptr;
  HWND GetBrowserWindow() override { return browser; }
  bool GetBrowserRect(RECT& rect) override { return GetWindowRect(browser, &rect); }
  std::wstring GetCurrentHost() override { return kHost; }
  bool IsAccessible() override { return false; }
  int GetWarningType(const CZUVCache::CacheNode& record, int application, int) override {
    return record.reputation[application] >= 0 && record.reputation[application] < 40 ? 1 : 0;
  }
  bool UpdateTestimonies(const std::wstring&) override { return true; }
  bool Navigate(const std::wstring&, int32_t) override { return false; }
};

void RegisterClassNamed(const wchar_t* name) {
  WNDCLASSW cls;
  if (GetClassInfo(nullptr, name, &cls)) return;
  cls = WNDCLASSW{};
  cls.lpfnWndProc = &DefWindowProc;
  cls.lpszClassName = name;
  RegisterClass(&cls);
}

void BM_WarningPaint(benchmark::State& state) {
  RegisterClassNamed(L"BenchFrame");
  RegisterClassNamed(CZUVWarning::kContentViewClass);
  HWND frame = CreateWindowEx(0, L"BenchFrame", L"", WS_OVERLAPPED, 0, 0, kWidth, kHeight + 80, nullptr, nullptr,
                              nullptr, nullptr);
  CreateWindowEx(0, CZUVWarning::kContentViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 80, kWidth, kHeight, frame,
                 nullptr, nullptr, nullptr);
  ShowWindow(frame, SW_SHOWNA);
  if (CZUVCache* cache = CZUVCache::GetInstance()) {
    int32_t reputation[6] = {10, 30, 80, -1, 80, -1}, confidence[6] = {50, 50, 50, 50, 50, 50},
            none[6] = {-1, -1, -1, -1, -1, -1}, zero[6] = {};
    cache->Create(kHost);
    cache->SetData(kHost, reputation, confidence, none, zero, zero, CZUVCache::StatusQuery);
  }
  Band band;
  band.browser = frame;
  {
    CZUVWarning warning(&band);
    warning.Show();
    zuv::user32::DrainMessages();
    for (auto _ : state) {
      InvalidateRect(warning.window(), nullptr, false);
      UpdateWindow(warning.window());
    }
  }
  DestroyWindow(frame);
  zuv::user32::DrainMessages();
}
BENCHMARK(BM_WarningPaint)->Repetitions(5);

// The baseline: fill a surface and copy it onto another of the same size with cairo alone.
void BM_CairoFillAndCopy(benchmark::State& state) { zuvbench::CairoFillAndCopy(state, kWidth, kHeight); }
BENCHMARK(BM_CairoFillAndCopy)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // A profile of its own: the benchmark never meets the user's cache or settings.
  zuvbench::BenchProfile profile;
  if (!profile.made()) return 1;
  benchmark::Initialize(&argc, argv);
  zuvbench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double paint = reporter.Median("BM_WarningPaint").real;
  double baseline = reporter.Median("BM_CairoFillAndCopy").real;
  if (baseline > 0) std::printf("overlay paint / cairo fill and copy (1024 x 700): %.1f\n", paint / baseline);
  benchmark::Shutdown();
  CZUVCache::Destroy();
  return 0;
}
