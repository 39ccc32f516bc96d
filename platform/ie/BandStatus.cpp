/*
 * Turns a status word into the flag names shown on status lines. Bit n is named by kFlagNames[n],
 * and names are listed lowest bit first. Set bits past the 15 named ones are gathered into one
 * hexadecimal value placed last, so 0x8011 gives "BarRepUnknown|BarRepGood|0x8000".
 */
#include "platform/ie/BandStatus.h"

#include <cwchar>
#include <iterator>

namespace zuv::ie {

namespace {
constexpr const wchar_t* kFlagNames[] = {
    L"BarRepUnknown", L"BarRepVeryPoor", L"BarRepPoor",   L"BarRepUnsatisfactory",
    L"BarRepGood",    L"BarRepExcellent", L"BarNotReady", L"BarNoTarget",
    L"BarLoading",    L"BarFailed",      L"BarOffline",   L"BarDisabled",
    L"BarHasTestimony", L"BarNotice",    L"BarAccessible",
};
}  // namespace

std::wstring StatusFlagNames(uint32_t status) {
  if (status == 0) return L"0";
  std::wstring names;
  uint32_t unknown = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    uint32_t mask = 1u << bit;
    if (!(status & mask)) continue;
    if (bit >= std::size(kFlagNames)) {
      unknown |= mask;
      continue;
    }
    if (!names.empty()) names += L'|';
    names += kFlagNames[bit];
  }
  if (unknown) {
    wchar_t hex[16];
    std::swprintf(hex, std::size(hex), L"0x%x", unknown);
    if (!names.empty()) names += L'|';
    names += hex;
  }
  return names;
}

}  // namespace zuv::ie
