// The status word: what the band shows for a page, from the shared cache's record, the
// switches and the notices, with the clock moved instead of waiting.
#include <gtest/gtest.h>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Clock.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "tests/browser/BarFixture.h"

namespace zuvtest {
namespace {

constexpr uint32_t kLevels = BarRepUnknown | BarRepVeryPoor | BarRepPoor | BarRepUnsatisfactory | BarRepGood |
                             BarRepExcellent;

class BarStatusTest : public BarTest {};

TEST_F(BarStatusTest, ServedRatingsReachTheStatusOnceTheAnswerArrives) {
  ASSERT_TRUE(SiteBand());
  ASSERT_TRUE(Visit(L"http://www.example.com/index.html"));
  EXPECT_EQ(bar_->status() & (BarLoading | kLevels), BarLoading);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_GETTING_INFO");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(bar_->host(), L"example.com");
  EXPECT_EQ(bar_->status() & (BarLoading | kLevels), BarRepExcellent);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_NEW_TRUSTED");
  EXPECT_EQ(bar_->GetDescription(), L"Excellent");
}

}  // namespace
}  // namespace zuvtest
