// The rating window and the mouse: a slider's value from a point, rating by click and by
// drag, the preview under the mouse, state walks along rings of linked elements, closing by
// a click outside, the close button or the browser taking the focus (the rating then goes
// to the toolbar for the pending store), and the place under the button.
#include <dirent.h>

#include <set>
#include <string>

#include "foundation/ZUVTrace.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"

#include "platform/user32/SystemMetrics.h"
#include "tests/ui/RatingWindowFixture.h"

namespace {

namespace zu = zuv::user32;
using zuvtest::RatingWindowTest;
using zuvtest::SiteRatings;

// Gives all six applications the same reputation with a confidence of 40, so a test can show
// ratings without caring which application's row it touches.
SiteRatings Reputation(int32_t reputation) {
  SiteRatings r;
  for (int a = 0; a < 6; ++a) {
    r.reputation[a] = reputation;
    r.confidence[a] = 40;
  }
  return r;
}

// ---- A slider's value from a point ------------------------------------------------------

struct SliderCase {
  const char* name;
  int32_t dx;  // from the Privacy slider's left edge; the slider is 194 pixels wide
  // The value GetTestimonyFromPt must return for a point dx pixels right of the slider's left
  // edge.
  int32_t value;
};
void PrintTo(const SliderCase& c, std::ostream* os) { *os << c.name; }

class SliderValue : public RatingWindowTest, public ::testing::WithParamInterface<SliderCase> {};

// The value is dx * 100 / 194, truncated and clamped. Middle97 gives 97 * 100 / 194 = 50, and
// OneShortOfTheEnd gives 19300 / 194 = 99.48, so 99. Points left of the edge give 0, and points at
// or past 194 give 100.
TEST_P(SliderValue, IsTheShareOfTheSliderLeftOfThePointClampedTo0To100) {
  const SliderCase& c = GetParam();
  StoreRatings(Reputation(50));
  Open();
  const RECT slider = Rect(33);
  // Every expected value assumes a width of 194, so a changed slider width fails here rather than
  // as seven puzzling value mismatches.
  ASSERT_EQ(slider.right - slider.left, 194);
  EXPECT_EQ(window_.GetTestimonyFromPt(33, POINT{slider.left + c.dx, slider.top}), c.value);
}

// The name generator uses each case's name, so a failure reads as, for example,
// Cases/SliderValue.Middle97/… and not as an index.
INSTANTIATE_TEST_SUITE_P(Cases, SliderValue,
                         ::testing::Values(SliderCase{"FarLeft", -120, 0}, SliderCase{"OneLeft", -1, 0},
                                           SliderCase{"LeftEdge", 0, 0}, SliderCase{"Middle97", 97, 50},
                                           SliderCase{"OneShortOfTheEnd", 193, 99},
                                           SliderCase{"RightEdge", 194, 100}, SliderCase{"FarRight", 300, 100}),
                         [](const ::testing::TestParamInfo<SliderCase>& info) { return std::string(info.param.name); });

TEST_F(RatingWindowTest, NoValueWhileRatingsCannotBeGiven) {
  StoreRatings(Reputation(50));
  Open();
  // The status is changed after Open, so the slider is laid out but the toolbar reports that it is
  // loading. In that state, and for an id that is no slider, the result is -1.
  bar_.status = BarLoading;
  const RECT slider = Rect(33);
  EXPECT_EQ(window_.GetTestimonyFromPt(33, POINT{slider.left + 97, slider.top}), -1);
  EXPECT_EQ(window_.GetTestimonyFromPt(99, POINT{slider.left + 97, slider.top}), -1) << "no such slider";
}

// ---- Rating ----------------------------------------------------------------------------

TEST_F(RatingWindowTest, AClick97PixelsIntoThePrivacySliderStores50ForApplication2) {
  StoreRatings(Reputation(50));
  Open();
  const RECT slider = Rect(33);
  // The point is 8 pixels into the slider's height and 97 pixels along it, so it gives 50, as in
  // the Middle97 case.
  Click(POINT{slider.left + 97, slider.top + 8});
  const CZUVCache::CacheNode record = Record();
  // Slider 33 rates application 2. Only that application's testimony is set, and the record counts
  // one change.
  EXPECT_EQ(record.testimony[2], 50);
  EXPECT_EQ(record.changed, 1u);
  for (int a : {0, 1, 3, 4, 5}) EXPECT_EQ(record.testimony[a], -1) << a;
  ASSERT_EQ(bar_.reasons.size(), 1u);
  EXPECT_EQ(bar_.reasons[0], 8u) << "the toolbar updates with reason 8";
  EXPECT_EQ(window_.pressed(), 0) << "a rating click presses nothing";

  Paint();  // the toolbar's update repaints
  const RECT indicator = Rect(37);
  // Once rated, the indicator 37 is centred on the clicked point, and text 63 carries the label
  // for the value 50.
  EXPECT_EQ((indicator.left + indicator.right) / 2, slider.left + 97);
  EXPECT_EQ(TextOf(63), L"Unsatisfactory");
  EXPECT_EQ(window_.GetBlock(33)->states[StateNormal].picture, L"SLIDER_ACTIVE");
}

TEST_F(RatingWindowTest, ADragAlongASliderRatesAsItGoes) {
  StoreRatings(Reputation(50));
  Open();
  const RECT slider = Rect(31);
  const int y = slider.top + 8;
  // The button is pressed at 20 pixels, which gives 20 * 100 / 194 = 10.3, so 10 is stored at
  // once.
  zu::InjectMouseButton(Screen(POINT{slider.left + 20, y}), zu::MouseButton::Left, true);
  zu::DrainMessages();
  EXPECT_EQ(Record().testimony[0], 10);
  // With the button still held, a move to 150 pixels gives 15000 / 194 = 77.3, so the stored value
  // becomes 77.
  zu::InjectMouseMove(Screen(POINT{slider.left + 150, y}));  // the button still held
  zu::DrainMessages();
  EXPECT_EQ(Record().testimony[0], 77);
  // Past the slider's end, over its area: still the slider's group.
  zu::InjectMouseMove(Screen(POINT{slider.right + 5, y}));
  zu::DrainMessages();
  EXPECT_EQ(Record().testimony[0], 100);
  zu::InjectMouseButton(Screen(POINT{slider.right + 5, y}), zu::MouseButton::Left, false);
  zu::DrainMessages();
  // Each of the three stored values (10, 77, 100) triggers one update with reason 8. Releasing the
  // button adds none, and a drag never navigates.
  EXPECT_EQ(bar_.reasons, (std::vector<uint32_t>{8, 8, 8}));
  EXPECT_TRUE(bar_.navigations.empty());
}

TEST_F(RatingWindowTest, WithoutARatingTheIndicatorPreviewsTheMouseAndStoresNothing) {
  StoreRatings(Reputation(50));
  Open();
  const RECT slider = Rect(31);
  // This moves the mouse with no button held, so it only previews. Slider 31 belongs to
  // application 0, and its indicator is 35 and its label is text 61.
  MoveTo(POINT{slider.left + 97, slider.top + 8});
  Paint();
  ASSERT_TRUE(Visible(35));
  const RECT indicator = Rect(35);
  EXPECT_EQ((indicator.left + indicator.right) / 2, slider.left + 97);
  EXPECT_EQ(TextOf(61), L"Unsatisfactory");
  // A preview stores nothing: the testimony stays -1 and, below, no update reason is sent.
  EXPECT_EQ(Record().testimony[0], -1);
  EXPECT_NE(window_.GetBlock(31)->flags & ElemHover, 0u) << "the unrated slider hovers";

  // Leaving the slider hides the indicator again and empties its label.
  MoveTo(POINT{5, 5});  // off the slider
  Paint();
  EXPECT_FALSE(Visible(35));
  EXPECT_EQ(TextOf(61), L"");
  EXPECT_TRUE(bar_.reasons.empty());
}

// ---- State walks -----------------------------------------------------------------------

struct WalkCase {
  const char* name;
  int32_t start;
  // The flag bits the walk sets or clears, on the elements whose flags match mask.
  uint32_t bits;
  uint32_t mask;
  // Expected result. An empty set also means SetStatus returns false, because nothing changed.
  std::set<int32_t> set;  // the elements that carry the bits afterwards
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class StateWalk : public RatingWindowTest, public ::testing::WithParamInterface<WalkCase> {};

// Scans element ids 1 to 84 and collects those whose flags share any of the given bits.
std::set<int32_t> Carrying(CZUVWindow& window, uint32_t bits) {
  std::set<int32_t> ids;
  for (int32_t id = 1; id <= 84; ++id) {
    ZUVElement* element = window.GetElementById(id);
    if (element && (element->flags & bits)) ids.insert(id);
  }
  return ids;
}

TEST_P(StateWalk, SetsTheGroupAndClearsItAgain) {
  const WalkCase& c = GetParam();
  // SetStatus returns whether it changed any element. The same walk is then repeated to show that
  // it is idempotent, and undone to show that it leaves no bit behind.
  EXPECT_EQ(window_.SetStatus(c.bits, c.start, c.mask, true), !c.set.empty());
  EXPECT_EQ(Carrying(window_, c.bits), c.set);
  EXPECT_FALSE(window_.SetStatus(c.bits, c.start, c.mask, true)) << "a second walk changes nothing";
  EXPECT_EQ(window_.SetStatus(c.bits, c.start, c.mask, false), !c.set.empty());
  EXPECT_TRUE(Carrying(window_, c.bits).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateWalk,
    ::testing::Values(
        // The scorecard ring: 70 -> 39 -> 69 -> 39.
        WalkCase{"CommentLinkHoversTheScorecardGroup", 70, ElemHover, ElemHoverable, {39, 69, 70}},
        WalkCase{"ScorecardLinkHoversItselfAndTheBlock", 69, ElemHover, ElemHoverable, {39, 69}},
        // A slider area leads into the ring of its slider and indicator and must not go round.
        WalkCase{"SliderAreaHoversTheIndicator", 27, ElemHover, ElemHoverable, {35}},
        WalkCase{"SliderAreaPressesTheSlider", 28, ElemPressed, ElemPressable, {32}},
        WalkCase{"IndicatorPressesItsSlider", 37, ElemPressed, ElemPressable, {33}},
        WalkCase{"UpdateTextHoversItsBackground", 84, ElemHover, ElemHoverable, {44}},
        WalkCase{"CloseButtonAlone", 18, ElemPressed, ElemPressable, {18}},
        WalkCase{"PlainTextHoversNothingUpToTheTop", 57, ElemHover, ElemHoverable, {}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// Over text 70 only that text takes the hover bit, not 69 in the same ring, and the class-wide
// hovered() reports 70.
TEST_F(RatingWindowTest, OneScorecardTextUnderlinesAtATime) {
  StoreRatings(Reputation(50));
  Open();
  MoveTo(Centre(70));
  Paint();
  EXPECT_NE(window_.GetText(70)->flags & ElemHover, 0u);
  EXPECT_EQ(window_.GetText(69)->flags & ElemHover, 0u);
  EXPECT_EQ(CZUVWindow::hovered(), 70);
  // Moving to a plain part of a row clears the hover from the text and from its block 39.
  MoveTo(POINT{5, 200});  // a plain part of a row
  EXPECT_EQ(window_.GetText(70)->flags & ElemHover, 0u);
  EXPECT_EQ(window_.GetBlock(39)->flags & ElemHover, 0u);
}

// ---- Closing ---------------------------------------------------------------------------

TEST_F(RatingWindowTest, TheOpenWindowHoldsTheCaptureAndAClickOutsideClosesIt) {
  StoreRatings(Reputation(50));
  Open();
  // The open window holds the mouse capture, so a click outside it still reaches the window. That
  // is how the click at x = -20 closes it and releases the capture.
  EXPECT_EQ(GetCapture(), window_.window());
  Click(POINT{-20, 10});
  EXPECT_FALSE(window_.IsShown());
  EXPECT_EQ(GetCapture(), nullptr);
  // On closing, the site's host is passed to the toolbar once for the pending store, and the
  // update reason is 9.
  EXPECT_EQ(bar_.testimonies, std::vector<std::wstring>{bar_.host});
  EXPECT_EQ(bar_.reasons, std::vector<uint32_t>{9});
}

TEST_F(RatingWindowTest, TheBrowserTakingTheFocusClosesItAndHandsTheRatingOn) {
  StoreRatings(Reputation(50));
  Open();
  const RECT slider = Rect(33);
  Click(POINT{slider.left + 97, slider.top + 8});
  ASSERT_EQ(Record().testimony[2], 50);
  ASSERT_TRUE(zu::DriveFocus(browserWindow_));
  zu::DrainMessages();
  EXPECT_FALSE(window_.IsShown());
  EXPECT_EQ(bar_.testimonies, std::vector<std::wstring>{bar_.host}) << "the site's ratings go to the pending store";
  // The reasons are 8 for the rating click and then 9 for the close caused by the focus change.
  EXPECT_EQ(bar_.reasons, (std::vector<uint32_t>{8, 9}));
}

TEST_F(RatingWindowTest, TheCloseButtonClosesAndToggleOpensAgain) {
  // No ratings are stored here. The close button only hides the window, with no navigation, and
  // Toggle alternates between shown and hidden.
  Open();
  Click(Centre(18));
  EXPECT_FALSE(window_.IsShown());
  EXPECT_TRUE(bar_.navigations.empty());
  window_.Toggle();
  EXPECT_TRUE(window_.IsShown());
  window_.Toggle();
  EXPECT_FALSE(window_.IsShown());
}

TEST_F(RatingWindowTest, ALeftSiteHandsItsRatingsOnWhenTheWindowShowsTheNext) {
  StoreRatings(Reputation(50));
  Open();
  const std::wstring first = bar_.host;
  // Changing the host and repainting makes the window hand the previous host's ratings on and
  // target the new host.
  bar_.host = L"next." + first;
  Paint();
  EXPECT_EQ(bar_.testimonies, std::vector<std::wstring>{first});
  EXPECT_EQ(window_.target(), bar_.host);
}

TEST_F(RatingWindowTest, AFailedNavigationKeepsTheWindowOpen) {
  // The toolbar is told to fail the navigation, so the click on the guide link asks for the URL
  // shown but the window stays open.
  bar_.navigateResult = false;
  Open();
  Click(Centre(51));  // "Guide"
  ASSERT_EQ(bar_.navigations.size(), 1u);
  EXPECT_EQ(bar_.navigations[0], L"zuv:settings#guide 2048");
  EXPECT_TRUE(window_.IsShown());
}

// ---- The place under the button -------------------------------------------------------------

struct PlaceCase {
  const char* name;
  int32_t buttonLeft;  // screen x of the button window
  RECT browser;
  bool browserKnown;
  int32_t left;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class WindowPlace : public RatingWindowTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(WindowPlace, IsUnderTheButtonAndInsideTheBrowserAndTheScreen) {
  const PlaceCase& c = GetParam();
  // Moves only the button window's x, keeping its top and size, without activating it, so the
  // button's horizontal place is the only thing each case varies.
  SetWindowPos(button_, nullptr, c.buttonLeft, kButton.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  bar_.browser = c.browser;
  bar_.browserKnown = c.browserKnown;
  window_.Toggle();
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window_.window(), &rect));
  EXPECT_EQ(rect.left, c.left);
  // The window's top sits one border below the button, and its width is always 328, whatever the
  // left.
  EXPECT_EQ(rect.top, kButton.bottom + GetSystemMetrics(SM_CYBORDER));
  EXPECT_EQ(rect.right - rect.left, 328);
}

// The screen is 1280 wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlace,
    ::testing::Values(PlaceCase{"UnderTheButton", 100, {0, 0, 1000, 700}, true, 100},
                      PlaceCase{"LeftOfTheBrowser", 100, {200, 0, 1000, 700}, true, 200},
                      PlaceCase{"BrowserOffTheScreenLeft", -50 + 40, {-50, 0, 1000, 700}, true, 0},
                      PlaceCase{"PastTheBrowsersRightMovesLeft", 900, {0, 0, 1000, 700}, true, 602},
                      PlaceCase{"StillPastAfterTheMove", 990, {0, 0, 1000, 700}, true, 672},
                      PlaceCase{"NarrowBrowserStartsAtZero", 100, {0, 0, 300, 700}, true, 0},
                      PlaceCase{"BrowserPastTheScreen", 1200, {0, 0, 2000, 700}, true, 902},
                      PlaceCase{"NoBrowserRectangleMeansTheScreen", 1000, {0, 0, 0, 0}, false, 702}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

}  // namespace

// ---- Traces --------------------------------------------------------------------------------

namespace {

// Points the trace value in the registry at the profile folder and re-reads the setting, so the
// window's operations write their entries there.
TEST_F(RatingWindowTest, TracesTheEntriesOfItsOperations) {
  zuv::platform::RegKey key;
  ASSERT_EQ(key.Create(zuv::platform::Hive::CurrentUser, ZUV_KEY_MAIN), 0u);
  ASSERT_EQ(key.SetString(L"trace", zuv::platform::Utf8ToWide(profile_.dir() + "/trace")), 0u);
  ZUVResetTraceForTesting();
  ASSERT_TRUE(ZUVIsTracing());
  Open();
  window_.Update();
  Click(Centre(18));
  window_.Destroy();
  std::string trace;
  if (DIR* dir = opendir(profile_.dir().c_str())) {
    while (dirent* entry = readdir(dir)) {
      // Every file in the folder whose name begins with "trace." is read and concatenated, so each
      // entry is found whichever file holds it.
      if (std::string(entry->d_name).rfind("trace.", 0) == 0) {
        trace += zuvtest::ReadFile(profile_.dir() + "/" + entry->d_name);
      }
    }
    closedir(dir);
  }
  for (const char* line : {"CZUVWindow::Toggle()\n", "CZUVWindow::OnPaint()\n", "CZUVWindow::Update()\n",
                           "CZUVWindow::OnMouseDown()\n", "CZUVWindow::OnMouseUp()\n", "CZUVWindow::Destroy()\n"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  }
  // Resets again so the tracing state set up in this test does not carry into later tests.
  ZUVResetTraceForTesting();
}

}  // namespace
