// Fuzz target for CZUVImage's PNG reader: any bytes as a "FILES" picture. A picture whose
// header passes is decoded at its own size (small ones only) and blended onto a bitmap.
// Invariants: nothing crashes or leaks; a picture whose header does not read never decodes;
// a picture decodes only at its own size; a blend writes back all its rows or none.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzCheck.h"
#include "platform/gdi32/Gdi.h"
#include "platform/resources/Resources.h"
#include "ui/ZUVImage.h"

namespace {

constexpr int32_t kMaxSide = 256;

using zuvfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuv::platform::FileResource file{L"FUZZ", data, size};
  zuv::platform::ResourceTable table{nullptr, 0, &file, 1};
  CZUVImage image(table);
  int32_t width = 0, height = 0;
  if (!image.GetPNGFromResourceSize(L"FUZZ", width, height)) {
    Check(!image.LoadPNGFromResource(1, 1, L"FUZZ"), "decoded without a readable header");
    return 0;
  }
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  Check(!image.LoadPNGFromResource(width + 1, height, L"FUZZ"), "decoded at a size not its own");
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width + 3, height + 2);
  HGDIOBJ old = SelectObject(dc, bitmap);
  int32_t lines =
      image.DrawPNGFromResource(dc, bitmap, 2, 1, width, height, width + 3, height + 2, L"FUZZ");
  Check(lines == 0 || lines == height, "a partial blend");
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}
