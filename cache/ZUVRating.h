// The rating scale: how reputation and confidence values become levels, and how a level is
// shown (style name of the annotation icons, icon family of the image resources, the word in
// the string table). Every part that shows or judges a rating goes through these.
#pragma once

#include <cstdint>

// Applications (rating components) per record; 3 and 5 are stored and sent, never shown.
inline constexpr int ZUVApplicationCount = 6;

// Reputation levels 0 (unknown) .. 5 (excellent); each bound is the lowest value of its level.
constexpr int ZUVGetReputationLevel(int32_t reputation) {
  if (reputation >= 80) return 5;
  if (reputation >= 60) return 4;
  if (reputation >= 40) return 3;
  if (reputation >= 20) return 2;
  if (reputation >= 0) return 1;
  return 0;
}

// Confidence levels 0..5, shown as the images "CONFIDENCE_0" .. "CONFIDENCE_5".
constexpr int ZUVGetConfidenceLevel(int32_t confidence) {
  if (confidence >= 45) return 5;
  if (confidence >= 34) return 4;
  if (confidence >= 23) return 3;
  if (confidence >= 12) return 2;
  if (confidence >= 6) return 1;
  return 0;
}

// A level outside 0..5 is shown as unknown (level 0).
constexpr int ZUVClampLevel(int level) { return level < 0 || level > 5 ? 0 : level; }

// "excellent" .. "verypoor", "unknown": the class of an annotation icon and its file name.
constexpr const wchar_t* ZUVGetStyleName(int level) {
  constexpr const wchar_t* names[] = {L"unknown",        L"verypoor", L"poor",
                                      L"unsatisfactory", L"good",     L"excellent"};
  return names[ZUVClampLevel(level)];
}

// The middle of an image resource name: "28_28_" + family, or "ACC_28_28_" + family.
constexpr const wchar_t* ZUVGetIconFamily(int level) {
  constexpr const wchar_t* families[] = {L"NO_REP_AVAILABLE", L"DANGER",  L"NOT_SAFE",
                                         L"CAUTION",          L"ALRIGHT", L"TRUSTED"};
  return families[ZUVClampLevel(level)];
}

// The string-table entry of the level's word: 125 ("Not enough ratings...") for 0, then
// 124 ("Very poor") down to 120 ("Excellent").
constexpr uint32_t ZUVGetReputationStringId(int level) {
  return level <= 0 || level > 5 ? 125u : static_cast<uint32_t>(125 - level);
}
