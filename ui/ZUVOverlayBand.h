// IZUVOverlayBand: what the windows laid over the page (the warning overlay and the search
// popup) ask of the band that owns them. The band answers it in the browser; tests answer
// it with a double.
#pragma once

#include <cstdint>
#include <string>

#include "cache/ZUVCache.h"
#include "platform/user32/Window.h"

class IZUVOverlayBand {
 public:
  virtual ~IZUVOverlayBand() = default;

  // The browser's top-level window, null when the browser has none.
  virtual HWND GetBrowserWindow() = 0;
  // That window's screen rectangle; false without one.
  virtual bool GetBrowserRect(RECT& rect) = 0;
  // The host of the page the band shows.
  virtual std::wstring GetCurrentHost() = 0;
  // The user asked for the high-contrast pictures ("ACC_" family).
  virtual bool IsAccessible() = 0;
  // 0 when `application` does not warn for `record`; with `byWhom` set, 1 when the
  // reputation warns and 2 when the user's own testimony does.
  virtual int GetWarningType(const CZUVCache::CacheNode& record, int application, int byWhom) = 0;
  // The user finished rating `host`: hand its changed testimonies to the pending store.
  virtual bool UpdateTestimonies(const std::wstring& host) = 0;
  // Opens `url` in the browser; flags 0x800 ask for a new tab.
  virtual bool Navigate(const std::wstring& url, int32_t flags) = 0;
};
