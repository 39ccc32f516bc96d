// A drawing surface: 32 bits per pixel in memory order blue, green, red and a fourth byte
// that drawing leaves alone, rows top-down. A bitmap owns one; a window (later) owns one
// too, and device contexts draw on whichever they were given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct _cairo_surface;

namespace zuv::gdi {

class Surface {
 public:
  // A black surface; null when it cannot be made (size out of range, no memory).
  static std::shared_ptr<Surface> Create(int width, int height);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  _cairo_surface* cairo() const { return surface_; }

  // Direct pixel access: call BeginAccess before reading or writing rows and EndAccess
  // after writing, so cairo's view and the memory agree.
  void BeginAccess();
  void EndAccess();
  uint8_t* Row(int y);
  const uint8_t* Row(int y) const;
  int stride() const { return stride_; }

  // The blue-green-red value at (x, y), as 0x00RRGGBB.
  uint32_t PixelRgb(int x, int y);

 private:
  Surface(_cairo_surface* surface, int width, int height, int stride);
  _cairo_surface* surface_;
  int width_;
  int height_;
  int stride_;
};

// Writes the surface as an 8-bit RGB PNG. On failure `error` says why.
bool WritePng(Surface& surface, const std::string& path, std::string& error);

}  // namespace zuv::gdi
