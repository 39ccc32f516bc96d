// Filling, framing, lines, copies between contexts, the context's colours and modes, and the
// device-independent bitmap reads and writes.
//
// Fills and lines land on whole pixels with no antialiasing, as the original system draws
// them, so a probe of a pixel sees exactly the brush's or pen's colour.
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gdi32/DeviceContext.h"
#include "platform/gdi32/Gdi.h"

using namespace zuv::gdi;

namespace {

// A COLORREF keeps red in its low byte; cairo takes each channel as a fraction, so 255 becomes
// 1.0.
void SetSourceColor(cairo_t* cr, COLORREF color) {
  cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0,
                       GetBValue(color) / 255.0);
}

// A brush handle, or a system colour index + 1 in its place.
bool BrushColor(HBRUSH brush, COLORREF& color) {
  // Handle values 1 to 31 stand for system colours 0 to 30 (COLOR_MENUBAR is 30): for example
  // (HBRUSH)(COLOR_WINDOW + 1), the value 6, gives GetSysColor(5), white. Any other value must be
  // a registered brush.
  auto value = reinterpret_cast<uintptr_t>(brush);
  if (value >= 1 && value <= static_cast<uintptr_t>(COLOR_MENUBAR) + 1) {
    color = GetSysColor(static_cast<int>(value - 1));
    return true;
  }
  auto object = FindObjectOf<BrushObject>(brush, ObjectKind::Brush);
  if (!object) return false;
  color = object->color;
  return true;
}

// Empty or inverted rectangles draw nothing. The SOURCE operator replaces pixels instead of
// blending, and with antialiasing off an integer rectangle covers exactly its pixels; save and
// restore keep these settings from leaking into later drawing on the same cairo context.
void FillPixels(DeviceContext& dc, int left, int top, int right, int bottom, COLORREF color) {
  if (right <= left || bottom <= top) return;
  cairo_t* cr = dc.cairo();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetSourceColor(cr, color);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_fill(cr);
  cairo_restore(cr);
}

void PutPixel(Surface& surface, int x, int y, COLORREF color) {
  // Points outside the surface are dropped, which clips wide pens at the edges. Only the blue,
  // green and red bytes are written; the fourth byte keeps its value.
  if (x < 0 || y < 0 || x >= surface.width() || y >= surface.height()) return;
  uint8_t* p = surface.Row(y) + x * 4;
  p[0] = GetBValue(color);
  p[1] = GetGValue(color);
  p[2] = GetRValue(color);
}

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DeviceContext* context = FindDC(dc);
  COLORREF color;
  // Answers 0 for an unknown context, a null rectangle, or a brush that is neither a system colour
  // index + 1 nor a registered brush.
  if (!context || !rect || !BrushColor(brush, color)) return 0;
  FillPixels(*context, rect->left, rect->top, rect->right, rect->bottom, color);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DeviceContext* context = FindDC(dc);
  COLORREF color;
  if (!context || !rect || !BrushColor(brush, color)) return 0;
  // An empty rectangle still counts as success, with nothing drawn.
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  const RECT& r = *rect;
  // Top, bottom, left and right edges in that order; the corners are painted twice in the same
  // colour, which changes nothing under the SOURCE operator.
  FillPixels(*context, r.left, r.top, r.right, r.top + 1, color);
  FillPixels(*context, r.left, r.bottom - 1, r.right, r.bottom, color);
  FillPixels(*context, r.left, r.top, r.left + 1, r.bottom, color);
  FillPixels(*context, r.right - 1, r.top, r.right, r.bottom, color);
  return 1;
}

bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
  DeviceContext* context = FindDC(dc);
  if (!context) return false;
  if (previous) *previous = context->position;
  context->position = POINT{x, y};
  return true;
}

bool LineTo(HDC dc, int x, int y) {
  DeviceContext* context = FindDC(dc);
  if (!context) return false;
  const PenObject& pen = context->pen();
  POINT from = context->position;
  context->position = POINT{x, y};
  // The position has already moved, so a line drawn with a PS_NULL pen still advances it for the
  // next LineTo.
  if (pen.style == PS_NULL) return true;
  int width = std::max(pen.width, 1);
  if (from.y == y || from.x == x) {
    // Axis-parallel: the pixels from the start up to, not including, the end, the pen's
    // width centred on the line.
    int before = (width - 1) / 2;
    // Example: width 3 gives before = 1, so a horizontal line at y = 5 covers rows 4 to 6. From x
    // = 10 to x = 4 the swap gives [5, 11): the start pixel 10 is drawn, the end pixel 4 is not. A
    // line whose start and end coincide fills nothing.
    if (from.y == y) {
      int left = from.x, right = x;
      if (x < from.x) left = x + 1, right = from.x + 1;
      FillPixels(*context, left, y - before, right, y - before + width, pen.color);
    } else {
      int top = from.y, bottom = y;
      if (y < from.y) top = y + 1, bottom = from.y + 1;
      FillPixels(*context, x - before, top, x - before + width, bottom, pen.color);
    }
    return true;
  }
  // Slanted: the pixels of the digital line (Bresenham), the end point not drawn, each a
  // square of the pen's width.
  Surface& surface = context->surface();
  surface.BeginAccess();
  // dy is kept negative so that one error term tracks both axes.
  int dx = std::abs(x - from.x), dy = -std::abs(y - from.y);
  int sx = from.x < x ? 1 : -1, sy = from.y < y ? 1 : -1;
  int error = dx + dy;
  int before = (width - 1) / 2;
  // Trace from (0, 0) to (3, 1): dx 3, dy -1, error 2; the steps draw (0, 0), (1, 0), (2, 1), and
  // the loop stops on reaching (3, 1) before drawing it.
  for (int px = from.x, py = from.y; px != x || py != y;) {
    for (int oy = 0; oy < width; ++oy) {
      // Each step stamps a width x width square offset by before, the same centring as the
      // axis-parallel case.
      for (int ox = 0; ox < width; ++ox) PutPixel(surface, px - before + ox, py - before + oy, pen.color);
    }
    int twice = 2 * error;
    if (twice >= dy) error += dy, px += sx;
    if (twice <= dx) error += dx, py += sy;
  }
  surface.EndAccess();
  return true;
}

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
            uint32_t rop) {
  DeviceContext* to = FindDC(dst);
  if (!to) return false;
  // A zero or negative size succeeds without drawing, even before the raster operation is checked.
  if (width <= 0 || height <= 0) return true;
  switch (rop) {
    case PATCOPY:
      FillPixels(*to, x, y, x + width, y + height, to->brush().color);
      return true;
    case BLACKNESS:
      FillPixels(*to, x, y, x + width, y + height, RGB(0, 0, 0));
      return true;
    case WHITENESS:
      FillPixels(*to, x, y, x + width, y + height, RGB(255, 255, 255));
      return true;
    case SRCCOPY:
      break;
    // Raster operations other than these four fail.
    default:
      return false;
  }
  // Only SRCCOPY needs the source context, so an unknown src fails only for a copy.
  DeviceContext* from = FindDC(src);
  if (!from) return false;
  cairo_surface_t* source = from->surface().cairo();
  cairo_surface_t* copy = nullptr;
  if (&from->surface() == &to->surface()) {
    // Within one surface: through a copy, so overlapping areas come out right.
    copy = cairo_surface_create_similar_image(source, CAIRO_FORMAT_RGB24, width, height);
    cairo_t* c = cairo_create(copy);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(c, source, -xSrc, -ySrc);
    cairo_paint(c);
    cairo_destroy(c);
    source = copy;
    xSrc = ySrc = 0;
  }
  cairo_t* cr = to->cairo();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The source is placed so that its (xSrc, ySrc) lands on (x, y); with x 0 and xSrc 10 it is
  // shifted 10 pixels left. The rectangle limits the copy to width x height.
  cairo_set_source_surface(cr, source, x - xSrc, y - ySrc);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  cairo_restore(cr);
  if (copy) cairo_surface_destroy(copy);
  return true;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DeviceContext* context = FindDC(dc);
  if (!context) return CLR_INVALID;
  // The top byte is masked off, so only the 24-bit colour is stored; the previous colour is
  // answered.
  return std::exchange(context->textColor, color & 0xFFFFFF);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  DeviceContext* context = FindDC(dc);
  if (!context) return CLR_INVALID;
  return std::exchange(context->bkColor, color & 0xFFFFFF);
}

int SetBkMode(HDC dc, int mode) {
  DeviceContext* context = FindDC(dc);
  // Only TRANSPARENT and OPAQUE are stored, and the mode starts as OPAQUE, so a successful call
  // never answers 0.
  if (!context || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(context->bkMode, mode);
}

// --- Device-independent bitmaps ------------------------------------------------------------
namespace {

// The bitmap's surface and, for each scan line of the request, its row from the top; false
// when the request is not one this platform serves (32-bit uncompressed only).
struct ScanLines {
  std::shared_ptr<Surface> surface;
  int count = 0;
  int columns = 0;
  bool bottomUp = true;
  uint32_t start = 0;
  int RowFromTop(int i) const {
    int line = static_cast<int>(start) + i;
    return bottomUp ? surface->height() - 1 - line : line;
  }
};

bool PrepareScanLines(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines,
                      const BITMAPINFO* info, ScanLines& scan) {
  if (!FindDC(dc) || !info) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Only 32-bit uncompressed pixels are accepted, so rows copy byte for byte; a zero height gives
  // no row order and is refused.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 || h.biCompression != BI_RGB ||
      h.biWidth <= 0 || h.biHeight == 0) {
    return false;
  }
  scan.surface = BitmapSurface(bitmap);
  if (!scan.surface) return false;
  int height = scan.surface->height();
  if (start >= static_cast<uint32_t>(height)) return false;
  scan.start = start;
  scan.count = static_cast<int>(std::min<uint32_t>(lines, height - start));
  // Rows are biWidth pixels apart in the caller's buffer, but only as many columns as both widths
  // allow are copied.
  scan.columns = std::min(h.biWidth, scan.surface->width());
  scan.bottomUp = h.biHeight > 0;
  return scan.count > 0;
}

}  // namespace

int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits,
              BITMAPINFO* info, uint32_t usage) {
  if (usage != DIB_RGB_COLORS) return 0;
  // With no buffer the call only describes the bitmap: a positive biHeight, so rows count
  // bottom-up, and biSizeImage as width x height x 4.
  if (!bits) {
    std::shared_ptr<Surface> surface = BitmapSurface(bitmap);
    if (!FindDC(dc) || !info || !surface) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = surface->width();
    h.biHeight = surface->height();
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<uint32_t>(surface->width()) * surface->height() * 4;
    return surface->height();
  }
  ScanLines scan;
  if (!PrepareScanLines(dc, bitmap, start, lines, info, scan)) return 0;
  // The caller's rows are packed at biWidth x 4 bytes with no padding between them.
  size_t rowBytes = static_cast<size_t>(info->bmiHeader.biWidth) * 4;
  auto* out = static_cast<uint8_t*>(bits);
  scan.surface->BeginAccess();
  for (int i = 0; i < scan.count; ++i) {
    std::memcpy(out + i * rowBytes, scan.surface->Row(scan.RowFromTop(i)),
                static_cast<size_t>(scan.columns) * 4);
  }
  return scan.count;
}

int SetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, const void* bits,
              const BITMAPINFO* info, uint32_t usage) {
  if (usage != DIB_RGB_COLORS || !bits) return 0;
  ScanLines scan;
  if (!PrepareScanLines(dc, bitmap, start, lines, info, scan)) return 0;
  size_t rowBytes = static_cast<size_t>(info->bmiHeader.biWidth) * 4;
  const auto* in = static_cast<const uint8_t*>(bits);
  scan.surface->BeginAccess();
  for (int i = 0; i < scan.count; ++i) {
    std::memcpy(scan.surface->Row(scan.RowFromTop(i)), in + i * rowBytes,
                static_cast<size_t>(scan.columns) * 4);
  }
  scan.surface->EndAccess();
  return scan.count;
}
