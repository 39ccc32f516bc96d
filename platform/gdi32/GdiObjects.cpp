// The handle table of drawing objects, and the calls that make and delete objects.
#include "platform/gdi32/GdiObjects.h"

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace zuv::gdi {

namespace {

// A table entry: the shared object and whether it is stock. Stock entries stay registered through
// DeleteObject.
struct Entry {
  std::shared_ptr<GdiObject> object;
  bool stock = false;
};

// Guards the table; objects themselves are immutable once made.
std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_map<const void*, Entry>& Table() {
  static auto* table = new std::unordered_map<const void*, Entry>();  // outlives every user
  return *table;
}

// The handle is the object's address, so each live object has one handle; registering the same
// object again replaces its entry. A null object gives a null handle and no entry.
void* Register(std::shared_ptr<GdiObject> object, bool stock) {
  if (!object) return nullptr;
  void* handle = object.get();
  std::lock_guard lock(TableMutex());
  Table()[handle] = Entry{std::move(object), stock};
  return handle;
}

}  // namespace

void* RegisterObject(std::shared_ptr<GdiObject> object) { return Register(std::move(object), false); }
void* RegisterStockObject(std::shared_ptr<GdiObject> object) {
  return Register(std::move(object), true);
}

// The answer is a shared pointer, so the object stays alive for the caller even if it is deleted
// right after.
std::shared_ptr<GdiObject> FindObject(const void* handle) {
  if (!handle) return nullptr;
  std::lock_guard lock(TableMutex());
  auto it = Table().find(handle);
  return it == Table().end() ? nullptr : it->second.object;
}

bool UnregisterObject(const void* handle) {
  if (!handle) return false;
  std::shared_ptr<GdiObject> released;  // destroyed outside the lock
  std::lock_guard lock(TableMutex());
  auto it = Table().find(handle);
  if (it == Table().end()) return false;
  // Deleting a stock object answers true but keeps it registered, so its handle goes on working.
  if (it->second.stock) return true;
  // Erasing drops only the table's reference; contexts that still hold the object keep it alive.
  released = std::move(it->second.object);
  Table().erase(it);
  return true;
}

}  // namespace zuv::gdi

using namespace zuv::gdi;

namespace {

// The defaults of a desktop of the original system's current generation.
constexpr std::array<COLORREF, 31> kSysColors = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND
    RGB(153, 180, 209),  // COLOR_ACTIVECAPTION
    RGB(191, 205, 219),  // COLOR_INACTIVECAPTION
    RGB(240, 240, 240),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(100, 100, 100),  // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(0, 0, 0),        // COLOR_CAPTIONTEXT
    RGB(180, 180, 180),  // COLOR_ACTIVEBORDER
    RGB(244, 247, 252),  // COLOR_INACTIVEBORDER
    RGB(171, 171, 171),  // COLOR_APPWORKSPACE
    RGB(51, 153, 255),   // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240),  // COLOR_BTNFACE
    RGB(160, 160, 160),  // COLOR_BTNSHADOW
    RGB(109, 109, 109),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(67, 78, 84),     // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105),  // COLOR_3DDKSHADOW
    RGB(227, 227, 227),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(0, 0, 0),        // 25: unused
    RGB(0, 102, 204),    // COLOR_HOTLIGHT
    RGB(185, 209, 234),  // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(51, 153, 255),   // COLOR_MENUHILIGHT
    RGB(240, 240, 240),  // COLOR_MENUBAR
};

// Indices 0 to 30; 25 lies inside this range and answers black.
bool ValidSysColor(int index) { return index >= 0 && index < static_cast<int>(kSysColors.size()); }

}  // namespace

COLORREF GetSysColor(int index) { return ValidSysColor(index) ? kSysColors[index] : RGB(0, 0, 0); }

// On the first call every system colour gets one stock brush; later calls answer the same handle
// for the same index, and DeleteObject never removes these brushes.
HBRUSH GetSysColorBrush(int index) {
  if (!ValidSysColor(index)) return nullptr;
  // A function-local static, so the 31 brushes are made once even when threads race on the first
  // call.
  static const std::array<HBRUSH, kSysColors.size()> brushes = [] {
    std::array<HBRUSH, kSysColors.size()> made{};
    for (size_t i = 0; i < kSysColors.size(); ++i) {
      made[i] = static_cast<HBRUSH>(
          RegisterStockObject(std::make_shared<BrushObject>(kSysColors[i])));
    }
    return made;
  }();
  return brushes[index];
}

HBRUSH CreateSolidBrush(COLORREF color) {
  // The top byte is masked off, leaving the 24-bit colour.
  return static_cast<HBRUSH>(RegisterObject(std::make_shared<BrushObject>(color & 0xFFFFFF)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // Style and width are kept as given; LineTo treats widths below 1 as 1 and handles only PS_NULL
  // specially.
  return static_cast<HPEN>(RegisterObject(std::make_shared<PenObject>(style, width, color & 0xFFFFFF)));
}

HFONT CreateFontIndirect(const LOGFONTW* font) {
  if (!font) return nullptr;
  LOGFONTW copy = *font;
  // The last element is forced to zero, so a face name that fills the array is cut to 31
  // characters and always terminated.
  copy.lfFaceName[LF_FACESIZE - 1] = L'\0';
  return static_cast<HFONT>(RegisterObject(std::make_shared<FontObject>(copy)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                 uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                 uint32_t pitchAndFamily, const wchar_t* face) {
  LOGFONTW font;
  font.lfHeight = height;
  font.lfWidth = width;
  font.lfEscapement = escapement;
  font.lfOrientation = orientation;
  font.lfWeight = weight;
  font.lfItalic = static_cast<uint8_t>(italic);
  font.lfUnderline = static_cast<uint8_t>(underline);
  font.lfStrikeOut = static_cast<uint8_t>(strikeOut);
  font.lfCharSet = static_cast<uint8_t>(charSet);
  font.lfOutPrecision = static_cast<uint8_t>(outPrecision);
  font.lfClipPrecision = static_cast<uint8_t>(clipPrecision);
  font.lfQuality = static_cast<uint8_t>(quality);
  font.lfPitchAndFamily = static_cast<uint8_t>(pitchAndFamily);
  if (face) {
    // Copies at most 31 characters; the rest of lfFaceName is zero from LOGFONTW's initializer,
    // and a null face leaves it empty.
    for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) font.lfFaceName[i] = face[i];
  }
  return CreateFontIndirect(&font);
}

// The reference context is ignored; when Surface::Create gives no surface, no handle is made.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  std::shared_ptr<Surface> surface = Surface::Create(width, height);
  if (!surface) return nullptr;
  return static_cast<HBITMAP>(RegisterObject(std::make_shared<BitmapObject>(std::move(surface))));
}

bool DeleteObject(HGDIOBJ object) { return UnregisterObject(object); }

int GetObject(HGDIOBJ object, int size, void* out) {
  auto bitmap = FindObjectOf<BitmapObject>(object, ObjectKind::Bitmap);
  // Only bitmaps are described; other handles, a null buffer or a buffer smaller than BITMAP
  // answer 0.
  if (!bitmap || !out || size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP info;
  info.bmWidth = bitmap->surface->width();
  info.bmHeight = bitmap->surface->height();
  // Rows are four bytes a pixel with no padding, so 100 pixels give 400 bytes. bmBits is left
  // null.
  info.bmWidthBytes = info.bmWidth * 4;
  std::memcpy(out, &info, sizeof info);
  return sizeof info;
}
