// What the search-result annotator asks of the popup over its icons, and of its band. Both
// are interfaces so that the page layer depends neither on the window that draws the popup
// nor on the band; the band hands in the real ones, tests hand in doubles.
//
// Threads: the band's browser thread only, as the annotator.
#pragma once

#include <cstdint>
#include <string>

#include "cache/ZUVCache.h"

// The popup with a target's ratings, shown beside the pointer while it rests on an icon.
class IZUVSearchPopup {
 public:
  virtual ~IZUVSearchPopup() = default;
  // The pointer rests on an icon of `target` at the screen point (x, y).
  virtual void Show(const std::wstring& target, int32_t x, int32_t y) = 0;
  // `delayed`: after the hide delay, unless the pointer is then over the popup; else at once.
  virtual void Hide(bool delayed) = 0;
};

// The band's operations the annotator calls; the band outlives its annotator.
class IZUVSearchBand {
 public:
  // The warning the policy gives `record` for `application` (0 none); byWhom as the band's.
  virtual int GetWarningType(const CZUVCache::CacheNode& record, int application, int byWhom) = 0;
  // Opens `url` in the browser; flag 0x800 asks for a new tab.
  virtual bool Navigate(const std::wstring& url, int32_t flags) = 0;

 protected:
  ~IZUVSearchBand() = default;
};
