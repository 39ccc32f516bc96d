#include "browser/ZUVBarOverlayBand.h"

#include "browser/ZUVBar.h"
#include "foundation/ZUVFoundation.h"
#include "service/ZUVAPI.h"

HWND CZUVBarOverlayBand::GetBrowserWindow() {
  ZUV_TRACE(L"CZUVBar::GetBrowserWindow()\n");
  IWebBrowser2* browser = bar_->browser();
  HWND window = nullptr;
  if (!browser || FAILED(browser->get_HWND(window)) || !IsWindow(window)) return nullptr;
  return window;
}

bool CZUVBarOverlayBand::GetBrowserRect(RECT& rect) {
  ZUV_TRACE(L"CZUVBar::GetBrowserRect()\n");
  HWND window = GetBrowserWindow();
  return window && GetWindowRect(window, &rect);
}

std::wstring CZUVBarOverlayBand::GetCurrentHost() { return bar_->host(); }

bool CZUVBarOverlayBand::IsAccessible() { return (bar_->status() & BarAccessible) != 0; }

int CZUVBarOverlayBand::GetWarningType(const CZUVCache::CacheNode& record, int application, int byWhom) {
  return bar_->GetWarningType(record, application, byWhom);
}

bool CZUVBarOverlayBand::UpdateTestimonies(const std::wstring& host) {
  try {
    ZUV_TRACE(L"CZUVBar::UpdateTestimonies(\"%s\")\n", host);
    CZUVCache* cache = CZUVCache::GetInstance();
    CZUVCache::CacheNode record;
    if (!cache || !cache->Get(host, record)) return false;
    if (!record.changed) return true;
    if (!CZUVAPI::StorePending(host, record.testimony)) {
      ZUV_TRACE(L"CZUVBar::UpdateTestimonies: StorePending failed\n");
      return false;
    }
    cache->SetPending(host);
    bar_->UpdateStatus(ReasonTestimonies);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVBar::UpdateTestimonies", false)
}

bool CZUVBarOverlayBand::Navigate(const std::wstring& url, int32_t flags) { return bar_->Navigate(url, flags); }
