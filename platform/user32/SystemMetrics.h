// The system metrics and settings the windows read, on the virtual screen. The system
// colours (the button face among them) are drawing's: GetSysColor in gdi32/Gdi.h.
#pragma once

#include <cstdint>

inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3,
                     SM_CXBORDER = 5, SM_CYBORDER = 6;
// The value of a metric; 0 for one that is not known.
int GetSystemMetrics(int index);

inline constexpr uint32_t SPI_GETDROPSHADOW = 0x1024;
// SPI_GETDROPSHADOW writes a bool to `param`; other actions fail.
bool SystemParametersInfo(uint32_t action, uint32_t uiParam, void* param, uint32_t winIni);

namespace zuv::user32 {

inline constexpr int kDefaultScreenWidth = 1280, kDefaultScreenHeight = 1024;

// The virtual screen's size (default 1280 x 1024) and the drop-shadow setting (default on),
// for drivers; sizes below 1 are refused.
bool SetScreenSize(int width, int height);
void SetDropShadow(bool on);

}  // namespace zuv::user32
