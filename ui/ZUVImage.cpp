// CZUVImage. Sections: the PNG reader over libpng (plain C, since libpng reports errors by
// jumping out, past any C++ object); the cache and drawing; the blend.
#include "ui/ZUVImage.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "foundation/ZUVFoundation.h"
#include "platform/resources/PngChunks.h"

namespace {

// --- PNG reader ---------------------------------------------------------------------------
constexpr size_t kSignatureSize = 8;

// A cursor over the PNG bytes in a resource, handed to libpng as its I/O pointer so that
// ReadFromResource can serve its reads.
struct ReadState {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// The libpng read callback copies count bytes from the cursor and advances it. A read past the end
// raises png_error, which ends in the jump back to ReadPng's setjmp.
void ReadFromResource(png_structp png, png_bytep out, size_t count) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  // The comparison is made against the remaining bytes so it cannot overflow; position never
  // exceeds size.
  if (count > state->size - state->position) png_error(png, "Read failed");
  std::memcpy(out, state->data + state->position, count);
  state->position += count;
}

// The error handler jumps back to the setjmp in ReadPng instead of returning, as libpng requires
// of its error handlers; warnings are ignored.
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Reads the header of the PNG in data[0, size) into width and height and, when `pixels` is
// given, decodes it (it must be width x height then) into a new buffer of 8-bit
// blue-green-red-alpha rows, bottom row first. Nothing here may own a C++ object: a libpng
// error jumps straight back to the setjmp below.
bool ReadPng(const uint8_t* data, size_t size, png_uint_32& width, png_uint_32& height,
             uint8_t** pixels) {
  if (size < kSignatureSize || png_sig_cmp(data, 0, kSignatureSize) != 0) return false;
  // The chunk structure is checked against the buffer's size before libpng reads any of it.
  if (!zuv::platform::PngChunksFit(data, size)) return false;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  ReadState state{data, size, 0};
  uint8_t* volatile buffer = nullptr;  // volatile: read after a jump back
  // setjmp answers nonzero only when an error has jumped back; the buffer, still null unless it
  // was allocated, is freed along with libpng's structures.
  if (setjmp(png_jmpbuf(png))) {
    std::free(buffer);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, ReadFromResource);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int bitDepth = 0, colorType = 0;
  png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  // In size-only mode only the header is read and the pixels are never decoded.
  if (!pixels) {
    width = w;
    height = h;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  // In decode mode width and height are inputs, and a picture of any other size is refused.
  if (w != width || h != height) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  // These transforms turn every colour type into 8-bit BGRA: palette and grey become RGB, alpha
  // comes from tRNS or is a 0xff filler, 16-bit channels are cut to 8, and red and blue swap. For
  // example, 16-bit grey without tRNS ends as 4 bytes per pixel.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if (colorType != PNG_COLOR_TYPE_RGB_ALPHA && colorType != PNG_COLOR_TYPE_GRAY_ALPHA) {
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_set_tRNS_to_alpha(png);
    } else {
      png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
  }
  if (bitDepth == 16) png_set_strip_16(png);
  png_set_bgr(png);
  // An interlaced image needs several passes, each rereading every row into the same buffer; a
  // plain image needs one.
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  size_t rowBytes = png_get_rowbytes(png, info);
  buffer = static_cast<uint8_t*>(std::malloc(rowBytes * h));
  if (!buffer) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (int pass = 0; pass < passes; ++pass) {
    // Row y lands at h - 1 - y, so the buffer is bottom-up like a DIB: with h = 20 the top row
    // goes to offset 19 x rowBytes.
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, buffer + (h - 1 - y) * rowBytes, nullptr);
  }
  // The whole image is read before the structures are destroyed; the buffer then belongs to the
  // caller, to be freed with free as PixelBuffer's FreeDeleter does.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  *pixels = buffer;
  return true;
}

}  // namespace

// --- The cache and drawing ------------------------------------------------------------------
CZUVImage::CZUVImage(const zuv::platform::ResourceTable& resources) : resources_(resources) {
  ZUV_TRACE(L"CZUVImage::CZUVImage()\n");
}

CZUVImage::~CZUVImage() {
  try {
    ZUV_TRACE(L"CZUVImage::~CZUVImage()\n");
    for (auto& [name, buffer] : images_) {
      ZUV_TRACE(L"CZUVImage::~CZUVImage: freeing %s\n", name);
      buffer.reset();
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVImage::~CZUVImage")
}

bool CZUVImage::FindPng(const std::wstring& name, const uint8_t*& data, size_t& size) const {
  return zuv::platform::FindFileResource(resources_, name, data, size);
}

int32_t CZUVImage::DrawPNGFromResource(HDC hdc, HBITMAP bitmap, int32_t xDst, int32_t yDst,
                                       int32_t wSrc, int32_t hSrc, int32_t wDst, int32_t hDst,
                                       const std::wstring& name) {
  try {
    // Pixels are cached by name: the first draw decodes at wSrc x hSrc, and later draws reuse
    // those pixels whatever size they pass.
    auto it = images_.find(name);
    if (it == images_.end()) {
      PixelBuffer buffer = LoadPNGFromResource(wSrc, hSrc, name);
      if (!buffer) return 0;
      ZUV_TRACE(L"CZUVImage::DrawPNGFromResource: loaded %s (%p)\n", name,
                static_cast<const void*>(buffer.get()));
      it = images_.emplace(name, std::move(buffer)).first;
    }
    return AlphaBlendBGRA(hdc, bitmap, xDst, yDst, wDst, hDst, it->second.get(), wSrc, hSrc);
  }
  ZUV_CATCH_ALL(L"CZUVImage::DrawPNGFromResource", 0)
}

CZUVImage::PixelBuffer CZUVImage::LoadPNGFromResource(int32_t width, int32_t height,
                                                      const std::wstring& name) {
  try {
    ZUV_TRACE(L"CZUVImage::LoadPNGFromResource()\n");
    // Non-positive sizes are refused before the cast to unsigned, where -1 would become
    // 4294967295.
    if (width <= 0 || height <= 0) return nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!FindPng(name, data, size)) return nullptr;
    png_uint_32 w = static_cast<png_uint_32>(width), h = static_cast<png_uint_32>(height);
    uint8_t* pixels = nullptr;
    if (!ReadPng(data, size, w, h, &pixels)) return nullptr;
    return PixelBuffer(pixels);
  }
  ZUV_CATCH_ALL(L"CZUVImage::LoadPNGFromResource", nullptr)
}

bool CZUVImage::GetPNGFromResourceSize(const std::wstring& name, int32_t& width, int32_t& height) {
  try {
    ZUV_TRACE(L"CZUVImage::GetPNGFromResourceSize()\n");
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!FindPng(name, data, size)) return false;
    png_uint_32 w = 0, h = 0;
    if (!ReadPng(data, size, w, h, nullptr)) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVImage::GetPNGFromResourceSize", false)
}

// --- The blend ----------------------------------------------------------------------------
int32_t CZUVImage::AlphaBlendBGRA(HDC hdc, HBITMAP bitmap, int32_t xDst, int32_t yDst, int32_t wDst,
                                  int32_t hDst, const uint8_t* pixels, int32_t wSrc, int32_t hSrc) {
  uint8_t* allocated = nullptr;
  try {
    // The picture must lie within the wDst x hDst bitmap; a picture that does not both asserts and
    // returns 0.
    bool inside = xDst + wSrc <= wDst && yDst + hSrc <= hDst;
    ZUV_ASSERT(inside, L"CZUVImage::AlphaBlendBGRA");
    // Beyond the report: a picture that does not lie inside the bitmap is not drawn.
    if (!inside || !pixels || xDst < 0 || yDst < 0 || wSrc <= 0 || hSrc <= 0) return 0;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = wDst;
    info.bmiHeader.biHeight = hDst;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<uint32_t>(wDst) * static_cast<uint32_t>(hSrc) * 4;
    const uint32_t bytes = info.bmiHeader.biSizeImage;

    // Up to kScratchSize bytes, the object's own buffer is used: a 132 x 28 strip needs 132 x 28 x
    // 4 = 14784 bytes. Larger strips get a heap buffer that is freed on every path.
    uint8_t* buffer = scratch_.data();
    if (bytes > kScratchSize) {
      ZUV_TRACE(L"CZUVImage::AlphaBlendBGRA: allocating %i bytes\n", static_cast<int32_t>(bytes));
      allocated = new (std::nothrow) uint8_t[bytes];
      if (!allocated) return 0;
      buffer = allocated;
    }

    const uint32_t start = static_cast<uint32_t>(hDst - yDst - hSrc);
    int32_t result = 0;
    if (GetDIBits(hdc, bitmap, start, static_cast<uint32_t>(hSrc), buffer, &info, DIB_RGB_COLORS) !=
        0) {
      for (int32_t r = 0; r < hSrc; ++r) {
        // Both sides are bottom-up, so source row r meets buffer row r; 32-bit DIB rows have no
        // padding, so buffer row r starts at r x wDst x 4.
        const uint8_t* s = pixels + static_cast<size_t>(r) * wSrc * 4;
        uint8_t* d = buffer + (static_cast<size_t>(r) * wDst + xDst) * 4;
        for (int32_t c = 0; c < wSrc; ++c, s += 4, d += 4) {
          // Straight alpha, for example: s = 200, d = 100 and a = 128 give (25600 + 12700) >> 8 =
          // 149.
          const uint32_t a = s[3];
          d[0] = static_cast<uint8_t>((s[0] * a + d[0] * (255 - a)) >> 8);
          d[1] = static_cast<uint8_t>((s[1] * a + d[1] * (255 - a)) >> 8);
          d[2] = static_cast<uint8_t>((s[2] * a + d[2] * (255 - a)) >> 8);
        }
      }
      // Only the rows that were read are written back; the result is the number of scan lines
      // SetDIBits set, or 0 when GetDIBits failed.
      result =
          SetDIBits(hdc, bitmap, start, static_cast<uint32_t>(hSrc), buffer, &info, DIB_RGB_COLORS);
    }
    delete[] allocated;
    return result;
  } catch (...) {
    delete[] allocated;
    CZUVError::ReportError(L"0", L"CZUVImage::AlphaBlendBGRA", ZUV_WFILE, __LINE__);
    return 0;
  }
}
