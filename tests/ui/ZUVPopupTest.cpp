// The search popup beside a browser-like window: which records it shows, its height and
// pictures, where it goes beside the pointer, its show, hide and watchdog timers, and the
// click that reaches the disabled window only as WM_SETCURSOR.
#include <chrono>
#include <cstdlib>

#include "foundation/ZUVFoundation.h"
#include "platform/user32/SystemMetrics.h"
#include "tests/ui/OverlayFixture.h"
#include "ui/ZUVPopup.h"

namespace zu = zuv::user32;

namespace {

using zuvtest::OverlayTest;

// Every test starts with a popup whose show and hide delays are 10 ms, kTarget rated, and the real
// pointer parked at (5, 5). A test that changes a delay builds popup_ again so that the new popup
// reads the new value.
class Popup : public OverlayTest {
 protected:
  // The site shown by most tests. SetUp gives it a record, so the popup has rows to draw without
  // further setup.
  static constexpr wchar_t kTarget[] = L"rated.example";

  void SetUp() override {
    OverlayTest::SetUp();
    SetSetting(L"popup_show_delay", 10);
    SetSetting(L"popup_hide_delay", 10);
    popup_ = std::make_unique<CZUVPopup>(&band_);
    // By the picture table below, 85 maps to TRUSTED, 25 to NOT_SAFE and 5 to DANGER. The
    // accessible-mode test expects exactly these pictures for rows 0, 2 and 4.
    Rate(kTarget, {85, 45, 25, -1, 5});
    // The delayed hide and the watchdog look at where the pointer is. Starting it at (5, 5) means
    // no popup begins with the pointer on it.
    zu::InjectMouseMove(POINT{5, 5});  // the pointer away from everything
  }
  void TearDown() override {
    // popup_ was built over band_, so it is released before the base fixture tears its own state
    // down.
    popup_.reset();
    OverlayTest::TearDown();
  }

  // window() stays null until the popup has made its window (see
  // WithoutABrowserWindowNothingIsMade), so it is checked before IsWindowVisible.
  bool Visible() const { return popup_->window() && IsWindowVisible(popup_->window()); }
  // Pumps until the popup shows (true) or `ms` pass.
  bool WaitVisible(uint32_t ms = 3000) { return zu::RunMessageLoopUntil([this] { return Visible(); }, ms); }
  bool WaitHidden(uint32_t ms = 3000) { return zu::RunMessageLoopUntil([this] { return !Visible(); }, ms); }
  // The predicate never holds, so the loop dispatches messages, timers included, for the full
  // `ms`.
  void Pump(uint32_t ms) {
    zu::RunMessageLoopUntil([] { return false; }, ms);
  }
  // Shows the popup for `target` with the pointer at (x, y) and waits for it.
  void ShowAt(const std::wstring& target, int x, int y) {
    // The real pointer is moved to the same point the popup is given, so checks that read the
    // pointer agree with the Show arguments.
    zu::InjectMouseMove(POINT{x, y});
    popup_->Show(target, x, y);
    // A failed ASSERT here only returns from ShowAt. The calling test continues, with the failure
    // already recorded.
    ASSERT_TRUE(WaitVisible());
  }
  // The centre in the coordinates Rect returns, used as the point to inject moves and clicks onto
  // the popup.
  POINT Centre() const {
    RECT r = Rect(popup_->window());
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  std::unique_ptr<CZUVPopup> popup_;
};

// --- What it shows --------------------------------------------------------------------------

TEST_F(Popup, ShowsRecordsWithRatingsOnly) {
  struct Case {
    const char* name;
    bool record;
    uint32_t status;
    bool shown;
  } const cases[] = {
      {"queried", true, CZUVCache::StatusQuery, true},
      {"from a link batch only", true, CZUVCache::StatusLink, true},
      {"asked for, no answer yet", true, CZUVCache::StatusSent, false},
      {"invalidated", true, CZUVCache::StatusInvalid, false},
      {"no record", false, 0, false},
  };
  // Each case gets its own unrated host (case1.example, case2.example, ...), so no case sees an
  // earlier case's record.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring target = ZUVFormat(L"case%i.example", ++n);
    // Only cases with a record are rated, with the case's status. The "no record" case leaves the
    // host unknown.
    if (c.record) Rate(target, {70}, c.status);
    popup_->Show(target, 400, 300);
    EXPECT_EQ(popup_->target(), target) << "remembered either way";
    // Cases that must stay hidden wait only 150 ms. That is still well past the 10 ms show delay,
    // so a wrongly shown popup would be caught.
    EXPECT_EQ(WaitVisible(c.shown ? 3000 : 150), c.shown);
    // An immediate hide, so the next case starts from a hidden popup.
    popup_->Hide(false);
    EXPECT_FALSE(Visible());
  }
}

// Each shown row adds 52 pixels to a fixed 23: one row is 23 + 52 = 75, two rows are 23 + 104 =
// 127, and four rows are 23 + 208 = 231. Application 0 appears in every case.
TEST_F(Popup, HeightFollowsTheShownApplications) {
  struct Case {
    const char* name;
    int show1, show2, show4;  // -1: the default
    int height;
    std::vector<int> rows;
  } const cases[] = {
      {"defaults: four rows", -1, -1, -1, 231, {0, 1, 2, 4}},
      {"trustworthiness only", 0, 0, 0, 75, {0}},
      {"trustworthiness and privacy", 0, 1, 0, 127, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new popup: the settings are read through a short-lived cache.
    popup_ = std::make_unique<CZUVPopup>(&band_);
    const int shows[] = {c.show1, c.show2, c.show4};
    const wchar_t* names[] = {L"show_application_1", L"show_application_2", L"show_application_4"};
    for (int i = 0; i < 3; ++i) {
      // -1 is written as 1 rather than skipped, so a 0 left by an earlier case does not carry into
      // the defaults case.
      SetSetting(names[i], shows[i] < 0 ? 1 : static_cast<uint32_t>(shows[i]));
    }
    ShowAt(kTarget, 400, 300);
    EXPECT_EQ(popup_->height(), c.height);
    RECT r = Rect(popup_->window());
    EXPECT_EQ(r.bottom - r.top, c.height);
    // The width stays at 132 whatever the number of rows.
    EXPECT_EQ(r.right - r.left, 132);
    // All six applications are checked, so the rows that must be hidden are asserted too: 3 and 5
    // in every case, and 1 and 4 in the narrower ones.
    for (int application = 0; application < 6; ++application) {
      bool expected = std::find(c.rows.begin(), c.rows.end(), application) != c.rows.end();
      EXPECT_EQ(popup_->shown(application), expected) << application;
    }
  }
}

// Rating pictures change at 20, 40, 60 and 80, and -1 means no reputation. Confidence pictures
// change at 6, 12, 23, 34 and 45. Each boundary is tested from both sides, for example 5 and 6, or
// 22 and 23.
TEST_F(Popup, PicturesByLevelAndConfidence) {
  struct Level {
    int32_t value;
    const wchar_t* rating;
    const wchar_t* confidence;
  } const levels[] = {
      {-1, L"28_28_NO_REP_AVAILABLE", L"CONFIDENCE_0"}, {0, L"28_28_DANGER", L"CONFIDENCE_0"},
      {5, L"28_28_DANGER", L"CONFIDENCE_0"},           {6, L"28_28_DANGER", L"CONFIDENCE_1"},
      {11, L"28_28_DANGER", L"CONFIDENCE_1"},          {12, L"28_28_DANGER", L"CONFIDENCE_2"},
      {19, L"28_28_DANGER", L"CONFIDENCE_2"},          {20, L"28_28_NOT_SAFE", L"CONFIDENCE_2"},
      {22, L"28_28_NOT_SAFE", L"CONFIDENCE_2"},        {23, L"28_28_NOT_SAFE", L"CONFIDENCE_3"},
      {33, L"28_28_NOT_SAFE", L"CONFIDENCE_3"},        {34, L"28_28_NOT_SAFE", L"CONFIDENCE_4"},
      {39, L"28_28_NOT_SAFE", L"CONFIDENCE_4"},        {40, L"28_28_CAUTION", L"CONFIDENCE_4"},
      {44, L"28_28_CAUTION", L"CONFIDENCE_4"},         {45, L"28_28_CAUTION", L"CONFIDENCE_5"},
      {59, L"28_28_CAUTION", L"CONFIDENCE_5"},         {60, L"28_28_ALRIGHT", L"CONFIDENCE_5"},
      {79, L"28_28_ALRIGHT", L"CONFIDENCE_5"},         {80, L"28_28_TRUSTED", L"CONFIDENCE_5"},
      {100, L"28_28_TRUSTED", L"CONFIDENCE_5"},
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.value);
    EXPECT_EQ(CZUVPopup::RatingPicture(level.value, false), level.rating);
    // The accessible flag only adds the ACC_ prefix to the same rating picture. ConfidencePicture
    // takes no such flag.
    EXPECT_EQ(CZUVPopup::RatingPicture(level.value, true), std::wstring(L"ACC_") + level.rating);
    EXPECT_EQ(CZUVPopup::ConfidencePicture(level.value), level.confidence);
  }
}

TEST_F(Popup, AccessibleModeTakesTheHighContrastFamilyButThePlainConfidencePictures) {
  for (bool accessible : {false, true}) {
    SCOPED_TRACE(accessible);
    band_.accessible = accessible;
    // The popup is hidden first. Showing the same target while visible changes nothing, so without
    // this the second pass would keep the first pass's pictures.
    popup_->Hide(false);
    ShowAt(kTarget, 400, 300);
    const std::wstring acc = accessible ? L"ACC_" : L"";
    EXPECT_EQ(popup_->logo(), acc + L"POPUP_LOGO");
    EXPECT_EQ(popup_->ratingPicture(0), acc + L"28_28_TRUSTED");
    EXPECT_EQ(popup_->ratingPicture(2), acc + L"28_28_NOT_SAFE");
    EXPECT_EQ(popup_->ratingPicture(4), acc + L"28_28_DANGER");
    // The confidence picture is the same in both modes, which is why no prefix is added here.
    EXPECT_EQ(popup_->confidencePicture(0), L"CONFIDENCE_5");
    // The pictures are drawn: the logo strip and the badge are not the white background.
    auto picture = Picture(popup_->window());
    ASSERT_TRUE(picture);
    // (20, 10) lies above the first row, which starts at y 21, so it samples the logo strip.
    EXPECT_NE(picture->PixelRgb(20, 10), 0xFFFFFFu) << "logo";
    // 12 + 14 and 21 + 18 + 14 aim at the middle of a 28-pixel badge whose top-left corner is (12,
    // 21 + 18).
    EXPECT_NE(picture->PixelRgb(12 + 14, 21 + 18 + 14), 0xFFFFFFu) << "first badge";
  }
}

TEST_F(Popup, PaintsTheFrameTheRowsAndTheSeparatorsButTheLast) {
  ShowAt(kTarget, 400, 300);
  auto picture = Picture(popup_->window());
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->height(), 231);
  // (0, 0) and (131, 230) are the first and last pixels of the 132 x 231 popup. Both lie on the
  // frame.
  EXPECT_EQ(picture->PixelRgb(0, 0), 0x9E9EA2u) << "frame";
  EXPECT_EQ(picture->PixelRgb(131, 230), 0x9E9EA2u) << "frame";
  EXPECT_EQ(picture->PixelRgb(120, 30), 0xFFFFFFu) << "background";
  // Separators under rows 1..3 at y + 50; none under the last (177 + 104 is not below 231).
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    // Row tops are 21 + row * 52. Row 0's separator line is therefore y 71, and row 3 would have
    // its at 227.
    int y = 21 + row * 52 + 50;
    EXPECT_EQ(picture->PixelRgb(60, y), row < 3 ? 0xF4F4F4u : 0xFFFFFFu);
    // x 5 stays white even on a separator line, because separators start at x 6.
    EXPECT_EQ(picture->PixelRgb(5, y), 0xFFFFFFu) << "from x = 6";
  }
  // A grey label in each row.
  for (int row = 0; row < 4; ++row) {
    bool grey = false;
    for (int y = 21 + row * 52 + 2; y < 21 + row * 52 + 17 && !grey; ++y) {
      for (int x = 11; x < 120 && !grey; ++x) {
        uint32_t p = picture->PixelRgb(x, y);
        // Grey means red equals blue, below 200, and not white. Rows 2 to 16 of each row are
        // scanned, across x 11 to 119.
        grey = p != 0xFFFFFFu && ((p >> 16) & 0xff) == (p & 0xff) && ((p >> 16) & 0xff) < 200;
      }
    }
    EXPECT_TRUE(grey) << "label of row " << row;
  }
  // A screenshot is written only when ZUV_SCREENSHOTS names a folder. Otherwise nothing is
  // written.
  if (const char* dir = std::getenv("ZUV_SCREENSHOTS")) {
    std::string error;
    EXPECT_TRUE(zu::WriteScreenPng(std::string(dir) + "/popup.png", error)) << error;
  }
}

// --- Where it goes --------------------------------------------------------------------------

TEST_F(Popup, GoesBesideThePointerInsideTheBrowserWindow) {
  // Placement keeps 2 * SM_CYHSCROLL from the frame's bottom and 2 * SM_CXVSCROLL from its right,
  // as the expected corners below show.
  const int hs = GetSystemMetrics(SM_CYHSCROLL), vs = GetSystemMetrics(SM_CXVSCROLL);
  const RECT b = kFrame;  // 100, 80 - 1124, 860
  // The popup height with the default four rows.
  const int h = 231;
  struct Case {
    const char* name;
    POINT pointer;
    bool shown;
    POINT corner;
  } const cases[] = {
      {"below right of the pointer", {400, 300}, true, {420, 320}},
      {"just fits below", {400, static_cast<int>(b.bottom - 2 * hs - h - 20)}, true,
       {420, static_cast<int>(b.bottom - 2 * hs - h)}},
      {"near the bottom: above the pointer", {400, static_cast<int>(b.bottom - 2 * hs - h - 19)}, true,
       {420, static_cast<int>(b.bottom - 2 * hs - h - 19 - h - 20)}},
      {"at the very bottom", {400, 850}, true, {420, 850 - h - 20}},
      {"near the right edge: moved left to end there", {1000, 300}, true,
       {static_cast<int>(b.right - 2 * vs - 132), 320}},
      {"bottom right corner", {1100, 840}, true, {static_cast<int>(b.right - 2 * vs - 132), 840 - h - 20}},
      {"no room above either", {400, 200}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    popup_->Hide(false);
    // Only the last case shrinks the frame, to 300 high (bottom 380). Below, 200 + 20 + 231
    // overshoots the bottom; above, 200 - 20 - 231 = -51 is above the frame's top at 80. No later
    // case sees the smaller frame.
    if (!c.shown) MoveWindow(frame_, b.left, b.top, b.right - b.left, 300, true);
    popup_->Show(kTarget, c.pointer.x, c.pointer.y);
    // The popup appears 20 pixels right of and below the pointer, or 20 + h above it. For example,
    // (400, 300) gives (420, 320), and y 850 gives 850 - 251 = 599.
    ASSERT_EQ(WaitVisible(c.shown ? 3000 : 150), c.shown);
    if (!c.shown) continue;
    RECT r = Rect(popup_->window());
    EXPECT_EQ(r.left, c.corner.x);
    EXPECT_EQ(r.top, c.corner.y);
  }
}

TEST_F(Popup, ABrowserNarrowerThanThePopupGetsNone) {
  // At 140 pixels wide, the right-edge margin of 2 * SM_CXVSCROLL seen above leaves too little
  // room for the 132-wide popup.
  MoveWindow(frame_, 100, 80, 140, 600, true);
  popup_->Show(kTarget, 150, 200);
  EXPECT_FALSE(WaitVisible(150));
}

TEST_F(Popup, WithoutABrowserWindowNothingIsMade) {
  // Without a browser window, Show makes no window, and Hide(false) still returns normally.
  band_.browser = nullptr;
  popup_->Show(kTarget, 400, 300);
  EXPECT_EQ(popup_->window(), nullptr);
  popup_->Hide(false);  // harmless
}

// --- Timers -----------------------------------------------------------------------------------

TEST_F(Popup, OpensAfterTheShowDelayFromTheSettings) {
  SetSetting(L"popup_show_delay", 400);
  popup_ = std::make_unique<CZUVPopup>(&band_);
  auto start = std::chrono::steady_clock::now();
  popup_->Show(kTarget, 400, 300);
  // Just after Show the window exists but is hidden and disabled. It appears only once the 400 ms
  // timer fires.
  EXPECT_FALSE(Visible());
  ASSERT_NE(popup_->window(), nullptr);
  EXPECT_FALSE(IsWindowEnabled(popup_->window())) << "a disabled popup";
  EXPECT_TRUE(WaitVisible(5000));
  // The timers count whole milliseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(390));
  EXPECT_EQ(GetActiveWindow(), nullptr) << "shown without activation";
  // The window is disabled, so SetFocus on it has no previous focus to return, and the focus stays
  // elsewhere.
  EXPECT_EQ(SetFocus(popup_->window()), nullptr);
  EXPECT_NE(GetFocus(), popup_->window()) << "never takes the focus";
}

TEST_F(Popup, TheSameTargetWhileVisibleChangesNothingAnotherRestarts) {
  SetSetting(L"popup_show_delay", 150);
  popup_ = std::make_unique<CZUVPopup>(&band_);
  ShowAt(kTarget, 400, 300);
  RECT before = Rect(popup_->window());
  // Another icon of the same site, further down: no hide, no new delay, no move.
  popup_->Show(kTarget, 400, 360);
  EXPECT_TRUE(Visible());
  EXPECT_EQ(Rect(popup_->window()), before);
  // Another site: hidden, moved, shown again after the delay.
  Rate(L"other.example", {30});
  // A new target hides the popup at once. After the delay it reopens at 360 + 20 = 380.
  popup_->Show(L"other.example", 400, 360);
  EXPECT_FALSE(Visible());
  EXPECT_TRUE(WaitVisible());
  EXPECT_EQ(Rect(popup_->window()).top, 380);
  EXPECT_EQ(popup_->target(), L"other.example");
}

TEST_F(Popup, ADelayedHideWaitsForThePointerToLeaveThePopup) {
  SetSetting(L"popup_hide_delay", 100);
  popup_ = std::make_unique<CZUVPopup>(&band_);
  ShowAt(kTarget, 400, 300);
  // The pointer moves from the icon onto the popup.
  zu::InjectMouseMove(Centre());
  // The first Hide(true) starts the 100 ms hide delay. The second Hide(true) must not start
  // another.
  popup_->Hide(true);
  EXPECT_TRUE(popup_->hidePending());
  popup_->Hide(true);  // a second leave does not start another delay
  // 400 ms is four times the hide delay, yet the popup stays because the pointer rests on it.
  Pump(400);
  EXPECT_TRUE(Visible()) << "the pointer rests on the popup";
  EXPECT_TRUE(band_.navigations.empty()) << "a mere move over it is not a click";
  zu::InjectMouseMove(POINT{5, 5});
  // Once the pointer leaves, the pending hide completes and clears hidePending.
  EXPECT_TRUE(WaitHidden());
  EXPECT_FALSE(popup_->hidePending());
}

TEST_F(Popup, AnImmediateHideAndAHideBeforeTheDelayEnds) {
  ShowAt(kTarget, 400, 300);
  popup_->Hide(false);
  EXPECT_FALSE(Visible());
  // Leaving the icon before the show delay ran out: it never opens.
  SetSetting(L"popup_show_delay", 200);
  popup_ = std::make_unique<CZUVPopup>(&band_);
  popup_->Show(kTarget, 400, 300);
  // The popup is not visible yet, so no hide is pending. The Hide still stops the pending show,
  // because the popup never opens within 500 ms against a 200 ms delay.
  popup_->Hide(true);
  EXPECT_FALSE(popup_->hidePending()) << "nothing visible to hide";
  EXPECT_FALSE(WaitVisible(500));
}

TEST_F(Popup, TheWatchdogHidesAPopupThatLostItsWayOutUnlessThePointerRestsOnIt) {
  ShowAt(kTarget, 400, 300);
  zu::InjectMouseMove(Centre());
  // Sending WM_TIMER with the watchdog id runs the check at once instead of waiting for the timer.
  // The popup survives while the pointer is on it.
  EXPECT_EQ(SendMessage(popup_->window(), WM_TIMER, CZUVPopup::kWatchdogTimer, 0), 0);
  EXPECT_TRUE(Visible());
  zu::InjectMouseMove(POINT{5, 5});
  SendMessage(popup_->window(), WM_TIMER, CZUVPopup::kWatchdogTimer, 0);
  EXPECT_FALSE(Visible());
  // Another timer id is not the popup's.
  ShowAt(kTarget, 400, 300);
  zu::InjectMouseMove(POINT{5, 5});
  // Id 99 is not the watchdog's. The popup stays visible even with the pointer away and returns 0.
  EXPECT_EQ(SendMessage(popup_->window(), WM_TIMER, 99, 0), 0);
  EXPECT_TRUE(Visible());
}

// --- The click ---------------------------------------------------------------------------------

TEST_F(Popup, AClickOpensTheScorecardInANewTab) {
  std::wstring scorecard;
  // String resource 115 is the scorecard prefix. The target is appended to it.
  ASSERT_TRUE(ZUVLoadString(scorecard, 115));
  struct Case {
    const char* name;
    zu::MouseButton button;
    bool down;
    bool opens;
  } const cases[] = {
      {"left button down", zu::MouseButton::Left, true, true},
      {"left button up", zu::MouseButton::Left, false, false},
      {"right button down", zu::MouseButton::Right, true, false},
      {"right button up", zu::MouseButton::Right, false, true},
      {"middle button down", zu::MouseButton::Middle, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    band_.navigations.clear();
    popup_->Hide(false);
    ShowAt(kTarget, 400, 300);
    // The popup is disabled. The test expects the click to reach it only as WM_SETCURSOR, which is
    // why the cursor is checked as "hand" either way.
    zu::InjectMouseButton(Centre(), c.button, c.down);
    zu::DrainMessages();
    EXPECT_EQ(zu::CursorName(GetCursor()), "hand");
    // Opening the scorecard also hides the popup.
    EXPECT_EQ(Visible(), !c.opens);
    if (c.opens) {
      ASSERT_EQ(band_.navigations.size(), 1u);
      EXPECT_EQ(band_.navigations[0].first, scorecard + kTarget);
      EXPECT_EQ(band_.navigations[0].second, 0x800);
    } else {
      EXPECT_TRUE(band_.navigations.empty());
    }
    EXPECT_EQ(GetActiveWindow(), nullptr) << "the click activates nothing";
  }
}

TEST_F(Popup, TracesItsSteps) {
  // The trace is reset and then started, so the trace holds only this test's steps.
  ZUVResetTraceForTesting();  // the fixture already decided it, without a trace
  StartTracing();
  popup_ = std::make_unique<CZUVPopup>(&band_);
  ShowAt(kTarget, 400, 300);
  // Asking for the picture makes the popup paint, so OnPaint appears in the trace.
  Picture(popup_->window());
  popup_->Hide(false);
  // Releasing the popup puts the destructor in the trace, followed by Destroy.
  popup_.reset();
  EXPECT_TRUE(InOrder(TraceText(), {"CZUVPopup::CZUVPopup()", "CZUVPopup::Show()", "CZUVPopup::Create()",
                                    "CZUVPopup::OnPaint()", "CZUVPopup::Hide()", "CZUVPopup::~CZUVPopup()",
                                    "CZUVPopup::Destroy()"}));
}

}  // namespace
