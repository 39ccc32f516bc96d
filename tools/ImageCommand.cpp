// zuvctl image NAME OUT.png [--over RRGGBB] [--accessible]: draws a picture of the module the
// way the windows draw it (CZUVImage, onto a bitmap of the picture's size filled with the
// given colour, white by default) and writes the result as PNG. With --accessible the
// picture of the colour-blind family ("ACC_" + NAME) is drawn when there is one.
#include <string>

#include "platform/gdi32/DeviceContext.h"
#include "platform/gdi32/Gdi.h"
#include "platform/gdi32/Surface.h"
#include "platform/kernel/Text.h"
#include "resources/ZUVResource.h"
#include "tools/Commands.h"
#include "ui/ZUVImage.h"

namespace {

constexpr wchar_t kUsage[] = L"usage: image NAME OUT.png [--over RRGGBB] [--accessible]";

bool ParseColour(const std::wstring& text, COLORREF& colour) {
  if (text.size() != 6) return false;
  uint32_t value = 0;
  for (wchar_t c : text) {
    int digit = c >= L'0' && c <= L'9'   ? c - L'0'
                : c >= L'a' && c <= L'f' ? c - L'a' + 10
                : c >= L'A' && c <= L'F' ? c - L'A' + 10
                                         : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  colour = RGB((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
  return true;
}

// A memory context with a bitmap of its own selected, released on every way out.
class OffscreenBitmap {
 public:
  OffscreenBitmap(int width, int height)
      : dc_(CreateCompatibleDC(nullptr)), bitmap_(CreateCompatibleBitmap(dc_, width, height)) {
    if (bitmap_) previous_ = SelectObject(dc_, bitmap_);
  }
  ~OffscreenBitmap() {
    if (previous_) SelectObject(dc_, previous_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  OffscreenBitmap(const OffscreenBitmap&) = delete;
  OffscreenBitmap& operator=(const OffscreenBitmap&) = delete;
  bool valid() const { return previous_ != nullptr; }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_ = nullptr;
};

}  // namespace

int RunImage(const Args& args) { return RunImageWith(args, ZUVModuleResources()); }

int RunImageWith(const Args& args, const zuv::platform::ResourceTable& resources) {
  if (args.size() < 2) return Fail(kUsage);
  std::wstring name = args[0];
  std::string out = zuv::platform::WideToUtf8(args[1]);
  COLORREF over = RGB(255, 255, 255);
  bool accessible = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == L"--accessible") {
      accessible = true;
    } else if (args[i] == L"--over" && i + 1 < args.size() && ParseColour(args[i + 1], over)) {
      ++i;
    } else {
      return Fail(kUsage);
    }
  }

  CZUVImage image(resources);
  int32_t width = 0, height = 0;
  bool found = false;
  if (accessible && image.GetPNGFromResourceSize(L"ACC_" + name, width, height)) {
    name = L"ACC_" + name;
    found = true;
  }
  if (!found && !image.GetPNGFromResourceSize(name, width, height))
    return Fail(L"no picture " + name);
  OffscreenBitmap target(width, height);
  if (!target.valid()) return Fail(L"cannot make a bitmap of " + name + L"'s size");
  HBRUSH brush = CreateSolidBrush(over);
  RECT all{0, 0, width, height};
  FillRect(target.dc(), &all, brush);
  DeleteObject(brush);
  if (image.DrawPNGFromResource(target.dc(), target.bitmap(), 0, 0, width, height, width, height,
                                name) != height) {
    return Fail(L"cannot draw " + name);
  }
  std::string error;
  if (!zuv::gdi::WritePng(*zuv::gdi::BitmapSurface(target.bitmap()), out, error)) {
    return Fail(zuv::platform::Utf8ToWide(error));
  }
  Print(name + L" " + std::to_wstring(width) + L"x" + std::to_wstring(height) + L" -> " + args[1]);
  return 0;
}
