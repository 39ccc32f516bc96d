// CZUVImage beside bare cairo work on surfaces of the same size, in the same run:
//   decoding a 24 x 24 picture (the button's icon)          vs  a cairo fill + copy of 24 x 24
//   the blend of a 24 x 24 picture onto its bitmap           vs  the same fill + copy
//   the blend of a 328 x 99 strip (the rating window's)      vs  a cairo fill + copy of 328 x 99
// and, on its own, decoding every PNG picture of the module once (a fresh loader each time).
// The figures to read are the ratios of each pair.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <vector>

#include "bench/CairoBaseline.h"
#include "platform/gdi32/Gdi.h"
#include "tests/ui/PngFixtures.h"
#include "ui/ZUVImage.h"

namespace {

zuvtest::PngSpec Picture(int width, int height) {
  zuvtest::PngSpec s;
  s.width = width;
  s.height = height;
  s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) {
      row.insert(row.end(), {static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 7),
                             static_cast<uint8_t>(x ^ y), static_cast<uint8_t>((x + y) * 11)});
    }
    s.rows.push_back(row);
  }
  return s;
}

const zuvtest::FakeResources& Pictures() {
  static const zuvtest::FakeResources* resources = [] {
    auto* made = new zuvtest::FakeResources();
    made->Add(L"ICON", zuvtest::EncodePng(Picture(24, 24)));
    made->Add(L"STRIP", zuvtest::EncodePng(Picture(328, 99)));
    return made;
  }();
  return *resources;
}

void BM_DecodeAllPictures(benchmark::State& state) {
  const zuv::platform::ResourceTable& table = ZUVModuleResources();
  std::vector<std::wstring> names;
  for (size_t i = 0; i < table.fileCount; ++i) {
    const auto& file = table.files[i];
    if (file.size > 8 && std::memcmp(file.data, "\x89PNG", 4) == 0) names.emplace_back(file.name);
  }
  size_t decoded = 0;
  for (auto _ : state) {
    CZUVImage image;
    decoded = 0;
    for (const auto& name : names) {
      int32_t width = 0, height = 0;
      if (image.GetPNGFromResourceSize(name, width, height) && image.LoadPNGFromResource(width, height, name)) ++decoded;
    }
  }
  if (decoded != names.size()) state.SkipWithError("a picture did not decode");
  state.counters["pictures"] = static_cast<double>(decoded);
}
BENCHMARK(BM_DecodeAllPictures)->Unit(benchmark::kMillisecond);

void BM_DecodeIcon(benchmark::State& state) {
  CZUVImage image(Pictures().table());
  for (auto _ : state) {
    CZUVImage::PixelBuffer buffer = image.LoadPNGFromResource(24, 24, L"ICON");
    benchmark::DoNotOptimize(buffer.get());
  }
}
BENCHMARK(BM_DecodeIcon);

void BM_Blend(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const wchar_t* name = width == 24 ? L"ICON" : L"STRIP";
  CZUVImage image(Pictures().table());
  CZUVImage::PixelBuffer pixels = image.LoadPNGFromResource(width, height, name);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        image.AlphaBlendBGRA(dc, bitmap, 0, 0, width, height, pixels.get(), width, height));
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}
BENCHMARK(BM_Blend)->Args({24, 24})->Args({328, 99});

// The baseline: fill a surface and copy it onto another of the same size with cairo alone.
void BM_CairoFillAndCopy(benchmark::State& state) {
  zuvbench::CairoFillAndCopy(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_CairoFillAndCopy)->Args({24, 24})->Args({328, 99});

}  // namespace

BENCHMARK_MAIN();
