// What the rating window needs from its toolbar, and the toolbar's status word that it reads.
// The band implements the interface (through its parts); tests hand in a double. The window
// never owns its toolbar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gdi32/GdiTypes.h"
#include "service/ZUVServiceLinks.h"

// Status word flags.
enum : uint32_t {
  BarRepUnknown = 0x0001,
  BarRepVeryPoor = 0x0002,
  BarRepPoor = 0x0004,
  BarRepUnsatisfactory = 0x0008,
  BarRepGood = 0x0010,
  BarRepExcellent = 0x0020,
  BarNotReady = 0x0040,
  BarNoTarget = 0x0080,
  BarLoading = 0x0100,
  BarFailed = 0x0200,
  BarOffline = 0x0400,
  BarDisabled = 0x0800,
  BarHasTestimony = 0x1000,
  BarNotice = 0x2000,
  BarAccessible = 0x4000,
};

class IZUVWindowBar {
 public:
  // The site the toolbar shows (its current target); empty when none.
  virtual std::wstring GetCurrentHost() = 0;
  virtual uint32_t GetStatus() = 0;
  // The status in words, as the button's tooltip says it.
  virtual std::wstring GetDescription() = 0;
  virtual ZUVServerMessage GetServerMessage() = 0;
  // The user-information items in order: `position` starts at 0 and is advanced; false after
  // the last.
  virtual bool GetUserInfo(size_t& position, ZUVUserInfo& info) = 0;
  // The browser window's screen rectangle.
  virtual bool GetBrowserRect(RECT& rect) = 0;
  virtual bool Navigate(const std::wstring& url, int32_t flags) = 0;
  // The site's changed ratings go to the pending store.
  virtual bool UpdateTestimonies(const std::wstring& host) = 0;
  virtual bool UpdateBar(uint32_t reason) = 0;
  virtual bool SetEnabled(bool value) = 0;

 protected:
  ~IZUVWindowBar() = default;
};
