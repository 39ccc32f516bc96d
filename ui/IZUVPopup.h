// IZUVPopup: the search popup as the search annotator and the band call it. Show when the
// pointer moves onto a rating icon (`x`, `y` the pointer's screen position), Hide(true)
// when it leaves one; the band calls Hide(false) on navigation and window-state changes.
// Header only, so the page code can hold a popup without linking the windows.
#pragma once

#include <cstdint>
#include <string>

class IZUVPopup {
 public:
  virtual ~IZUVPopup() = default;
  virtual void Show(const std::wstring& target, int32_t x, int32_t y) = 0;
  virtual void Hide(bool delayed) = 0;
};
