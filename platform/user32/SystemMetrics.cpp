// System metrics and settings of the virtual screen.
#include "platform/user32/SystemMetrics.h"

#include <atomic>

namespace {

// Atomics let drivers change these from any thread while windows read them without a lock.
std::atomic<int> g_screenWidth{zuv::user32::kDefaultScreenWidth};
std::atomic<int> g_screenHeight{zuv::user32::kDefaultScreenHeight};
std::atomic<bool> g_dropShadow{true};

// The classic look's sizes.
constexpr int kScrollBarSize = 16;
constexpr int kBorderSize = 1;

}  // namespace

// Both scroll-bar metrics share one size and both border metrics another; any index not listed
// answers 0.
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return g_screenWidth;
    case SM_CYSCREEN: return g_screenHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return kScrollBarSize;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorderSize;
    default: return 0;
  }
}

// Only the action and the pointer are checked; uiParam and winIni are ignored, and param must
// point to a bool.
bool SystemParametersInfo(uint32_t action, uint32_t, void* param, uint32_t) {
  if (action != SPI_GETDROPSHADOW || !param) return false;
  *static_cast<bool*>(param) = g_dropShadow;
  return true;
}

bool zuv::user32::SetScreenSize(int width, int height) {
  if (width < 1 || height < 1) return false;
  g_screenWidth = width;
  g_screenHeight = height;
  return true;
}

void zuv::user32::SetDropShadow(bool on) { g_dropShadow = on; }
