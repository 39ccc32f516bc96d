// Test support: small PNG files made on the spot with libpng (every colour type, bit depth,
// palette with transparency, interlacing), and a resource table that serves them by name.
#pragma once

#include <png.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources/Resources.h"

namespace zuvtest {

struct PngSpec {
  int width = 1;
  int height = 1;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
  bool colorKey = false;              // tRNS of a gray or RGB image
  png_color_16 keyColor{};
  std::vector<std::vector<uint8_t>> rows;  // top row first, packed as the PNG stores them
};

namespace detail {
inline void Append(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
inline void Flush(png_structp) {}
}  // namespace detail

// The PNG file of `spec`; empty if libpng refuses it.
inline std::vector<uint8_t> EncodePng(const PngSpec& spec) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out.clear();
    return out;
  }
  png_set_write_fn(png, &out, detail::Append, detail::Flush);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  if (!spec.paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()),
                 nullptr);
  }
  if (spec.colorKey) png_set_tRNS(png, info, nullptr, 0, &spec.keyColor);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (const auto& row : spec.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A resource table of named files, for the code under test to look pictures up in.
class FakeResources {
 public:
  void Add(const std::wstring& name, std::vector<uint8_t> bytes) {
    entries_.push_back(std::make_unique<Entry>(Entry{name, std::move(bytes)}));
    files_.clear();
    for (const auto& e : entries_)
      files_.push_back({e->name.c_str(), e->bytes.data(), e->bytes.size()});
    table_ = zuv::platform::ResourceTable{nullptr, 0, files_.data(), files_.size()};
  }
  const zuv::platform::ResourceTable& table() const { return table_; }

 private:
  struct Entry {
    std::wstring name;
    std::vector<uint8_t> bytes;
  };
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<zuv::platform::FileResource> files_;
  zuv::platform::ResourceTable table_{};
};

}  // namespace zuvtest
