// What the browser can ask a toolbar band about the state it shows, for the stand-in
// browser's status lines: a snapshot taken on the band's thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Com.h"

enum class BandWarning : uint32_t { None = 0, Warn = 1, Block = 2 };

struct BandStatusSnapshot {
  std::wstring target;          // the host rated, empty when none
  uint32_t status = 0;          // the status word (flags Bar*)
  std::wstring icon;            // the icon resource name shown, e.g. "24_24_GETTING_INFO"
  std::wstring tooltip;         // the tooltip text
  BandWarning warning = BandWarning::None;
  bool onLoadingPage = false;   // the window shows the loading page
  bool onBlockedPage = false;   // the window shows the blocked page
};

struct IZUVBandStatus : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A31");
  using Base = IUnknown;
  virtual HRESULT GetStatusSnapshot(BandStatusSnapshot& snapshot) = 0;
};

namespace zuv::ie {

// The names of the status word's flags, lowest bit first, joined by "|"; "0" for none.
// Unknown bits appear as hexadecimal.
std::wstring StatusFlagNames(uint32_t status);

}  // namespace zuv::ie
