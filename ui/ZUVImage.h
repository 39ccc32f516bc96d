// CZUVImage: the pictures the hand-painted windows draw. A "FILES" resource holding a PNG is
// decoded once into 32-bit blue-green-red-alpha pixels (straight alpha, rows bottom-up, no
// padding), kept under its name, and blended onto the bitmap a window paints off screen.
//
// One object per window class, used by that window's thread only. Blends of up to
// kScratchSize bytes go through a buffer inside the object and allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/gdi32/Gdi.h"
#include "platform/resources/Resources.h"
#include "resources/ZUVResource.h"

class CZUVImage {
 public:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // width x height pixels of 4 bytes, bottom row first.
  using PixelBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

  static constexpr size_t kScratchSize = 131072;

  // Pictures are looked up in `resources`: the module's own unless a test hands in others.
  explicit CZUVImage(const zuv::platform::ResourceTable& resources = ZUVModuleResources());
  ~CZUVImage();
  CZUVImage(const CZUVImage&) = delete;
  CZUVImage& operator=(const CZUVImage&) = delete;

  // Draws the picture `name` of size wSrc x hSrc with its top-left corner at (xDst, yDst) of
  // `bitmap` (wDst x hDst, selected in `hdc`). Answers the scan lines written, 0 on failure;
  // a picture that fails to decode is not remembered and is tried again next time.
  int32_t DrawPNGFromResource(HDC hdc, HBITMAP bitmap, int32_t xDst, int32_t yDst, int32_t wSrc,
                              int32_t hSrc, int32_t wDst, int32_t hDst, const std::wstring& name);

  // The picture decoded, or null when it is missing, corrupt or not width x height.
  PixelBuffer LoadPNGFromResource(int32_t width, int32_t height, const std::wstring& name);

  // The size in the PNG's header, without decoding the pixels.
  bool GetPNGFromResourceSize(const std::wstring& name, int32_t& width, int32_t& height);

  // Blends wSrc x hSrc `pixels` onto the bitmap at (xDst, yDst): each colour becomes
  // (s * a + d * (255 - a)) >> 8; the bitmap's fourth byte is left alone. Only the rows the
  // picture covers are read and written back. Answers the scan lines written, 0 on failure.
  int32_t AlphaBlendBGRA(HDC hdc, HBITMAP bitmap, int32_t xDst, int32_t yDst, int32_t wDst,
                         int32_t hDst, const uint8_t* pixels, int32_t wSrc, int32_t hSrc);

 private:
  bool FindPng(const std::wstring& name, const uint8_t*& data, size_t& size) const;

  const zuv::platform::ResourceTable& resources_;
  // Decoded pictures by name, compared exactly; emptied only by the destructor.
  std::unordered_map<std::wstring, PixelBuffer> images_;
  std::array<uint8_t, kScratchSize> scratch_;
};
