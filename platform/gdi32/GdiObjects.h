// The objects behind drawing handles and the table that turns a handle back into its
// object. A handle is the address of its object; the table holds every live one, so a
// stale or foreign handle is refused rather than followed.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi32/Gdi.h"
#include "platform/gdi32/Surface.h"

namespace zuv::gdi {

enum class ObjectKind { Bitmap, Brush, Pen, Font };

class GdiObject {
 public:
  explicit GdiObject(ObjectKind kind) : kind_(kind) {}
  virtual ~GdiObject() = default;
  ObjectKind kind() const { return kind_; }

 private:
  ObjectKind kind_;
};

struct BitmapObject : GdiObject {
  explicit BitmapObject(std::shared_ptr<Surface> s)
      : GdiObject(ObjectKind::Bitmap), surface(std::move(s)) {}
  std::shared_ptr<Surface> surface;
};

struct BrushObject : GdiObject {
  explicit BrushObject(COLORREF c) : GdiObject(ObjectKind::Brush), color(c) {}
  COLORREF color;
};

struct PenObject : GdiObject {
  PenObject(int s, int w, COLORREF c) : GdiObject(ObjectKind::Pen), style(s), width(w), color(c) {}
  int style;
  int width;
  COLORREF color;
};

// A font as asked for; FontFace (Text.h) turns it into what Pango draws with.
struct FontObject : GdiObject {
  explicit FontObject(const LOGFONTW& f) : GdiObject(ObjectKind::Font), logFont(f) {}
  LOGFONTW logFont;
};

// Adds an object; answers its handle.
void* RegisterObject(std::shared_ptr<GdiObject> object);
// Adds an object that DeleteObject leaves alone (system-colour brushes, default objects).
void* RegisterStockObject(std::shared_ptr<GdiObject> object);
// The live object behind a handle, or null.
std::shared_ptr<GdiObject> FindObject(const void* handle);
template <typename T>
std::shared_ptr<T> FindObjectOf(const void* handle, ObjectKind kind) {
  std::shared_ptr<GdiObject> object = FindObject(handle);
  if (!object || object->kind() != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}
// Forgets the handle; false when it is unknown. Stock objects stay and answer true.
bool UnregisterObject(const void* handle);

}  // namespace zuv::gdi
