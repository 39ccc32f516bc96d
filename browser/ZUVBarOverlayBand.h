// CZUVBarOverlayBand: the band as the windows over the page (the warning overlay and the
// search popup) see it: the browser's top-level window and its rectangle, the page's host,
// the accessible pictures, the warning policy, navigation, and handing the user's
// testimonies to the pending store. CZUVBarWindowBand: the band as the rating window sees
// it, until the band starts going.
#pragma once

#include "ui/ZUVOverlayBand.h"
#include "ui/ZUVWindowBar.h"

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

class CZUVBarWindowBand final : public IZUVWindowBar {
 public:
  // `bar` owns this object and outlives it.
  explicit CZUVBarWindowBand(CZUVBar* bar) : bar_(bar) {}

  // The band is going: the rating window's calls end here from now on.
  void Close() { closing_ = true; }

  std::wstring GetCurrentHost() override;
  uint32_t GetStatus() override;
  std::wstring GetDescription() override;
  ZUVServerMessage GetServerMessage() override;
  bool GetUserInfo(size_t& position, ZUVUserInfo& info) override;
  bool GetBrowserRect(RECT& rect) override;
  bool Navigate(const std::wstring& url, int32_t flags) override;
  bool UpdateTestimonies(const std::wstring& host) override;
  bool UpdateBar(uint32_t reason) override;
  bool SetEnabled(bool value) override;

 private:
  CZUVBar* bar_;
  bool closing_ = false;
};
