// The rating window as the screen shows it, by probing the pixels that carry meaning: a
// picture's pixel where its states (or its colour-blind variant) differ, blended on the
// window's white as the window blends it; a hovered link's colour; the underline of the
// accessible mode. With $ZUV_RATING_SHOTS set, the screens are also written there for a
// person to look at.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/ui/RatingWindowFixture.h"

namespace {

namespace zu = zuv::user32;
using zuvtest::RatingWindowTest;
using zuvtest::SiteRatings;

// A picture of the module, decoded, and its pixel (x, y from the top) blended on white.
class Picture {
 public:
  Picture(const std::wstring& name, int32_t width, int32_t height) : width_(width), height_(height) {
    pixels_ = image_.LoadPNGFromResource(width, height, name);
  }
  bool ok() const { return pixels_ != nullptr; }
  uint32_t OnWhite(int32_t x, int32_t y) const {
    const uint8_t* p = pixels_.get() + (static_cast<size_t>(height_ - 1 - y) * width_ + x) * 4;
    auto blend = [a = p[3]](uint8_t s) { return static_cast<uint32_t>((s * a + 255 * (255 - a)) >> 8); };
    return (blend(p[2]) << 16) | (blend(p[1]) << 8) | blend(p[0]);
  }

 private:
  CZUVImage image_;
  int32_t width_, height_;
  CZUVImage::PixelBuffer pixels_;
};

int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d += std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255));
  return d;
}

// The pixel where two pictures of one size differ most on white, among the first `columns`.
POINT MostDifferent(const Picture& a, const Picture& b, int32_t columns, int32_t height) {
  POINT best;
  int most = -1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < columns; ++x) {
      const int d = Distance(a.OnWhite(x, y), b.OnWhite(x, y));
      if (d > most) {
        most = d;
        best = POINT{x, y};
      }
    }
  }
  EXPECT_GT(most, 60) << "the two pictures must differ visibly";
  return best;
}

struct StateCase {
  const char* name;
  int32_t block;
  const wchar_t* plain;     // the picture of the normal state
  const wchar_t* expected;  // the picture the window must show
  bool press;               // hold the button down (else only move over it)
  bool accessible;
  int32_t columns = 0;      // probe only the picture's first columns (texts or the indicator lie
                            // over the rest); 0: all
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class PictureState : public RatingWindowTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PictureState, ShowsThePictureOfTheState) {
  const StateCase& c = GetParam();
  SiteRatings r;
  for (int a = 0; a < 6; ++a) {
    r.reputation[a] = 45;
    r.confidence[a] = 40;
    r.testimony[a] = 60;
  }
  StoreRatings(r);
  if (c.accessible) bar_.status |= BarAccessible;
  Open();
  const RECT rect = Rect(c.block);
  const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
  const POINT centre = Centre(c.block);
  if (c.press) {
    zu::InjectMouseButton(Screen(centre), zu::MouseButton::Left, true);
  } else {
    zu::InjectMouseMove(Screen(centre));
  }
  zu::DrainMessages();
  Paint();
  MaybeWriteScreen(std::string("state-") + c.name);

  Picture plain(c.plain, width, height), expected(c.expected, width, height);
  ASSERT_TRUE(plain.ok() && expected.ok());
  const POINT probe = MostDifferent(plain, expected, c.columns ? c.columns : width, height);
  auto shot = Shot();
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->PixelRgb(rect.left + probe.x, rect.top + probe.y), expected.OnWhite(probe.x, probe.y))
      << "at (" << probe.x << ", " << probe.y << ") of block " << c.block;
  if (c.press) {
    zu::InjectMouseButton(Screen(POINT{-30, -30}), zu::MouseButton::Left, false);
    zu::DrainMessages();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureState,
    ::testing::Values(StateCase{"CloseHover", 18, L"CLOSE", L"CLOSE_HOVER", false, false},
                      StateCase{"ClosePressed", 18, L"CLOSE", L"CLOSE_ACTIVE", true, false},
                      StateCase{"ScorecardHover", 39, L"SCORECARD", L"SCORECARD_HOVER", false, false, 40},
                      StateCase{"ScorecardPressed", 39, L"SCORECARD", L"SCORECARD_ACTIVE", true, false, 40},
                      StateCase{"AccessibleIcon", 19, L"28_28_CAUTION", L"ACC_28_28_CAUTION", false, true},
                      StateCase{"AccessibleRatedSlider", 32, L"SLIDER_ACTIVE", L"ACC_SLIDER_ACTIVE", false, true, 100},
                      StateCase{"PlainIconWithoutAccessible", 20, L"ACC_28_28_CAUTION", L"28_28_CAUTION", false,
                                false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// The pixel of `rect` that stands out most from white.
uint32_t Ink(zuv::gdi::Surface& shot, const RECT& rect) {
  uint32_t ink = 0xFFFFFF;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      const uint32_t p = shot.PixelRgb(x, y);
      if (Distance(p, 0xFFFFFF) > Distance(ink, 0xFFFFFF)) ink = p;
    }
  }
  return ink;
}

// The longest run of inked pixels along one row of `rect`: an underline spans the word.
int LongestInkedRow(zuv::gdi::Surface& shot, const RECT& rect) {
  int longest = 0;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    int run = 0;
    for (int32_t x = rect.left; x < rect.right; ++x) {
      run = Distance(shot.PixelRgb(x, y), 0xFFFFFF) > 60 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

TEST_F(RatingWindowTest, AHoveredLinkTakesItsHoverColourAndTheAccessibleModeUnderlinesIt) {
  Open();
  const RECT guide = Rect(51);
  EXPECT_LT(Distance(Ink(*Shot(), guide), 0x8F8F8F), 60) << "grey at rest";
  MoveTo(Centre(51));
  Paint();
  EXPECT_LT(Distance(Ink(*Shot(), guide), 0x3073C5), 60) << "blue under the mouse";
  const int32_t width = guide.right - guide.left;
  EXPECT_LT(LongestInkedRow(*Shot(), guide), width / 2) << "no underline without the accessible mode";

  bar_.status |= BarAccessible;
  Paint();
  MaybeWriteScreen("accessible-guide-hover");
  auto shot = Shot();
  EXPECT_LT(Distance(Ink(*shot, guide), 0x333333), 60) << "dark grey in the accessible mode";
  EXPECT_GE(LongestInkedRow(*shot, guide), width - 2) << "a line under the whole word";
}

TEST_F(RatingWindowTest, TheFrameIsGreyAndTheRulesSeparateTheRows) {
  Open();
  auto shot = Shot();
  EXPECT_EQ(shot->PixelRgb(0, 100), 0xC4C4C4u);
  EXPECT_EQ(shot->PixelRgb(327, 100), 0xC4C4C4u);
  EXPECT_EQ(shot->PixelRgb(100, 0), 0xC4C4C4u);
  EXPECT_EQ(shot->PixelRgb(100, Height() - 1), 0xC4C4C4u);
  EXPECT_EQ(shot->PixelRgb(200, 32), 0xCACACAu) << "the rule above the status line";
  EXPECT_EQ(shot->PixelRgb(200, 138), 0xF4F4F4u) << "the rule above the second row";
  EXPECT_EQ(shot->PixelRgb(200, 70), 0xFFFFFFu);
}

// Not a check: the window in the states a person looks at, for the screenshots folder.
TEST_F(RatingWindowTest, ScreensForAPersonToLookAt) {
  if (!std::getenv("ZUV_RATING_SHOTS")) GTEST_SKIP() << "ZUV_RATING_SHOTS names no folder";
  SiteRatings r;
  const int32_t reputation[6] = {92, 64, 45, 0, 12, 0};
  const int32_t confidence[6] = {50, 30, 12, 0, 8, 0};
  const int32_t testimony[6] = {-1, 70, 10, -1, -1, -1};
  for (int a = 0; a < 6; ++a) {
    r.reputation[a] = reputation[a];
    r.confidence[a] = confidence[a];
    r.testimony[a] = testimony[a];
  }
  StoreRatings(r);
  bar_.message = ZUVServerMessage{L"The service will be down for maintenance tonight from 22:00 to 23:00 UTC. "
                                  L"Ratings stay available from the cache.",
                                  L"important", L"m", L"http://www.zuv.example/news"};
  ZUVUserInfo first;
  first.bar = L"Activity";
  first.length = 6;
  first.label = L"Active rater";
  first.text = L"Your profile";
  first.url = L"http://www.zuv.example/user/demo";
  first.notice = L"Rate 5 more sites to reach the next level.";
  ZUVUserInfo second;
  second.text = L"12 ratings given";
  bar_.users = {first, second};
  Open();
  MoveTo(Centre(31));
  Paint();
  MaybeWriteScreen("full");
  bar_.host = L"www.an-extraordinarily-long-site-name-for-the-status-line.example.com";
  StoreRatings(r);
  bar_.message = ZUVServerMessage{L"Your add-on was blocked from a critical update.", L"critical", L"m", L""};
  bar_.users.clear();
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    prefs.SetInt(L"update_version", 20100101);
    prefs.SetStr(L"update_url", L"http://www.zuv.example/download/");
  }
  bar_.status |= BarAccessible;
  Paint();
  MaybeWriteScreen("long-name-critical-update-accessible");
  bar_.status = BarDisabled;
  bar_.description = L"You have disabled the add-on; click to enable.";
  bar_.message = {};
  Paint();
  MaybeWriteScreen("disabled");
  SUCCEED();
}

}  // namespace
