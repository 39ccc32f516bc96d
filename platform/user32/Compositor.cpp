// The compositor: window surfaces stacked into one picture of the screen or of a window.
#include "platform/user32/Compositor.h"

#include <algorithm>

#include "platform/user32/SystemMetrics.h"
#include "platform/user32/WindowTable.h"

namespace zd = zuv::user32::detail;
using zuv::gdi::Surface;

namespace {

// Pixels are 4 bytes in B, G, R, A order; each gets the color's channels and an opaque alpha.
void Fill(Surface& s, COLORREF color) {
  s.BeginAccess();
  for (int y = 0; y < s.height(); ++y) {
    uint8_t* row = s.Row(y);
    for (int x = 0; x < s.width(); ++x) {
      row[4 * x] = GetBValue(color);
      row[4 * x + 1] = GetGValue(color);
      row[4 * x + 2] = GetRValue(color);
      row[4 * x + 3] = 0xff;
    }
  }
  s.EndAccess();
}

// Copies `width` x `height` of `src` to (dx, dy) of `dst`, clipped to `dst`, blended with
// `alpha` (255: a plain copy).
void Blit(Surface& dst, int dx, int dy, Surface& src, int width, int height, int alpha) {
  // x0 and y0 skip source pixels that fall left of or above dst; x1 and y1 stop at the smallest of
  // the requested size, the source and the room after the offset. Example: dx = -10, width 50, src
  // 50 wide, dst 30 wide gives x0 = 10 and x1 = 40, so source columns 10..39 land on 0..29.
  const int x0 = std::max(0, -dx), y0 = std::max(0, -dy);
  const int x1 = std::min({width, src.width(), dst.width() - dx});
  const int y1 = std::min({height, src.height(), dst.height() - dy});
  if (x1 <= x0 || y1 <= y0) return;
  src.BeginAccess();
  dst.BeginAccess();
  for (int y = y0; y < y1; ++y) {
    const uint8_t* from = src.Row(y) + 4 * x0;
    uint8_t* to = dst.Row(y + dy) + 4 * (x0 + dx);
    // At full alpha whole rows are copied, alpha bytes included.
    if (alpha >= 255) {
      std::copy_n(from, 4 * (x1 - x0), to);
      continue;
    }
    for (int i = 0; i < 4 * (x1 - x0); ++i) {
      // When blending, the destination's alpha byte is left as it is.
      if (i % 4 == 3) continue;
      // Adding 127 rounds to nearest: from 200, to 100, alpha 128 gives (25600 + 12700 + 127) /
      // 255 = 150.
      to[i] = static_cast<uint8_t>((from[i] * alpha + to[i] * (255 - alpha) + 127) / 255);
    }
  }
  dst.EndAccess();
  src.EndAccess();
}

// The window with its visible children drawn on it, each clipped to its parent. Under the
// lock.
std::shared_ptr<Surface> ComposeTree(const zd::Window& w) {
  // A zero or negative size becomes 1 so Create gets a usable size.
  std::shared_ptr<Surface> image = Surface::Create(std::max(1, w.width()), std::max(1, w.height()));
  if (!image) return nullptr;
  // Black shows wherever the window has no surface and no child covers it.
  Fill(*image, RGB(0, 0, 0));
  if (w.surface) Blit(*image, 0, 0, *w.surface, w.width(), w.height(), 255);
  // Children are drawn from last to first, so earlier children in the list end up on top.
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
    const zd::Window* child = zd::FindQuiet(*it);
    if (!(child->style & WS_VISIBLE) || child->width() <= 0 || child->height() <= 0) continue;
    if (std::shared_ptr<Surface> part = ComposeTree(*child)) {
      // The child's rect is relative to its parent's image; Blit clips the child to it.
      Blit(*image, child->rect.left, child->rect.top, *part, child->width(), child->height(), 255);
    }
  }
  return image;
}

std::wstring ClassOf(HWND window) {
  const zd::Window* w = window ? zd::FindQuiet(window) : nullptr;
  // A null or unknown handle gives an empty class name.
  return w ? w->cls->name : L"";
}

void ListTree(HWND window, std::vector<zuv::user32::WindowInfo>& out) {
  const zd::Window* w = zd::FindQuiet(window);
  zuv::user32::WindowInfo info;
  info.window = window;
  info.className = w->cls->name;
  POINT origin = zd::ScreenOrigin(*w);
  info.rect = RECT{origin.x, origin.y, origin.x + w->width(), origin.y + w->height()};
  info.visible = zd::VisibleChain(*w);
  info.enabled = !(w->style & WS_DISABLED);
  // Windows that are not layered report 255.
  info.alpha = (w->exStyle & WS_EX_LAYERED) ? w->alpha : 255;
  info.parentClass = ClassOf(w->parent);
  info.ownerClass = ClassOf(w->owner);
  out.push_back(std::move(info));
  // Depth first: each window comes before its children, and children keep their list order.
  for (HWND child : w->children) ListTree(child, out);
}

}  // namespace

std::shared_ptr<Surface> zuv::user32::ComposeScreen() {
  std::shared_ptr<Surface> screen =
      Surface::Create(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  if (!screen) return nullptr;
  Fill(*screen, GetSysColor(COLOR_BACKGROUND));
  // The window-table lock is held for the whole composition, so windows cannot change or vanish
  // while their surfaces are read.
  zd::Guard guard(zd::Lock());
  const std::vector<HWND>& list = zd::TopLevels();
  // Top-level windows are drawn from last to first, so the first in the list ends up on top.
  // Layered windows blend with their alpha over what lies beneath.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const zd::Window* w = zd::FindQuiet(*it);
    if (!(w->style & WS_VISIBLE) || w->width() <= 0 || w->height() <= 0) continue;
    std::shared_ptr<Surface> image = ComposeTree(*w);
    if (!image) continue;
    const int alpha = (w->exStyle & WS_EX_LAYERED) ? w->alpha : 255;
    Blit(*screen, w->rect.left, w->rect.top, *image, w->width(), w->height(), alpha);
  }
  return screen;
}

std::shared_ptr<Surface> zuv::user32::ComposeWindow(HWND window) {
  zd::Guard guard(zd::Lock());
  const zd::Window* w = zd::FindQuiet(window);
  // An unknown handle gives null, which WriteWindowPng reports as "not a window".
  return w ? ComposeTree(*w) : nullptr;
}

bool zuv::user32::WriteScreenPng(const std::string& path, std::string& error) {
  std::shared_ptr<Surface> screen = ComposeScreen();
  if (!screen) {
    // Create failing is the only way ComposeScreen answers null.
    error = "no memory for the screen";
    return false;
  }
  return gdi::WritePng(*screen, path, error);
}

bool zuv::user32::WriteWindowPng(HWND window, const std::string& path, std::string& error) {
  std::shared_ptr<Surface> image = ComposeWindow(window);
  if (!image) {
    error = "not a window";
    return false;
  }
  return gdi::WritePng(*image, path, error);
}

std::vector<zuv::user32::WindowInfo> zuv::user32::ListWindows() {
  std::vector<WindowInfo> out;
  zd::Guard guard(zd::Lock());
  for (HWND h : zd::TopLevels()) ListTree(h, out);
  return out;
}
