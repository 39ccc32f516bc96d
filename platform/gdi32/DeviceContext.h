// Device contexts: what a context has selected and the surface it draws on. Memory contexts
// draw on their selected bitmap; the window system makes contexts on a window's surface with
// CreateSurfaceDC and releases them with DeleteDC.
#pragma once

#include <memory>

#include "platform/gdi32/Gdi.h"
#include "platform/gdi32/GdiObjects.h"
#include "platform/gdi32/Surface.h"

struct _cairo;

namespace zuv::gdi {

class DeviceContext {
 public:
  // `memory`: a memory context, which takes bitmaps through SelectObject.
  DeviceContext(std::shared_ptr<Surface> surface, bool memory);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  bool memory() const { return memory_; }
  Surface& surface() { return *surface_; }
  const std::shared_ptr<Surface>& sharedSurface() const { return surface_; }

  // A cairo context on the surface, made on first use and remade when the surface changes.
  _cairo* cairo();

  // Swaps in the object of its kind; answers the handle of the one it replaces.
  HGDIOBJ Select(HGDIOBJ handle, const std::shared_ptr<GdiObject>& object);

  const BrushObject& brush() const { return *brush_; }
  const PenObject& pen() const { return *pen_; }
  const FontObject& font() const { return *font_; }

  POINT position{};
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;

 private:
  std::shared_ptr<Surface> surface_;
  bool memory_;
  _cairo* cr_ = nullptr;
  HGDIOBJ bitmapHandle_, brushHandle_, penHandle_, fontHandle_;
  std::shared_ptr<BitmapObject> bitmap_;
  std::shared_ptr<BrushObject> brush_;
  std::shared_ptr<PenObject> pen_;
  std::shared_ptr<FontObject> font_;
};

// A context on `surface` (a window's); null when there is none.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface);
// The context behind a handle, or null.
DeviceContext* FindDC(HDC dc);
// The surface of a bitmap handle, or null.
std::shared_ptr<Surface> BitmapSurface(HBITMAP bitmap);

}  // namespace zuv::gdi
