// Surfaces over cairo image surfaces, and the PNG writer for screenshots.
#include "platform/gdi32/Surface.h"

#include <cairo.h>
#include <png.h>

#include <cstdio>
#include <vector>

namespace zuv::gdi {

namespace {
// Upper bound on either side that Create accepts, checked before cairo is asked for anything.
constexpr int kMaxSide = 32767;  // cairo's own limit
}

std::shared_ptr<Surface> Surface::Create(int width, int height) {
  // Zero, negative or oversized sides answer null at once, so every Surface has at least one
  // pixel.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  // RGB24: cairo stores 32 bits per pixel, blue first in memory, and ignores the fourth
  // byte, which the device-independent bitmap calls carry without meaning, as GDI does.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // cairo answers an error surface rather than null when it fails, so only the status tells; that
  // error surface still has to be destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // The stride is cairo's and may be wider than width times four; Row steps by it, never by width.
  int stride = cairo_image_surface_get_stride(surface);
  return std::shared_ptr<Surface>(new Surface(surface, width, height, stride));
}

Surface::Surface(cairo_surface_t* surface, int width, int height, int stride)
    : surface_(surface), width_(width), height_(height), stride_(stride) {}

Surface::~Surface() { cairo_surface_destroy(surface_); }

// Flushing makes pending cairo drawing reach memory before it is read; marking dirty after a write
// makes cairo drop anything it cached from the old pixels.
void Surface::BeginAccess() { cairo_surface_flush(surface_); }
void Surface::EndAccess() { cairo_surface_mark_dirty(surface_); }

uint8_t* Surface::Row(int y) { return cairo_image_surface_get_data(surface_) + y * stride_; }
const uint8_t* Surface::Row(int y) const {
  return cairo_image_surface_get_data(surface_) + y * stride_;
}

uint32_t Surface::PixelRgb(int x, int y) {
  BeginAccess();
  // Memory holds blue, green, red: bytes 0x10, 0x20, 0x30 give 0x302010. x and y must lie inside
  // the surface.
  const uint8_t* p = Row(y) + x * 4;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

namespace {
// Frees whatever was made on every way out of WritePng, including the return after a libpng error
// jumps back to setjmp.
struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  ~PngWrite() {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) fclose(file);
  }
};

// libpng is handed `error` as its error pointer, so the message lands there before the jump back
// makes WritePng answer false.
void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}
}  // namespace

bool WritePng(Surface& surface, const std::string& path, std::string& error) {
  surface.BeginAccess();
  std::vector<uint8_t> rgb(static_cast<size_t>(surface.width()) * 3);
  PngWrite w;
  w.file = fopen(path.c_str(), "wb");
  if (!w.file) {
    error = "cannot open " + path;
    return false;
  }
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (!w.png) {
    error = "out of memory";
    return false;
  }
  w.info = png_create_info_struct(w.png);
  if (!w.info) {
    error = "out of memory";
    return false;
  }
  // Returns nonzero when OnPngError jumps back here; w's destructor then frees what was made.
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, w.file);
  png_set_IHDR(w.png, w.info, surface.width(), surface.height(), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  for (int y = 0; y < surface.height(); ++y) {
    const uint8_t* row = surface.Row(y);
    for (int x = 0; x < surface.width(); ++x) {
      // Reorders each pixel from blue-green-red memory order to the red-green-blue the header
      // declares, dropping the fourth byte.
      rgb[x * 3] = row[x * 4 + 2];
      rgb[x * 3 + 1] = row[x * 4 + 1];
      rgb[x * 3 + 2] = row[x * 4];
    }
    png_write_row(w.png, rgb.data());
  }
  png_write_end(w.png, nullptr);
  // Buffered data may fail to reach the file only at close, so its result counts; the handle is
  // cleared either way so the destructor does not close it again.
  if (fclose(w.file) != 0) {
    w.file = nullptr;
    error = "cannot write " + path;
    return false;
  }
  w.file = nullptr;
  return true;
}

}  // namespace zuv::gdi
