// Fuzz target for the content view's picture reader: any bytes as a picture a page names.
// Invariants: nothing crashes or leaks; a picture decodes only within the size limits, and
// it draws anywhere, scaled or cut, on a bitmap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/gdi32/DeviceContext.h"
#include "platform/ie/ViewPicture.h"

namespace {

using zuvfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zuv::ie::detail::ViewPicture;
  auto picture = ViewPicture::Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!picture) return 0;
  Check(picture->width() > 0 && picture->width() <= zuv::ie::detail::kPictureSideLimit, "width out of bounds");
  Check(picture->height() > 0 && picture->height() <= zuv::ie::detail::kPictureSideLimit, "height out of bounds");
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 24, 24);
  HGDIOBJ old = SelectObject(dc, bitmap);
  zuv::gdi::DeviceContext* context = zuv::gdi::FindDC(dc);
  Check(context != nullptr, "no context");
  picture->Draw(context->cairo(), 2, 3, 16, 16, false);
  picture->Draw(context->cairo(), -5, 20, 16, 16, true);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}
