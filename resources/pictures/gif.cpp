// Build tool: turns a PNG picture into a GIF of the same size.
//
//   zuvgif in.png out.gif
//
// GIF has one transparent colour and no partial transparency: pixels at least half
// transparent become the transparent index, the others are laid over white, the background
// of the pages that show these pictures, so that their soft edges stay soft there. A picture
// of at most 255 colours keeps them exactly; a richer one is quantised.
#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes a pixel, rows top-down
};

bool Fail(const char* what, const char* path) {
  std::fprintf(stderr, "zuvgif: %s: %s\n", what, path);
  return false;
}

bool ReadPng(const char* path, Rgba& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return Fail(image.message, path);
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return Fail(image.message, path);
  }
  return true;
}

uint8_t OverWhite(uint8_t value, uint8_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Palette and indices: the picture's own colours when they fit beside the transparent
// index, else giflib's quantiser.
bool Index(const Rgba& in, std::vector<GifColorType>& palette, std::vector<GifByteType>& indices,
           int& transparent) {
  size_t count = static_cast<size_t>(in.width) * in.height;
  std::vector<GifByteType> red(count), green(count), blue(count);
  std::vector<bool> clear(count);
  std::map<uint32_t, int> colours;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &in.pixels[i * 4];
    clear[i] = p[3] < 128;
    red[i] = OverWhite(p[0], p[3]);
    green[i] = OverWhite(p[1], p[3]);
    blue[i] = OverWhite(p[2], p[3]);
    if (!clear[i]) colours.emplace((red[i] << 16) | (green[i] << 8) | blue[i], 0);
  }
  indices.assign(count, 0);
  if (colours.size() <= 255) {
    for (auto& [rgb, index] : colours) {
      index = static_cast<int>(palette.size());
      palette.push_back({static_cast<GifByteType>(rgb >> 16), static_cast<GifByteType>(rgb >> 8),
                         static_cast<GifByteType>(rgb)});
    }
    for (size_t i = 0; i < count; ++i) {
      if (clear[i]) continue;
      indices[i] = static_cast<GifByteType>(colours[(red[i] << 16) | (green[i] << 8) | blue[i]]);
    }
  } else {
    int size = 255;
    palette.resize(256);
    if (GifQuantizeBuffer(in.width, in.height, &size, red.data(), green.data(), blue.data(), indices.data(),
                          palette.data()) != GIF_OK) {
      return false;
    }
    palette.resize(static_cast<size_t>(size));
  }
  transparent = static_cast<int>(palette.size());
  palette.push_back({255, 255, 255});
  for (size_t i = 0; i < count; ++i) {
    if (clear[i]) indices[i] = static_cast<GifByteType>(transparent);
  }
  return true;
}

bool WriteGif(const char* path, const Rgba& in) {
  std::vector<GifColorType> palette;
  std::vector<GifByteType> indices;
  int transparent = 0;
  if (!Index(in, palette, indices, transparent)) return Fail("cannot quantise", path);
  int bits = 1;
  while ((1 << bits) < static_cast<int>(palette.size())) ++bits;
  palette.resize(size_t{1} << bits, GifColorType{0, 0, 0});

  int error = 0;
  GifFileType* gif = EGifOpenFileName(path, false, &error);
  if (!gif) return Fail(GifErrorString(error), path);
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(1 << bits, palette.data()),
                                                                 GifFreeMapObject);
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.TransparentColor = transparent;
  GifByteType extension[4];
  size_t length = EGifGCBToExtension(&control, extension);
  EGifSetGifVersion(gif, true);
  bool ok = map && EGifPutScreenDesc(gif, in.width, in.height, bits, 0, map.get()) == GIF_OK &&
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, in.width, in.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < in.height; ++y) {
    ok = EGifPutLine(gif, &indices[static_cast<size_t>(y) * in.width], in.width) == GIF_OK;
  }
  if (!ok) error = gif->Error;
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  return ok || Fail(GifErrorString(error), path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zuvgif in.png out.gif\n");
    return 2;
  }
  Rgba picture;
  return ReadPng(argv[1], picture) && WriteGif(argv[2], picture) ? 0 : 1;
}
