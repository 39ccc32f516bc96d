// CZUVBarOverlayBand: the band as the windows over the page (the warning overlay and the
// search popup) see it: the browser's top-level window and its rectangle, the page's host,
// the accessible pictures, the warning policy, navigation, and handing the user's
// testimonies to the pending store.
#pragma once

#include "ui/ZUVOverlayBand.h"

class CZUVBar;

class CZUVBarOverlayBand final : public IZUVOverlayBand {
 public:
  // `bar` owns this object and outlives it.
  explicit CZUVBarOverlayBand(CZUVBar* bar) : bar_(bar) {}

  HWND GetBrowserWindow() override;
  bool GetBrowserRect(RECT& rect) override;
  std::wstring GetCurrentHost() override;
  bool IsAccessible() override;
  int GetWarningType(const CZUVCache::CacheNode& record, int application, int byWhom) override;
  bool UpdateTestimonies(const std::wstring& host) override;
  bool Navigate(const std::wstring& url, int32_t flags) override;

 private:
  CZUVBar* bar_;
};
