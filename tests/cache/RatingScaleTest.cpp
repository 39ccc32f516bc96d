// The rating scale at its bounds: levels, confidence levels, and how a level is shown.
#include <gtest/gtest.h>

#include <string>

#include "cache/ZUVRating.h"

namespace {

TEST(RatingScaleTest, ReputationLevelsAtTheirBounds) {
  struct Case {
    int reputation, level;
  } cases[] = {{100, 5}, {80, 5}, {79, 4}, {60, 4}, {59, 3}, {40, 3},
               {39, 2},  {20, 2}, {19, 1}, {0, 1},  {-1, 0}, {-7, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ZUVGetReputationLevel(c.reputation), c.level) << c.reputation;
}

TEST(RatingScaleTest, ConfidenceLevelsAtTheirBounds) {
  struct Case {
    int confidence, level;
  } cases[] = {{100, 5}, {45, 5}, {44, 4}, {34, 4}, {33, 3}, {23, 3}, {22, 2},
               {12, 2},  {11, 1}, {6, 1},  {5, 0},  {0, 0},  {-1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ZUVGetConfidenceLevel(c.confidence), c.level) << c.confidence;
}

TEST(RatingScaleTest, EachLevelHasItsStyleIconAndWord) {
  struct Case {
    int level;
    std::wstring style, family;
    uint32_t word;
  } cases[] = {
      {5, L"excellent", L"TRUSTED", 120},        {4, L"good", L"ALRIGHT", 121},
      {3, L"unsatisfactory", L"CAUTION", 122},   {2, L"poor", L"NOT_SAFE", 123},
      {1, L"verypoor", L"DANGER", 124},          {0, L"unknown", L"NO_REP_AVAILABLE", 125},
      {6, L"unknown", L"NO_REP_AVAILABLE", 125}, {-1, L"unknown", L"NO_REP_AVAILABLE", 125},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZUVGetStyleName(c.level), c.style) << c.level;
    EXPECT_EQ(ZUVGetIconFamily(c.level), c.family) << c.level;
    EXPECT_EQ(ZUVGetReputationStringId(c.level), c.word) << c.level;
  }
}

}  // namespace
