// The warning overlay over a browser-like window: finding and following the content view,
// the size rules of its picture (pixel probes on its own surface), the rating rows and the
// three links as a user clicks them.
#include <cmath>
#include <cstdlib>

#include "foundation/ZUVFoundation.h"
#include "tests/ui/OverlayFixture.h"
#include "ui/ZUVWarning.h"

namespace zu = zuv::user32;

namespace {

using zuvtest::OverlayTest;

// Black must be exactly 0. White allows any channel above 200, so antialiased near-white pixels
// also count.
bool IsBlack(uint32_t rgb) { return rgb == 0; }
bool IsWhite(uint32_t rgb) { return ((rgb >> 16) & 0xff) > 200 && ((rgb >> 8) & 0xff) > 200 && (rgb & 0xff) > 200; }
bool IsLightBlue(uint32_t rgb) {
  int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  // The link colour: blue above 120, green above 100, and red above 40 but below blue.
  return b > 120 && g > 100 && r < b && r > 40;
}

// The first and last columns of rows [top, bottom) that hold a pixel passing `test`; -1 when
// none does.
template <typename Test>
std::pair<int, int> Columns(zuv::gdi::Surface& s, int top, int bottom, Test test) {
  // `first` is the smallest matching x over all rows, and `last` is the largest. Both stay -1 when
  // no pixel matches.
  int first = -1, last = -1;
  // Rows outside the surface are skipped, so callers may pass bands that run past its edges.
  for (int y = std::max(0, top); y < std::min(bottom, s.height()); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      if (!test(s.PixelRgb(x, y))) continue;
      if (first < 0 || x < first) first = x;
      last = std::max(last, x);
    }
  }
  return {first, last};
}

template <typename Test>
bool Any(zuv::gdi::Surface& s, RECT r, Test test) {
  // The rectangle is clipped to the surface. RECT{0, 0, width, height}, or a band reaching x 1024,
  // only reads pixels that exist.
  for (int y = std::max(0, r.top); y < std::min<int>(r.bottom, s.height()); ++y) {
    for (int x = std::max(0, r.left); x < std::min<int>(r.right, s.width()); ++x) {
      if (test(s.PixelRgb(x, y))) return true;
    }
  }
  return false;
}

// A link that was not drawn has an empty hit rectangle. DrawsWhatFitsTheContentView counts only
// non-empty ones.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Each test gets an overlay built over the fixture's band, with the browser-like frame and content
// view the fixture provides.
class Warning : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    warning_ = std::make_unique<CZUVWarning>(&band_);
  }
  void TearDown() override {
    // The overlay is released first, so it lets go of the windows it follows before the base
    // fixture tears them down.
    warning_.reset();
    OverlayTest::TearDown();
  }

  // The content view at `width` x `height`, below the tool strip.
  void SizeView(int width, int height) { ASSERT_TRUE(MoveWindow(view_, 0, kStripHeight, width, height, true)); }

  // Where the picture's top line is for a content view `height` high.
  static int PictureTop(int height) { return static_cast<int>(std::lround(height * CZUVWarning::kPictureTop)); }
  // The title line's top: below the picture and its 20-pixel gap.
  static int TitleTop(int height) { return PictureTop(height) + 112 + 20; }

  // A left click at a point of the overlay's client area, as the user makes it.
  void ClickAt(POINT client) {
    // Injected input takes screen coordinates, so the client point is converted through the
    // overlay window.
    POINT screen = client;
    ASSERT_TRUE(ClientToScreen(warning_->window(), &screen));
    zu::InjectMouseButton(screen, zu::MouseButton::Left, true);
    zu::InjectMouseButton(screen, zu::MouseButton::Left, false);
    // Down, up, then Settle, so the click's messages are handled before the test checks the
    // outcome.
    Settle();
  }
  // Finds the element with `id` (the last one, if several share it). It asserts the element was
  // drawn, then clicks the middle of its hit rectangle.
  void ClickElement(int id) {
    const RECT* hit = nullptr;
    for (const auto& element : warning_->elements()) {
      if (element.id == id) hit = &element.hit;
    }
    ASSERT_NE(hit, nullptr);
    ASSERT_FALSE(Empty(*hit));
    ClickAt(POINT{(hit->left + hit->right) / 2, (hit->top + hit->bottom) / 2});
  }

  // Writes the screen where ZUV_SCREENSHOTS names a folder (a person looks at it).
  static void Screenshot(const char* name) {
    const char* dir = std::getenv("ZUV_SCREENSHOTS");
    if (!dir) return;
    Settle();
    std::string error;
    EXPECT_TRUE(zu::WriteScreenPng(std::string(dir) + "/" + name, error)) << error;
  }

  std::unique_ptr<CZUVWarning> warning_;
};

// --- Finding and following the content view ---------------------------------------------

TEST_F(Warning, LiesOverTheFirstVisibleContentViewFoundByItsClassAmongTheBrowsersChildren) {
  // A hidden view first, the visible one inside a container, as a browser with tabs has.
  HWND hidden = MakeView(frame_, kStripHeight, false);
  // The fixture's own view is destroyed. The only visible view is then the one inside the
  // container, 20 pixels down.
  DestroyWindow(view_);
  HWND tabs = CreateWindowEx(0, zuvtest::kStripClass, L"", WS_CHILD | WS_VISIBLE, 0, kStripHeight, 1024, 700, frame_,
                             nullptr, nullptr, nullptr);
  view_ = MakeView(tabs, 20, true);
  // Rating 10 for the host gives the overlay something to warn about.
  Rate(band_.host, {10});
  warning_->Show();
  Settle();
  ASSERT_NE(warning_->window(), nullptr);
  EXPECT_TRUE(IsWindowVisible(warning_->window()));
  // The hidden view found first among the children is passed over for the visible one.
  EXPECT_EQ(warning_->contentView(), view_);
  EXPECT_NE(warning_->contentView(), hidden);
  EXPECT_EQ(Rect(warning_->window()), Rect(view_));
  EXPECT_EQ(GetWindow(warning_->window(), GW_OWNER), frame_);
  EXPECT_EQ(GetActiveWindow(), nullptr) << "shown without activation";
  // Both the view and the frame carry the overlay pointer and a saved procedure while followed.
  for (HWND followed : {view_, frame_}) {
    EXPECT_EQ(GetProp(followed, CZUVWarning::kOverlayProperty), warning_.get());
    EXPECT_NE(GetProp(followed, CZUVWarning::kProcProperty), nullptr);
  }
}

TEST_F(Warning, IsLayeredAt230OrOpaqueWithoutTheLayeredFunction) {
  Rate(band_.host, {10});
  warning_->Show();
  COLORREF key;
  uint8_t alpha = 0;
  uint32_t flags = 0;
  // A layered overlay is drawn at alpha 230 through LWA_ALPHA only, with no colour key.
  ASSERT_TRUE(GetLayeredWindowAttributes(warning_->window(), &key, &alpha, &flags));
  EXPECT_EQ(alpha, 230);
  EXPECT_EQ(flags, LWA_ALPHA);

  CZUVWarning opaque(&band_);
  // This makes the second overlay behave as if the layered-window function were unavailable.
  opaque.ForgetLayeredFunctionForTesting();
  // The first overlay is destroyed before the second shows. Its Destroy undoes its subclassing, so
  // the second finds the view and frame unfollowed.
  warning_->Destroy();
  opaque.Show();
  ASSERT_NE(opaque.window(), nullptr);
  EXPECT_TRUE(IsWindowVisible(opaque.window()));
  // The overlay shows opaque, without WS_EX_LAYERED.
  EXPECT_EQ(GetWindowLongPtr(opaque.window(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
}

TEST_F(Warning, WithoutAContentViewIsNotShownAndLeavesTheBrowserAsItWas) {
  // With no visible content view, the overlay window is made but stays hidden. The frame keeps its
  // procedure and gets no properties.
  ShowWindow(view_, SW_HIDE);
  LONG_PTR frameProc = GetWindowLongPtr(frame_, GWLP_WNDPROC);
  Rate(band_.host, {10});
  warning_->Show();
  ASSERT_NE(warning_->window(), nullptr);
  EXPECT_FALSE(IsWindowVisible(warning_->window()));
  EXPECT_EQ(GetWindowLongPtr(frame_, GWLP_WNDPROC), frameProc);
  EXPECT_EQ(GetProp(frame_, CZUVWarning::kProcProperty), nullptr);
  EXPECT_EQ(GetProp(frame_, CZUVWarning::kOverlayProperty), nullptr);
}

TEST_F(Warning, WithoutABrowserWindowIsNotCreated) {
  band_.browser = nullptr;
  warning_->Show();
  EXPECT_EQ(warning_->window(), nullptr);
}

// Each case moves the frame and then resizes the view, as a browser would lay it out. The last
// case puts the frame at x -50.
TEST_F(Warning, FollowsTheContentViewWhenTheBrowserMovesOrResizes) {
  struct Case {
    const char* name;
    RECT frame;  // where the frame goes (screen)
    SIZE view;   // the view's new size, laid out by the browser
  } const cases[] = {
      {"frame moved", {300, 200, 1324, 980}, {1024, 700}},
      {"view sized", {300, 200, 1324, 980}, {800, 500}},
      {"frame sized, view laid out", {0, 0, 640, 480}, {640, 400}},
      {"frame moved off the left edge", {-50, 10, 590, 490}, {640, 400}},
  };
  Rate(band_.host, {10});
  warning_->Show();
  ASSERT_TRUE(IsWindowVisible(warning_->window()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoveWindow(frame_, c.frame.left, c.frame.top, c.frame.right - c.frame.left, c.frame.bottom - c.frame.top, true);
    SizeView(c.view.cx, c.view.cy);
    Settle();
    // After messages settle, the overlay rectangle matches the view's in each case.
    EXPECT_EQ(Rect(warning_->window()), Rect(view_));
  }
}

TEST_F(Warning, HideGivesTheWindowsTheirProceduresBackAndShowFollowsThemAgain) {
  LONG_PTR frameProc = GetWindowLongPtr(frame_, GWLP_WNDPROC);
  LONG_PTR viewProc = GetWindowLongPtr(view_, GWLP_WNDPROC);
  Rate(band_.host, {10});
  warning_->Show();
  // Show replaced the view's procedure. Hide must restore both the view's and the frame's
  // procedures.
  EXPECT_NE(GetWindowLongPtr(view_, GWLP_WNDPROC), viewProc);

  warning_->Hide();  // the user switched to another tab
  EXPECT_FALSE(IsWindowVisible(warning_->window()));
  EXPECT_EQ(GetWindowLongPtr(frame_, GWLP_WNDPROC), frameProc);
  EXPECT_EQ(GetWindowLongPtr(view_, GWLP_WNDPROC), viewProc);
  for (HWND followed : {view_, frame_}) {
    EXPECT_EQ(GetProp(followed, CZUVWarning::kProcProperty), nullptr);
    EXPECT_EQ(GetProp(followed, CZUVWarning::kOverlayProperty), nullptr);
  }
  // Moving a window that is no longer followed leaves the hidden overlay where it was.
  RECT before = Rect(warning_->window());
  // The frame is no longer followed, so moving it leaves the hidden overlay where it was.
  MoveWindow(frame_, 0, 0, 800, 600, true);
  EXPECT_EQ(Rect(warning_->window()), before);

  warning_->Show();  // and back
  EXPECT_TRUE(IsWindowVisible(warning_->window()));
  // Showing again follows the windows once more and lies over the view at its current place.
  EXPECT_EQ(Rect(warning_->window()), Rect(view_));
  EXPECT_EQ(GetProp(frame_, CZUVWarning::kOverlayProperty), warning_.get());
}

TEST_F(Warning, ASecondSubclassingOfTheSameWindowKeepsTheFirstPreviousProcedure) {
  LONG_PTR original = GetWindowLongPtr(view_, GWLP_WNDPROC);
  ASSERT_TRUE(warning_->SubClassWindow(view_));
  // The second call must not overwrite the saved procedure with the overlay's own. Otherwise
  // unsubclassing would put the overlay's procedure back instead of the original.
  ASSERT_TRUE(warning_->SubClassWindow(view_));
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetProp(view_, CZUVWarning::kProcProperty)), original);
  EXPECT_TRUE(warning_->UnSubClassWindow(view_));
  EXPECT_EQ(GetWindowLongPtr(view_, GWLP_WNDPROC), original);
  // Unsubclassing a window that is no longer subclassed still returns true and leaves its
  // procedure as it is.
  EXPECT_TRUE(warning_->UnSubClassWindow(view_)) << "always answers true";
  EXPECT_EQ(GetWindowLongPtr(view_, GWLP_WNDPROC), original);
}

// --- Size rules ---------------------------------------------------------------------------

TEST_F(Warning, DrawsWhatFitsTheContentView) {
  struct Case {
    const char* name;
    int width, height;
    bool picture, title, links;
  } const cases[] = {
      {"wide", 1024, 700, true, true, true},
      {"the narrowest content drawn whole", 356, 700, true, true, true},
      {"one pixel narrower: black and the picture", 355, 700, true, false, false},
      {"narrower than the picture", 127, 700, false, false, false},
      {"too low for the picture", 1024, 130, false, false, false},
      {"room for the picture only", 1024, 160, true, false, false},
      {"0.17 of the height rounds up (85.51)", 1024, 503, true, true, true},
      {"0.17 of the height rounds down (85.34)", 1024, 502, true, true, true},
  };
  Rate(band_.host, {10});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SizeView(c.width, c.height);
    warning_->Show();
    auto picture = Picture(warning_->window());
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), c.width);
    ASSERT_EQ(picture->height(), c.height);
    const int top = PictureTop(c.height), centre = c.width / 2;
    if (c.picture) {
      // Four probes down the centre column: black just above the sign's tip, lit at the tip and in
      // the sign, and black one line above the picture's top.
      EXPECT_TRUE(IsBlack(picture->PixelRgb(centre, top + 1))) << "above the sign's tip";
      EXPECT_FALSE(IsBlack(picture->PixelRgb(centre, top + 7))) << "the sign's tip";
      EXPECT_FALSE(IsBlack(picture->PixelRgb(centre, top + 60))) << "the sign";
      EXPECT_TRUE(IsBlack(picture->PixelRgb(centre, top - 1)));
    } else {
      // When the picture does not fit, nothing is drawn at all.
      EXPECT_FALSE(Any(*picture, RECT{0, 0, c.width, c.height}, [](uint32_t p) { return !IsBlack(p); }))
          << "all black";
    }
    const int title = TitleTop(c.height);
    // The title counts as drawn if any white pixel lies in its 31-pixel band.
    EXPECT_EQ(Any(*picture, RECT{0, title, c.width, title + 31}, IsWhite), c.title);
    int drawn = 0;
    for (const auto& element : warning_->elements()) {
      if (Empty(element.hit)) continue;
      ++drawn;
      EXPECT_GE(element.hit.left, 0);
      EXPECT_LE(element.hit.right, c.width);
      // Each drawn link lies within the width and shows link-blue pixels inside its hit rectangle.
      EXPECT_TRUE(Any(*picture, element.hit, IsLightBlue)) << "element " << element.id;
    }
    EXPECT_EQ(drawn, c.links ? 3 : 0);
    // Hide between cases, so the next Show lays out for the new size.
    warning_->Hide();
  }
}

TEST_F(Warning, LinksSitBelowTheRowsAtTheirOffsets) {
  Rate(band_.host, {10, 10});  // two rows
  SizeView(1024, 700);
  warning_->Show();
  Picture(warning_->window());
  // 119 (0.17 x 700) + 112 + 20, the title 31, two rows of 43.
  const int y = 119 + 132 + 31 + 2 * 43;
  const auto& elements = warning_->elements();
  ASSERT_EQ(elements.size(), 3u);
  // Each link is 20 pixels high with 10-pixel gaps: 388–408, 418–438 and 448–468.
  EXPECT_EQ(elements[0].hit.top, y + 20);
  EXPECT_EQ(elements[0].hit.bottom, y + 40);
  EXPECT_EQ(elements[1].hit.top, y + 40 + 10);
  EXPECT_EQ(elements[2].hit.bottom, y + 40 + 30 + 30);
  for (const auto& element : elements) {
    // Every link is centred on x 512, half of the 1024-wide view.
    EXPECT_NEAR((element.hit.left + element.hit.right) / 2.0, 512, 1) << "centred";
  }
  // Widths follow the text, so the first link is narrower than the second.
  EXPECT_LT(elements[0].hit.right - elements[0].hit.left, elements[1].hit.right - elements[1].hit.left)
      << "each as wide as its text";
}

TEST_F(Warning, ALongHostGivesWaySoThatThePrefixAndTheColonStayWhole) {
  SizeView(1024, 700);
  const int title = TitleTop(700);
  // Any lit pixel: the colon's thin dots are antialiased grey.
  auto white = [](uint32_t p) { return ((p >> 16) & 0xff) > 80; };

  band_.host = L"bad.example";
  Rate(band_.host, {10});
  warning_->Show();
  auto shortHost = Picture(warning_->window());
  // The lit columns of the short host's title line give its left and right ends.
  auto [shortLeft, shortRight] = Columns(*shortHost, title, title + 31, white);
  ASSERT_GE(shortLeft, 0);
  EXPECT_NEAR((shortLeft + shortRight) / 2.0, 512, 3) << "centred as a whole";
  warning_->Hide();

  band_.host = L"www";
  // Four labels of 40 'w's make a host of 175 characters, far wider than a 1024-pixel line.
  for (int label = 0; label < 4; ++label) band_.host += L"." + std::wstring(40, L'w');
  band_.host += L".example";
  Rate(band_.host, {10});
  warning_->Show();
  auto longHost = Picture(warning_->window());
  if (const char* dir = std::getenv("ZUV_SCREENSHOTS")) {
    std::string error;
    EXPECT_TRUE(zu::WriteWindowPng(warning_->window(), std::string(dir) + "/warning-long-host.png", error)) << error;
  }
  auto [longLeft, longRight] = Columns(*longHost, title, title + 31, white);
  // With the long host, the title line spans from x 2 or less to within 4 pixels of the right
  // edge.
  EXPECT_LE(longLeft, 2) << "the line fills the width";
  EXPECT_GE(longRight, 1024 - 4) << "up to the colon";
  // The prefix is drawn whole: the same pixels as beside a short host.
  for (int y = title; y < title + 31; ++y) {
    for (int x = 0; x < 80; ++x) {
      ASSERT_EQ(longHost->PixelRgb(longLeft + x, y), shortHost->PixelRgb(shortLeft + x, y)) << x << ", " << y;
    }
  }
  // The colon stands alone at the end: a black gap before its dots.
  int gap = 0;
  // Scans up to 10 columns left of the last lit column. It stops at the first column with no lit
  // pixel in the title band.
  for (int x = longRight - 2; x > longRight - 12 && gap == 0; --x) {
    bool blank = true;
    for (int y = title; y < title + 31; ++y) blank = blank && !white(longHost->PixelRgb(x, y));
    if (blank) gap = x;
  }
  EXPECT_GT(gap, 0) << "a gap between the cut host and the colon";
}

// --- Rating rows ----------------------------------------------------------------------------

TEST_F(Warning, ShowsARowPerApplicationThatWarnedWithTheUsersOwnRatingMarked) {
  // Trustworthiness warned by its reputation 15; privacy by the user's own testimony 30.
  Rate(band_.host, {15, 80, 80, 10, 80, 10}, CZUVCache::StatusQuery, {-1, -1, 30});
  SizeView(1024, 700);
  warning_->Show();
  ASSERT_TRUE(IsWindowVisible(warning_->window()));
  std::wstring privacy, yours;
  // Strings 135 and 144 are joined to make the privacy label with the "your rating" marker, as
  // checked at the end of this block.
  ASSERT_TRUE(ZUVLoadString(privacy, 135));
  ASSERT_TRUE(ZUVLoadString(yours, 144));
  struct Row {
    int application;
    bool shown;
    std::wstring label, picture;
  } const rows[] = {
      {0, true, L"Trustworthiness", L"32_32_DANGER"},
      {1, false, L"", L""},
      {2, true, privacy + yours, L"32_32_NOT_SAFE"},
      {3, false, L"", L""},  // never judged
      {4, false, L"", L""},
      {5, false, L"", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.application);
    EXPECT_EQ(warning_->shown(row.application), row.shown);
    EXPECT_EQ(warning_->label(row.application), row.label);
    EXPECT_EQ(warning_->picture(row.application), row.picture);
  }
  EXPECT_EQ(warning_->label(2), L"Privacy (your rating)");
  // The rows' pictures, 32 x 32 at (x0 + 106, y) with x0 = (1024 - 356) / 2.
  auto picture = Picture(warning_->window());
  // The content block is 356 wide and centred, so it starts at x0 = 334. The rows start below the
  // 31-pixel title, each 43 high.
  const int x0 = (1024 - 356) / 2, y = TitleTop(700) + 31;
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(IsBlack(picture->PixelRgb(x0 + 106 + 16, y + r * 43 + 16))) << "the badge";
    // The label starts right of the badge, from x0 + 142. Grey here means equal channels above 40.
    EXPECT_TRUE(Any(*picture, RECT{x0 + 142, y + r * 43 + 7, 1024, y + r * 43 + 43}, [](uint32_t p) {
      int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      return r > 40 && r == g && g == b;
    })) << "the grey label";
  }
  // Only two applications warned, so the third row's badge position stays black.
  EXPECT_TRUE(IsBlack(picture->PixelRgb(x0 + 106 + 16, y + 2 * 43 + 16))) << "no third row";
  Screenshot("warning.png");
}

TEST_F(Warning, AccessibleModeTakesTheHighContrastPictures) {
  band_.accessible = true;
  // Application 0 has neither a reputation nor a testimony. Application 1 warns by its reputation
  // of 25. For 2 and 4, the testimony decides.
  Rate(band_.host, {-1, 25, 45, -1, 90}, CZUVCache::StatusQuery, {-1, -1, 39, -1, 5});
  warning_->Show();
  EXPECT_FALSE(warning_->shown(0)) << "no reputation and no testimony";
  EXPECT_EQ(warning_->picture(1), L"ACC_32_32_NOT_SAFE");
  EXPECT_EQ(warning_->picture(2), L"ACC_32_32_NOT_SAFE") << "the user's 39, not the reputation";
  EXPECT_EQ(warning_->picture(4), L"ACC_32_32_DANGER") << "the user's 5 over a reputation of 90";
}

TEST_F(Warning, ARecordThatDidNotComeFromAQueryShowsNoRows) {
  // A record from a link batch (StatusLink) shows no rows, even with low ratings.
  Rate(band_.host, {10, 10}, CZUVCache::StatusLink);
  warning_->Show();
  for (int application = 0; application < ZUVApplicationCount; ++application) {
    EXPECT_FALSE(warning_->shown(application));
  }
}

// --- The pointer and the links ----------------------------------------------------------------

TEST_F(Warning, TheHandShowsOverLinksOnly) {
  Rate(band_.host, {10});
  warning_->Show();
  // Painting lays out the links, so elements()[1] has a real hit rectangle to aim at.
  Picture(warning_->window());
  const RECT& hit = warning_->elements()[1].hit;
  POINT over{(hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2};
  ClientToScreen(warning_->window(), &over);
  zu::InjectMouseMove(over);
  Settle();
  EXPECT_EQ(zu::CursorName(GetCursor()), "hand");
  // (10, 10) is away from every link, so the cursor returns to the arrow.
  POINT beside{10, 10};
  ClientToScreen(warning_->window(), &beside);
  zu::InjectMouseMove(beside);
  Settle();
  EXPECT_EQ(zu::CursorName(GetCursor()), "arrow");
}

TEST_F(Warning, GoToSiteSilencesTheHostInThisWindowOnly) {
  Rate(band_.host, {10});
  warning_->Show();
  Picture(warning_->window());
  // Go to site destroys the overlay, counts the host as warned once, and restores the page's
  // procedures. It neither navigates nor stores testimony.
  ClickElement(CZUVWarning::GoToSite);
  EXPECT_EQ(warning_->window(), nullptr) << "destroyed";
  EXPECT_EQ(warning_->Warned(band_.host), 1);
  EXPECT_EQ(GetProp(frame_, CZUVWarning::kProcProperty), nullptr) << "the page is usable again";
  EXPECT_TRUE(band_.navigations.empty());
  EXPECT_TRUE(band_.testimoniesFor.empty());

  // Away and back to the same host in the same window: no overlay.
  warning_->Show();
  ASSERT_NE(warning_->window(), nullptr);
  EXPECT_FALSE(IsWindowVisible(warning_->window()));
  // Another host still warns.
  band_.host = L"other.example";
  Rate(band_.host, {10});
  warning_->Show();
  EXPECT_TRUE(IsWindowVisible(warning_->window()));
  warning_->Destroy();
  // A new window (a new overlay) warns about the first host again.
  band_.host = L"bad.example";
  // The count is kept per overlay, so a new overlay starts at 0 for this host.
  CZUVWarning fresh(&band_);
  EXPECT_EQ(fresh.Warned(band_.host), 0);
  fresh.Show();
  EXPECT_TRUE(IsWindowVisible(fresh.window()));
}

TEST_F(Warning, AddToMyWhitelistStores70ForExactlyTheShownApplications) {
  // Trustworthiness and privacy warn; vendor reliability and child safety are fine.
  Rate(band_.host, {15, 80, 30, -1, 90});
  warning_->Show();
  Picture(warning_->window());
  ClickElement(CZUVWarning::AddToWhitelist);
  EXPECT_EQ(warning_->window(), nullptr);
  EXPECT_EQ(warning_->Warned(band_.host), 1);
  ASSERT_EQ(band_.testimoniesFor.size(), 1u);
  EXPECT_EQ(band_.testimoniesFor[0], band_.host);
  CZUVCache::CacheNode record;
  ASSERT_TRUE(Cache().Get(band_.host, record));
  const int32_t expected[6] = {70, -1, 70, -1, -1, -1};
  for (int application = 0; application < 6; ++application) {
    EXPECT_EQ(record.testimony[application], expected[application]) << application;
  }
  // `changed` is 1 after the click, marking the record as changed while the testimony waits to be
  // stored.
  EXPECT_EQ(record.changed, 1u) << "waiting for the pending store";
  // The testimonies now keep those applications from warning at level 39.
  for (int application : {0, 2}) EXPECT_EQ(band_.GetWarningType(record, application, 1), 0);
}

TEST_F(Warning, ViewDetailsOpensTheScorecardInTheSameWindow) {
  Rate(band_.host, {10});
  // The navigation is made to fail first. The overlay must stay shown and the host must not count
  // as warned.
  band_.navigateSucceeds = false;
  warning_->Show();
  Picture(warning_->window());
  ClickElement(CZUVWarning::ViewDetails);
  std::wstring scorecard;
  ASSERT_TRUE(ZUVLoadString(scorecard, 115));
  ASSERT_EQ(band_.navigations.size(), 1u);
  EXPECT_EQ(band_.navigations[0].first, scorecard + L"bad.example");
  // The flag passed with this navigation is 0. The popup's click passes 0x800.
  EXPECT_EQ(band_.navigations[0].second, 0);
  EXPECT_TRUE(IsWindowVisible(warning_->window())) << "stays while the navigation did not start";
  EXPECT_EQ(warning_->Warned(band_.host), 0);

  band_.navigateSucceeds = true;
  // Once the navigation succeeds, a second click on the same link destroys the overlay.
  ClickElement(CZUVWarning::ViewDetails);
  EXPECT_EQ(band_.navigations.size(), 2u);
  EXPECT_EQ(warning_->window(), nullptr);
}

TEST_F(Warning, AClickBesideTheLinksDoesNothing) {
  Rate(band_.host, {10});
  warning_->Show();
  Picture(warning_->window());
  ClickAt(POINT{5, 5});
  const RECT& hit = warning_->elements()[0].hit;
  // 3 pixels left of the first link's hit rectangle, on its middle line: just outside it.
  ClickAt(POINT{hit.left - 3, (hit.top + hit.bottom) / 2});
  EXPECT_TRUE(IsWindowVisible(warning_->window()));
  EXPECT_TRUE(band_.navigations.empty());
  EXPECT_EQ(warning_->Warned(band_.host), 0);
}

TEST_F(Warning, TracesItsSteps) {
  ZUVResetTraceForTesting();  // the fixture already decided it, without a trace
  StartTracing();
  Rate(band_.host, {10});
  {
    CZUVWarning warning(&band_);
    warning.Show();
    Picture(warning.window());
    const RECT& hit = warning.elements()[0].hit;
    POINT centre{(hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2};
    ClientToScreen(warning.window(), &centre);
    zu::InjectMouseButton(centre, zu::MouseButton::Left, true);
    zu::InjectMouseButton(centre, zu::MouseButton::Left, false);
    Settle();
  }
  // There are two SubClassWindow lines, one per followed window: the view and the frame. Clicking
  // the first element goes through OnClick and then Destroy, Hide and UnSubClassWindow.
  EXPECT_TRUE(InOrder(TraceText(), {"CZUVWarning::CZUVWarning()", "CZUVWarning::Show()", "CZUVWarning::Create()",
                                    "CZUVWarning::Restore()", "CZUVWarning::SubClassWindow(0x",
                                    "CZUVWarning::SubClassWindow(0x", "CZUVWarning::Update()",
                                    "CZUVWarning::Warned()", "CZUVWarning::OnPaint()", "CZUVWarning::OnClick()",
                                    "CZUVWarning::Destroy()", "CZUVWarning::Hide()",
                                    "CZUVWarning::UnSubClassWindow(0x", "CZUVWarning::~CZUVWarning()"}));
}

}  // namespace
