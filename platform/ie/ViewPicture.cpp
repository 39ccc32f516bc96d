// ViewPicture: PNG read through libpng's memory reader (which keeps its error jumps to
// itself), blended with cairo; the fetch through the protocol handlers; the frame's cache.
#include "platform/ie/ViewPicture.h"

#include <cairo.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "platform/resources/PngChunks.h"
#include "platform/urlmon/Urlmon.h"

namespace zuv::ie::detail {

namespace {

// Turns a picture address into a decoded, cairo-ready picture and keeps the result per frame.
// PictureCache::Get looks the address up first. On a miss it calls FetchPicture, which sends the
// address to its scheme's registered protocol handler. The bytes then go to ViewPicture::Decode,
// which checks sizes and chunks, reads the PNG as BGRA through libpng and converts it to a
// premultiplied cairo surface that the ViewPicture owns until it is destroyed.
std::wstring SchemeOf(const std::wstring& address) {
  size_t colon = address.find(L':');
  std::wstring scheme = colon == std::wstring::npos ? L"" : address.substr(0, colon);
  for (wchar_t& c : scheme) {
    // Only ASCII capitals are lowered, so "ZUV:x" and "zuv:x" reach the same handler.
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return scheme;
}

// Straight blue-green-red-alpha rows into cairo's premultiplied pixels.
_cairo_surface* PremultipliedSurface(const std::vector<uint8_t>& bgra, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Flushing before writing the data directly, and marking it dirty afterwards, keeps cairo's view
  // of the pixels in step.
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    // Source rows are packed width * 4 bytes apart, while cairo's rows are stride bytes apart,
    // which may be more.
    const uint8_t* p = &bgra[static_cast<size_t>(y) * static_cast<size_t>(width) * 4];
    for (int x = 0; x < width; ++x, p += 4) {
      const uint32_t a = p[3];
      // Rounded to nearest: with alpha 128, a channel of 255 becomes (32640 + 127) / 255 = 128 and
      // one of 100 becomes 50.
      auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (scale(p[2]) << 16) | (scale(p[1]) << 8) | scale(p[0]);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

std::shared_ptr<const ViewPicture> ViewPicture::Decode(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kPictureByteLimit) return nullptr;
  // The bytes must pass PngChunksFit before libpng reads any of them.
  if (!zuv::platform::PngChunksFit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    return nullptr;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return nullptr;
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  if (image.width == 0 || image.height == 0 || image.width > kPictureSideLimit ||
      image.height > kPictureSideLimit) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;
  // With the format set to BGRA this is width * height * 4 bytes, matching the packed rows that
  // PremultipliedSurface reads.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // On failure libpng frees what it holds of the image itself.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return nullptr;
  _cairo_surface* surface = PremultipliedSurface(pixels, width, height);
  if (!surface) return nullptr;
  return std::shared_ptr<const ViewPicture>(new ViewPicture(surface, width, height));
}

ViewPicture::ViewPicture(_cairo_surface* surface, int width, int height)
    : surface_(surface), width_(width), height_(height) {}

ViewPicture::~ViewPicture() { cairo_surface_destroy(surface_); }

void ViewPicture::Draw(_cairo* cr, int x, int y, int width, int height, bool ownSize) const {
  if (!cr || width <= 0 || height <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  // A 16 x 16 picture in a 32 x 24 box is scaled by 2 across and 1.5 down; cairo_restore drops the
  // clip, translation and scale again.
  if (!ownSize) cairo_scale(cr, static_cast<double>(width) / width_, static_cast<double>(height) / height_);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

bool FetchPicture(const std::wstring& address, std::string& bytes) {
  bytes.clear();
  const std::wstring scheme = SchemeOf(address);
  CLSID handler;
  if (scheme.empty() || scheme == L"http" || scheme == L"https" ||
      !zuv::urlmon::FindProtocolHandler(scheme, handler)) {
    return false;
  }
  zuv::urlmon::ProtocolResult result;
  // One byte over the limit tells a picture too large from one just at it.
  if (FAILED(zuv::urlmon::RunProtocolRequest(handler, address, result, kPictureByteLimit + 1)) ||
      result.body.size() > kPictureByteLimit) {
    return false;
  }
  bytes = std::move(result.body);
  return true;
}

std::shared_ptr<const ViewPicture> PictureCache::Get(const std::wstring& address) {
  auto it = pictures_.find(address);
  if (it != pictures_.end()) return it->second;
  // The cache is emptied, not trimmed: the 65th distinct address clears the 64 held and is then
  // stored alone.
  if (pictures_.size() >= kLimit) pictures_.clear();
  std::string bytes;
  std::shared_ptr<const ViewPicture> picture = FetchPicture(address, bytes) ? ViewPicture::Decode(bytes) : nullptr;
  // Null results are stored too, so a failed address is not fetched again until the cache is
  // cleared.
  pictures_.emplace(address, picture);
  return picture;
}

}  // namespace zuv::ie::detail
