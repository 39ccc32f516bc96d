#include "browser/ZUVBarOverlayBand.h"

#include "browser/ZUVBar.h"

HWND CZUVBarOverlayBand::GetBrowserWindow() { return bar_->GetBrowserWindow(); }

bool CZUVBarOverlayBand::GetBrowserRect(RECT& rect) { return bar_->GetBrowserRect(rect); }

std::wstring CZUVBarOverlayBand::GetCurrentHost() { return bar_->GetCurrentHost(); }

bool CZUVBarOverlayBand::IsAccessible() { return (bar_->status() & BarAccessible) != 0; }

int CZUVBarOverlayBand::GetWarningType(const CZUVCache::CacheNode& record, int application, int byWhom) {
  return bar_->GetWarningType(record, application, byWhom);
}

bool CZUVBarOverlayBand::UpdateTestimonies(const std::wstring& host) { return bar_->UpdateTestimonies(host); }

bool CZUVBarOverlayBand::Navigate(const std::wstring& url, int32_t flags) { return bar_->Navigate(url, flags); }
