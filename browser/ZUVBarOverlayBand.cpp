/*
 * Two adapters let the other windows reach the band. CZUVBarOverlayBand passes every call straight
 * to the band. CZUVBarWindowBand, the rating window's view, answers an empty string, zero, an
 * empty message or false once its closing_ flag is set, and forwards otherwise.
 */
#include "browser/ZUVBarOverlayBand.h"

#include "browser/ZUVBar.h"

HWND CZUVBarOverlayBand::GetBrowserWindow() { return bar_->GetBrowserWindow(); }

bool CZUVBarOverlayBand::GetBrowserRect(RECT& rect) { return bar_->GetBrowserRect(rect); }

std::wstring CZUVBarOverlayBand::GetCurrentHost() { return bar_->GetCurrentHost(); }

// Accessibility is read from the BarAccessible bit of the band's status word, not asked of the
// band.
bool CZUVBarOverlayBand::IsAccessible() { return (bar_->status() & BarAccessible) != 0; }

int CZUVBarOverlayBand::GetWarningType(const CZUVCache::CacheNode& record, int application, int byWhom) {
  return bar_->GetWarningType(record, application, byWhom);
}

bool CZUVBarOverlayBand::UpdateTestimonies(const std::wstring& host) { return bar_->UpdateTestimonies(host); }

bool CZUVBarOverlayBand::Navigate(const std::wstring& url, int32_t flags) { return bar_->Navigate(url, flags); }

std::wstring CZUVBarWindowBand::GetCurrentHost() { return closing_ ? std::wstring() : bar_->GetCurrentHost(); }

uint32_t CZUVBarWindowBand::GetStatus() { return closing_ ? 0 : bar_->status(); }

std::wstring CZUVBarWindowBand::GetDescription() { return closing_ ? std::wstring() : bar_->GetDescription(); }

ZUVServerMessage CZUVBarWindowBand::GetServerMessage() {
  return closing_ ? ZUVServerMessage{} : bar_->GetServerMessage();
}

// position is an index, not an iterator. Each call starts a fresh walk from the list head and
// takes position + 1 records, so the last one read is the record at that index. For example,
// position 2 reads records 0, 1 and 2, returns the third in info and leaves position at 3. A list
// shorter than that answers false with position unchanged.
bool CZUVBarWindowBand::GetUserInfo(size_t& position, ZUVUserInfo& info) {
  if (closing_) return false;
  CZUVBar::UserInfoPosition at;
  for (size_t i = 0; i <= position; ++i) {
    if (!bar_->GetUserInfo(at, info)) return false;
  }
  ++position;
  return true;
}

bool CZUVBarWindowBand::GetBrowserRect(RECT& rect) { return !closing_ && bar_->GetBrowserRect(rect); }

bool CZUVBarWindowBand::Navigate(const std::wstring& url, int32_t flags) {
  return !closing_ && bar_->Navigate(url, flags);
}

bool CZUVBarWindowBand::UpdateTestimonies(const std::wstring& host) {
  return !closing_ && bar_->UpdateTestimonies(host);
}

bool CZUVBarWindowBand::UpdateBar(uint32_t reason) { return !closing_ && bar_->UpdateBar(reason); }

bool CZUVBarWindowBand::SetEnabled(bool value) { return !closing_ && bar_->SetEnabled(value); }
