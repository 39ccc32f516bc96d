// Device contexts: their table, their defaults, selection, and their cairo context.
#include "platform/gdi32/DeviceContext.h"

#include <cairo.h>

#include <mutex>
#include <unordered_map>

namespace zuv::gdi {

namespace {

// The stock handles every new context is seeded with, made once and shared by all contexts rather
// than made per context.
struct Defaults {
  HGDIOBJ bitmap, brush, pen, font;
};

// The objects a new context starts with: a 1 x 1 bitmap, a white brush, a black one-pixel
// pen and an 11-pixel Tahoma.
const Defaults& StockDefaults() {
  // Built on the first call; a function-local static is initialized once even when several threads
  // reach it together. The objects are registered as stock, so DeleteObject on these handles
  // leaves them in place.
  static const Defaults defaults = [] {
    LOGFONTW font;
    font.lfHeight = -11;
    const wchar_t face[] = L"Tahoma";
    // The loop runs over all seven elements of the array, so the terminating zero is copied too;
    // the rest of lfFaceName is already zero from LOGFONTW's initializer.
    for (size_t i = 0; i < sizeof face / sizeof face[0]; ++i) font.lfFaceName[i] = face[i];
    return Defaults{
        RegisterStockObject(std::make_shared<BitmapObject>(Surface::Create(1, 1))),
        RegisterStockObject(std::make_shared<BrushObject>(RGB(255, 255, 255))),
        RegisterStockObject(std::make_shared<PenObject>(PS_SOLID, 1, RGB(0, 0, 0))),
        RegisterStockObject(std::make_shared<FontObject>(font))};
  }();
  return defaults;
}

std::mutex& DcMutex() {
  static std::mutex mutex;
  return mutex;
}
// Guarded by DcMutex.
std::unordered_map<const void*, std::unique_ptr<DeviceContext>>& DcTable() {
  // Allocated once and never freed, so the table is still there for calls made while statics are
  // being destroyed.
  static auto* table = new std::unordered_map<const void*, std::unique_ptr<DeviceContext>>();
  return *table;
}

// The handle is the context's own address; the table owns the context until DeleteDC takes it out
// again.
HDC AddDC(std::unique_ptr<DeviceContext> dc) {
  HDC handle = reinterpret_cast<HDC>(dc.get());
  std::lock_guard lock(DcMutex());
  DcTable()[handle] = std::move(dc);
  return handle;
}

}  // namespace

// A memory context is made with a null surface and at once takes the stock bitmap's 1 x 1 surface;
// any other context keeps the surface it is given.
DeviceContext::DeviceContext(std::shared_ptr<Surface> surface, bool memory)
    : surface_(std::move(surface)), memory_(memory) {
  const Defaults& d = StockDefaults();
  bitmapHandle_ = d.bitmap;
  brushHandle_ = d.brush;
  penHandle_ = d.pen;
  fontHandle_ = d.font;
  bitmap_ = FindObjectOf<BitmapObject>(d.bitmap, ObjectKind::Bitmap);
  brush_ = FindObjectOf<BrushObject>(d.brush, ObjectKind::Brush);
  pen_ = FindObjectOf<PenObject>(d.pen, ObjectKind::Pen);
  font_ = FindObjectOf<FontObject>(d.font, ObjectKind::Font);
  if (memory_) surface_ = bitmap_->surface;
}

DeviceContext::~DeviceContext() {
  if (cr_) cairo_destroy(cr_);
}

cairo_t* DeviceContext::cairo() {
  // cr_ stays null until the first drawing call, so a context that never draws never makes a cairo
  // context.
  if (!cr_) cr_ = cairo_create(surface_->cairo());
  return cr_;
}

HGDIOBJ DeviceContext::Select(HGDIOBJ handle, const std::shared_ptr<GdiObject>& object) {
  HGDIOBJ previous = nullptr;
  switch (object->kind()) {
    case ObjectKind::Bitmap: {
      // Contexts that are not memory contexts refuse bitmaps: null tells the caller the selection
      // failed, and nothing changes.
      if (!memory_) return nullptr;
      previous = bitmapHandle_;
      bitmapHandle_ = handle;
      bitmap_ = std::static_pointer_cast<BitmapObject>(object);
      surface_ = bitmap_->surface;
      // The old cairo context is bound to the previous surface; dropping it makes the next cairo()
      // call build one on the new bitmap's surface.
      if (cr_) {
        cairo_destroy(cr_);
        cr_ = nullptr;
      }
      break;
    }
    case ObjectKind::Brush:
      previous = brushHandle_;
      brushHandle_ = handle;
      // The context keeps its own shared pointer, so a brush deleted with DeleteObject while
      // selected still draws until it is replaced; pens and fonts work the same way.
      brush_ = std::static_pointer_cast<BrushObject>(object);
      break;
    case ObjectKind::Pen:
      previous = penHandle_;
      penHandle_ = handle;
      pen_ = std::static_pointer_cast<PenObject>(object);
      break;
    case ObjectKind::Font:
      previous = fontHandle_;
      fontHandle_ = handle;
      font_ = std::static_pointer_cast<FontObject>(object);
      break;
  }
  return previous;
}

HDC CreateSurfaceDC(std::shared_ptr<Surface> surface) {
  if (!surface) return nullptr;
  return AddDC(std::make_unique<DeviceContext>(std::move(surface), false));
}

DeviceContext* FindDC(HDC dc) {
  if (!dc) return nullptr;
  std::lock_guard lock(DcMutex());
  auto it = DcTable().find(dc);
  return it == DcTable().end() ? nullptr : it->second.get();
}

std::shared_ptr<Surface> BitmapSurface(HBITMAP bitmap) {
  auto object = FindObjectOf<BitmapObject>(bitmap, ObjectKind::Bitmap);
  return object ? object->surface : nullptr;
}

}  // namespace zuv::gdi

using namespace zuv::gdi;

// The reference context is not consulted; every memory context starts from the stock defaults.
HDC CreateCompatibleDC(HDC) { return AddDC(std::make_unique<DeviceContext>(nullptr, true)); }

bool DeleteDC(HDC dc) {
  std::unique_ptr<DeviceContext> released;  // destroyed outside the lock
  std::lock_guard lock(DcMutex());
  auto it = DcTable().find(dc);
  // An unknown or already deleted handle answers false and leaves the table unchanged.
  if (it == DcTable().end()) return false;
  released = std::move(it->second);
  DcTable().erase(it);
  return true;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* context = FindDC(dc);
  // Both lookups happen before the check, so an unknown context and an unknown object both answer
  // null; the object's kind then decides which selection it replaces.
  std::shared_ptr<GdiObject> found = FindObject(object);
  if (!context || !found) return nullptr;
  return context->Select(object, found);
}
