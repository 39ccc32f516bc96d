// The band's button window in the window system: what it paints, where it takes clicks, its
// menu and what each entry does, its one-shot timers, and the services it offers the other
// windows. The button lives in a real toolbar strip window; the rest of the band's parts
// record what they were asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ZUVError.h"
#include "host/PageFetcher.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Text.h"
#include "platform/mshtml/Mshtml.h"
#include "platform/user32/Compositor.h"
#include "platform/user32/Input.h"
#include "platform/user32/Menu.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "tests/browser/BarFixture.h"
#include "ui/ZUVImage.h"

namespace zuvtest {
namespace {

namespace zu = zuv::user32;

// The recording parts with the button of the band's own parts: a real window, shown, painted,
// invalidated and timed as in the browser.
class ButtonParts final : public RecordingParts {
 public:
  explicit ButtonParts(PartsLog& log) : RecordingParts(log) {}

  // Records the call, then builds the real default parts from bar and lets them make the window.
  // bar must therefore be set before siting, and real_ exists only after this call, which the
  // other overrides rely on.
  bool CreateButton(HWND parent, HWND& button) override {
    RecordingParts::CreateButton(parent, button);
    real_ = CreateDefaultParts(bar);
    return real_->CreateButton(parent, button);
  }
  void ReparentButton(HWND button, HWND parent) override {
    RecordingParts::ReparentButton(button, parent);
    real_->ReparentButton(button, parent);
  }
  void ShowButton(HWND button, bool show) override {
    RecordingParts::ShowButton(button, show);
    real_->ShowButton(button, show);
  }
  void DestroyButton(HWND button) override {
    RecordingParts::DestroyButton(button);
    real_->DestroyButton(button);
  }
  void InvalidateButton(HWND button) override {
    RecordingParts::InvalidateButton(button);
    real_->InvalidateButton(button);
  }
  void StartButtonTimers(HWND button) override {
    RecordingParts::StartButtonTimers(button);
    real_->StartButtonTimers(button);
  }

  // Set by SiteButton between constructing the band and SetSite.
  CZUVBar* bar = nullptr;

 private:
  std::unique_ptr<IZUVBarParts> real_;
};

// The strip's place on the screen and its size: larger than the band's 30 x 24, so that the
// edges of the button's hit area lie inside the window.
constexpr RECT kStrip = {200, 100, 240, 130};
// 40 x 30 pixels.
constexpr int kWidth = kStrip.right - kStrip.left, kHeight = kStrip.bottom - kStrip.top;
constexpr wchar_t kStripClass[] = L"ZUVTestToolbarStrip";

// Replaced at check time by the system button-face colour, which is only known at run time.
constexpr uint32_t kFace = 0;  // marks a probe that must show the button face

// COLORREF keeps red in the low byte (0x00BBGGRR); this turns it into the 0x00RRGGBB form that
// PixelRgb returns. Example: RGB(0x10, 0x20, 0x30) is 0x00302010 and becomes 0x102030.
uint32_t Rgb(COLORREF color) { return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color); }

// The button as it should look: the button face, and `icon` drawn by the picture loader at
// (3, 0) over it, as 0x00RRGGBB rows top-down.
std::vector<uint32_t> ExpectedButton(const std::wstring& icon) {
  // A 40 x 30 memory bitmap is filled with the face colour, then the 24 x 24 picture is drawn at
  // (3, 0) with the loader the band uses.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  CZUVImage image;
  EXPECT_EQ(image.DrawPNGFromResource(dc, bitmap, 3, 0, 24, 24, kWidth, kHeight, icon), 24) << icon;
  BITMAPINFO info;
  info.bmiHeader.biWidth = kWidth;
  // A negative height asks for top-down rows, so row 0 comes first, matching the y loop in Shown.
  info.bmiHeader.biHeight = -kHeight;  // top-down
  std::vector<uint32_t> pixels(kWidth * kHeight);
  EXPECT_EQ(GetDIBits(dc, bitmap, 0, kHeight, pixels.data(), &info, DIB_RGB_COLORS), kHeight);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  // The high byte is dropped so the rows compare with Shown's 0x00RRGGBB values.
  for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

class BarButtonTest : public StripBarTest {
 protected:
  BarButtonTest() : StripBarTest(kStripClass, kStrip) {}

  // A band sited in the strip, shown, registered and painted.
  bool SiteButton(std::unique_ptr<ButtonParts> parts = nullptr) {
    if (!parts) parts = std::make_unique<ButtonParts>(log_);
    // The raw pointer is kept because the parts are moved into the band on the next line.
    ButtonParts* raw = parts.get();
    bar_ = ComPtr<CZUVBar>(new CZUVBar(std::move(parts)));
    // Must precede SetSite: siting calls CreateButton, which builds the real parts from this
    // pointer.
    raw->bar = bar_.get();
    if (FAILED(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())))) return false;
    button_ = bar_->button();
    bar_->ShowDW(true);
    // Siting counts as done only when the window exists and the service client is ready with no
    // request outstanding, so each test starts from a quiet state.
    return IsWindow(button_) && Pump([&] { return bar_->api()->IsReady() && bar_->api()->OutstandingRequests() == 0; });
  }

  // Lets every pending paint happen; false when the button still waits for one.
  bool Paint() {
    zu::DrainMessages();
    RECT pending;
    // GetUpdateRect returns false once no update region is left.
    return !GetUpdateRect(button_, &pending, false);
  }

  // What the screen shows of the button.
  std::vector<uint32_t> Shown() {
    std::vector<uint32_t> pixels;
    // The window's pixels as composed on the screen. An empty vector on failure makes
    // ExpectCurrentIcon's size check fail.
    std::shared_ptr<zuv::gdi::Surface> surface = zu::ComposeWindow(button_);
    if (!surface) return pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) pixels.push_back(surface->PixelRgb(x, y));
    }
    return pixels;
  }

  // The button shows the band's current icon over the button face, pixel for pixel.
  void ExpectCurrentIcon() {
    ASSERT_TRUE(Paint());
    const std::wstring icon = bar_->GetIconFromStatus();
    std::vector<uint32_t> expected = ExpectedButton(icon), shown = Shown();
    ASSERT_EQ(shown.size(), expected.size());
    const uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
    // Probes that carry meaning: the corners beside the picture, and its centre.
    struct Probe {
      int x, y;
      uint32_t want;
    };
    // The picture covers columns 3..26 and rows 0..23. (0, 0) and (2, 12) lie left of it, (27, 0)
    // right of it, (39, 29) below and right, and (15, 12) inside, where the expected bitmap gives
    // the colour.
    const Probe probes[] = {{0, 0, kFace}, {2, 12, kFace}, {27, 0, kFace}, {kWidth - 1, kHeight - 1, kFace},
                            {15, 12, expected[12 * kWidth + 15]}};
    for (const Probe& p : probes) {
      uint32_t want = p.want == kFace ? face : p.want;
      EXPECT_EQ(shown[p.y * kWidth + p.x], want) << "at " << p.x << "," << p.y << " for " << zuv::platform::WideToUtf8(icon);
    }
    // Without this, a centre that happens to show the face colour would make the centre probe
    // prove nothing.
    EXPECT_NE(expected[12 * kWidth + 15], face) << "the picture covers its centre";
    // The whole comparison comes after the probes, so a failure reports the meaningful pixels
    // first.
    EXPECT_TRUE(shown == expected) << "the whole button for " << zuv::platform::WideToUtf8(icon);
  }

  // A right click at client (x, y) of the button, answered with the entry at `choice`.
  void RightClick(int choice, int x = 10, int y = 10) {
    zu::SetNextMenuChoice(choice);
    // The casts keep negative coordinates as their 16-bit words inside the lParam.
    SendMessage(button_, WM_RBUTTONUP, 0, MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
  }
  // Records a failure and returns an empty menu when no menu was tracked.
  static zu::TrackedMenu LastMenu() {
    zu::TrackedMenu menu;
    EXPECT_TRUE(zu::LastTrackedMenu(menu));
    return menu;
  }

  void UseDocument() {
    ComPtr<IHTMLDocument2> page;
    ASSERT_EQ(zuv::mshtml::ParseDocument("<html><body><p>frame</p></body></html>", L"http://ad.example/", page), S_OK);
    // Gives the fake browser a page, so the annotation timers have a document to search.
    browser_->document = ComPtr<IDispatch>(static_cast<IDispatch*>(page.get()));
  }
  void FrameComplete() {
    // DocumentComplete from frame_, a second fake browser, rather than from the top-level one.
    browser_->Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(static_cast<IWebBrowser2*>(frame_.get())), VARIANT(L"http://ad.example/")});
  }

  // The service's web site on loopback, as "site_host" names it.
  std::wstring SiteHost() const { return L"127.0.0.1:" + std::to_wstring(server_->httpPort()); }
  // The page at `url`, fetched as the browser would.
  static zuv::host::FetchResult Fetch(const std::wstring& url) {
    zuv::host::FetchResult result;
    bool done = false;
    auto fetch = zuv::host::PageFetch::Start(zuv::platform::WideToUtf8(url), zuv::host::FetchOptions{},
                                             [&](const zuv::host::FetchResult& r) {
                                               result = r;
                                               done = true;
                                             });
    EXPECT_TRUE(Pump([&] { return done; }));
    return result;
  }

  HWND button_ = nullptr;
  // Stands in for a frame's browser in the document-complete events.
  ComPtr<FakeBrowser> frame_{new FakeBrowser()};
};

TEST_F(BarButtonTest, TheButtonIsAChildOfTheStripFillingIt) {
  ASSERT_TRUE(SiteButton());
  wchar_t name[32] = {};
  ASSERT_GT(GetClassName(button_, name, 32), 0);
  EXPECT_EQ(std::wstring(name), CZUVBar::kButtonClass);
  EXPECT_EQ(GetParent(button_), strip_);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(button_, &rect));
  EXPECT_EQ(rect.left, kStrip.left);
  EXPECT_EQ(rect.top, kStrip.top);
  EXPECT_EQ(rect.right, kStrip.right);
  EXPECT_EQ(rect.bottom, kStrip.bottom);
  EXPECT_TRUE(IsWindowVisible(button_));
  bar_->ShowDW(false);
  EXPECT_FALSE(IsWindowVisible(button_));
  bar_->CloseDW(0);
  EXPECT_FALSE(IsWindow(button_));
  // Seeded with a non-null handle, so the check below shows that GetWindow wrote null.
  HWND none = reinterpret_cast<HWND>(1);
  bar_->GetWindow(none);
  EXPECT_EQ(none, nullptr);
}

// A rating window that cannot be made closes the band again: no button stays behind.
TEST_F(BarButtonTest, ARatingWindowThatCannotBeMadeFailsTheSiting) {
  class NoRatingWindow final : public RecordingParts {
   public:
    using RecordingParts::RecordingParts;
    // Records the call as the other parts do, then fails.
    bool CreateRatingWindow(HWND owner) override {
      RecordingParts::CreateRatingWindow(owner);
      return false;
    }
  };
  bar_ = ComPtr<CZUVBar>(new CZUVBar(std::make_unique<NoRatingWindow>(log_)));
  EXPECT_EQ(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())), E_FAIL);
  // The rating window is destroyed before the button, the reverse of the order they were made in.
  EXPECT_EQ(log_.Among({L"CreateButton", L"CreateRatingWindow", L"DestroyRatingWindow", L"DestroyButton"}),
            (Calls{L"CreateButton", L"CreateRatingWindow", L"DestroyRatingWindow", L"DestroyButton"}));
  EXPECT_EQ(bar_->button(), nullptr);
  // Failed siting leaves no event sink connected to the browser.
  EXPECT_EQ(browser_->Sinks(), 0u);
}

// A good, a poor and an unrated site: each icon over the button face, and each different.
TEST_F(BarButtonTest, ThePaintedButtonShowsTheStatusIconOverTheButtonFace) {
  struct Case {
    const wchar_t* host;
    int32_t reputation;
    const wchar_t* icon;
  };
  // Reputations 90, 10 and -1, each stored with confidence 50 before the visit, so the icon comes
  // from the cache.
  const Case cases[] = {
      {L"good.example", 90, L"24_24_NEW_TRUSTED"},
      {L"poor.example", 10, L"24_24_NEW_DANGER"},
      {L"unrated.example", -1, L"24_24_NO_REP_AVAILABLE"},
  };
  ASSERT_TRUE(SiteButton());
  // The icon shown before any page has been visited.
  ExpectCurrentIcon();
  std::vector<uint32_t> centres;
  for (const Case& c : cases) {
    SCOPED_TRACE(zuv::platform::WideToUtf8(c.host));
    PutRecord(c.host, CZUVCache::StatusQuery, c.reputation, 50);
    ASSERT_TRUE(Visit(std::wstring(L"http://") + c.host + L"/"));
    ASSERT_EQ(bar_->GetIconFromStatus(), c.icon);
    ExpectCurrentIcon();
    // The centre pixels prove that the three icons look different on the screen, not only by name.
    centres.push_back(Shown()[12 * kWidth + 15]);
  }
  EXPECT_NE(centres[0], centres[1]);
  EXPECT_NE(centres[1], centres[2]);
  EXPECT_NE(centres[0], centres[2]);
}

// A picture that cannot be drawn (here: it does not fit the window) is reported to the
// service; the button face is drawn all the same.
TEST_F(BarButtonTest, AnIconThatCannotBeDrawnIsReportedAndTheFaceIsStillPainted) {
  ASSERT_TRUE(SiteButton());
  ASSERT_TRUE(Paint());
  CZUVError::ResetForTesting();
  // Uninstall clears the sender at scope end, even when an assertion returns early, so later tests
  // send no reports.
  CZUVAPI::InstallErrorSender();  // as the module does when it attaches
  struct Uninstall {
    ~Uninstall() { CZUVError::SetSender(nullptr); }
  } uninstall;
  const size_t reports = Requests("error");
  // 20 x 20 is smaller than the 24 x 24 picture drawn from (3, 0).
  constexpr int kSmall = 20;
  ASSERT_TRUE(MoveWindow(button_, 0, 0, kSmall, kSmall, true));
  ASSERT_TRUE(Paint());
  std::shared_ptr<zuv::gdi::Surface> shown = zu::ComposeWindow(button_);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->width(), kSmall);
  const uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
  for (int y = 0; y < kSmall; ++y) {
    // Every pixel of the shrunk button is still the face colour.
    for (int x = 0; x < kSmall; ++x) ASSERT_EQ(shown->PixelRgb(x, y), face) << x << "," << y;
  }
  // The report goes out from its own one-shot client, so the test pumps until the service has
  // counted one more "error" request.
  ASSERT_TRUE(Pump([&] { return Requests("error") > reports; }));
  ASSERT_TRUE(WaitIdle());
}

// --- Clicks -------------------------------------------------------------------------------

struct HitCase {
  const char* name;
  uint16_t x, y;  // the mouse message's words
  bool inside;
};
// The words are read as signed 16-bit values: 0xFFFF is -1 and 0xFFFC is -4. The cases put the hit
// area at columns 4..27 (3 and 28 are outside) and rows up to 24 (25 is outside). The row -1
// counts as inside.
const HitCase kHits[] = {
    {"left of the picture", 3, 10, false},
    {"first column", 4, 10, true},
    {"last column", 27, 10, true},
    {"right of the picture", 28, 10, false},
    {"last row", 10, 24, true},
    {"below", 10, 25, false},
    {"y is signed: -1 is above", 10, 0xFFFF, true},
    {"x is signed: -4 is left", 0xFFFC, 10, false},
};

TEST_F(BarButtonTest, OnlyClicksInTheHitAreaToggleTheRatingWindow) {
  ASSERT_TRUE(SiteButton());
  for (const HitCase& c : kHits) {
    // The mark restricts the log to calls made by this case's message.
    size_t mark = log_.calls.size();
    SendMessage(button_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    Calls expected;
    // A hit refreshes the rating window and then toggles it. A miss makes neither call.
    if (c.inside) expected = {L"RefreshRatingWindow", L"ToggleRatingWindow"};
    EXPECT_EQ(log_.Among({L"RefreshRatingWindow", L"ToggleRatingWindow"}, mark), expected) << c.name;
  }
}

TEST_F(BarButtonTest, OnlyRightClicksInTheHitAreaOpenTheMenu) {
  ASSERT_TRUE(SiteButton());
  for (const HitCase& c : kHits) {
    // Signed coordinates, as a handler would decode them from the message words.
    const int x = static_cast<int16_t>(c.x), y = static_cast<int16_t>(c.y);
    // Choice 0 closes the menu without choosing an entry.
    zu::SetNextMenuChoice(0);
    EXPECT_EQ(bar_->OnPopup(x, y), c.inside) << c.name;
    POINT at{x, y};
    ClientToScreen(button_, &at);
    zu::TrackedMenu menu;
    // Comparing the screen point separates this case's menu from one tracked in an earlier case.
    bool tracked = zu::LastTrackedMenu(menu) && menu.at.x == at.x && menu.at.y == at.y;
    EXPECT_EQ(tracked, c.inside) << c.name;
  }
}

// A click as the user makes it: routed by the window system from the screen point.
TEST_F(BarButtonTest, AClickOnTheScreenReachesTheButton) {
  ASSERT_TRUE(SiteButton());
  size_t mark = log_.calls.size();
  // Client point (10, 10), inside the hit area, given as a screen point. Down and up are both
  // injected so the click is complete.
  zu::InjectMouseButton(POINT{kStrip.left + 10, kStrip.top + 10}, zu::MouseButton::Left, true);
  zu::InjectMouseButton(POINT{kStrip.left + 10, kStrip.top + 10}, zu::MouseButton::Left, false);
  zu::DrainMessages();
  EXPECT_EQ(log_.Among({L"ToggleRatingWindow"}, mark), Calls{L"ToggleRatingWindow"});
}

TEST_F(BarButtonTest, TheMiddleClickOpensTheScorecardInANewTabWhenThereIsAHost) {
  SetStr(L"site_host", SiteHost());
  ASSERT_TRUE(SiteButton());
  SendMessage(button_, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
  // Before any visit there is no host, so the middle click opens nothing.
  EXPECT_TRUE(browser_->navigations.empty());  // a blank window has no host
  PutRecord(L"example.com", CZUVCache::StatusQuery, 90, 50);
  ASSERT_TRUE(Visit(L"http://www.example.com/"));
  SendMessage(button_, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
  ASSERT_EQ(browser_->navigations.size(), 1u);
  EXPECT_EQ(browser_->navigations[0].url, L"http://" + SiteHost() + L"/scorecard/example.com");
  EXPECT_EQ(browser_->navigations[0].flags, 0x800);
  // Fetching the URL from the loopback site confirms that the scorecard path exists there.
  zuv::host::FetchResult page = Fetch(browser_->navigations[0].url);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Scorecard for example.com"), std::string::npos);
}

// --- The menu -----------------------------------------------------------------------------

TEST_F(BarButtonTest, TheMenuHasSixEntriesAndRefreshIsGreyedWithoutAHost) {
  ASSERT_TRUE(SiteButton());
  // Positions count from 1. Refresh is greyed without a host, so choosing it returns 0, as checked
  // below.
  RightClick(1);  // a greyed entry cannot be chosen
  zu::TrackedMenu menu = LastMenu();
  struct Row {
    const wchar_t* text;
    uint32_t id;
    bool separator, checked, grayed;
  };
  // The separators are at positions 2 and 5, so position 3 is My ZUV, 4 is Settings and 6 is
  // Enabled, the positions the later tests choose.
  const Row rows[] = {
      {L"&Refresh", 146, false, false, true}, {L"", 0, true, false, false},
      {L"My &ZUV…", 148, false, false, false}, {L"&Settings…", 147, false, false, false},
      {L"", 0, true, false, false},            {L"&Enabled", 149, false, true, false},
  };
  ASSERT_EQ(menu.entries.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const zu::MenuEntry& e = menu.entries[i];
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(e.separator, rows[i].separator);
    if (rows[i].separator) continue;
    EXPECT_EQ(e.text, rows[i].text);
    EXPECT_EQ(e.id, rows[i].id);
    EXPECT_EQ(e.checked, rows[i].checked);
    EXPECT_FALSE(e.radio);
    EXPECT_EQ(e.grayed, rows[i].grayed);
  }
  EXPECT_EQ(menu.chosen, 0);
  EXPECT_EQ(menu.flags & (TPM_RETURNCMD | TPM_RIGHTBUTTON), TPM_RETURNCMD | TPM_RIGHTBUTTON);
  // The menu opens at the click's screen point: (200 + 10, 100 + 10).
  EXPECT_EQ(menu.at.x, kStrip.left + 10);
  EXPECT_EQ(menu.at.y, kStrip.top + 10);
}

// Each item goes in front of the others, with the marks it was asked for.
TEST_F(BarButtonTest, MenuItemsArePrependedWithTheirMarks) {
  // AddMenuItem needs no sited band.
  bar_ = ComPtr<CZUVBar>(new CZUVBar(std::make_unique<RecordingParts>(log_)));
  HMENU menu = CreatePopupMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(bar_->AddMenuItem(149, menu, true, true, true));
  EXPECT_TRUE(bar_->AddMenuItem(0, menu, false, false, true));
  // Each item is inserted at position 0, so the menu reads in reverse order of the calls: 146, the
  // separator, then 149.
  EXPECT_TRUE(bar_->AddMenuItem(146, menu, false, false, false));
  // An id with no text fails and adds nothing, so the count below stays 3.
  EXPECT_FALSE(bar_->AddMenuItem(99999, menu, false, false, true)) << "a text the table does not have";
  struct Row {
    uint32_t type, state, id;
  };
  const Row rows[] = {{MFT_STRING, MFS_GRAYED, 146}, {MFT_SEPARATOR, 0, 0}, {MFT_RADIOCHECK, MFS_CHECKED, 149}};
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  for (uint32_t i = 0; i < 3; ++i) {
    MENUITEMINFOW info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
    ASSERT_TRUE(GetMenuItemInfo(menu, i, true, &info));
    EXPECT_EQ(info.fType, rows[i].type) << i;
    EXPECT_EQ(info.fState, rows[i].state) << i;
    // Separators are not checked for an id.
    if (rows[i].id) {
      EXPECT_EQ(info.wID, rows[i].id) << i;
    }
  }
  DestroyMenu(menu);
  // Adding to a destroyed menu fails.
  EXPECT_FALSE(bar_->AddMenuItem(146, menu, false, false, true)) << "a menu that is gone";
}

TEST_F(BarButtonTest, RefreshMarksTheRecordInvalidAndAsksTheServiceAgain) {
  ASSERT_TRUE(SiteButton());
  PutRecord(L"example.com", CZUVCache::StatusQuery, 90, 50);
  ASSERT_TRUE(Visit(L"http://example.com/"));
  ASSERT_TRUE(WaitIdle());
  const size_t queries = Requests("query");
  // An excellent status from the cache record alone. The query count taken above shows what
  // Refresh adds.
  ASSERT_TRUE(bar_->status() & BarRepExcellent);  // from the cache, without asking

  RightClick(1);
  EXPECT_FALSE(LastMenu().entries[0].grayed);
  EXPECT_EQ(LastMenu().chosen, 146);
  // The loading mark is set at once, before the answer arrives.
  EXPECT_TRUE(bar_->status() & BarLoading);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Requests("query"), queries + 1);
  // After the answer the record is back in the query status.
  EXPECT_EQ(Record(L"example.com").status, static_cast<uint32_t>(CZUVCache::StatusQuery));
}

TEST_F(BarButtonTest, WhileDisabledEnabledIsUncheckedAndChoosingItEnablesAndRepaints) {
  // Stored before siting, so the band starts disabled.
  SetBool(L"enabled", false);
  ASSERT_TRUE(SiteButton());
  PutRecord(L"example.com", CZUVCache::StatusQuery, 90, 50);
  ASSERT_TRUE(Visit(L"http://example.com/"));
  // A disabled band shows the not-in-use icon even for a well-rated site.
  ASSERT_EQ(bar_->GetIconFromStatus(), L"24_24_SOFTWARE_NOT_IN_USE");
  ExpectCurrentIcon();
  const std::vector<uint32_t> disabled = Shown();

  // Position 6 is Enabled.
  RightClick(6);
  EXPECT_FALSE(LastMenu().entries[5].checked);
  EXPECT_EQ(LastMenu().chosen, 149);
  EXPECT_TRUE(bar_->IsEnabled());
  bool stored = false;
  // Choosing Enabled also writes the preference.
  EXPECT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).GetBool(L"enabled", stored));
  EXPECT_TRUE(stored);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_NEW_TRUSTED");
  RECT pending;
  // The status change leaves an update region pending until the next paint.
  EXPECT_TRUE(GetUpdateRect(button_, &pending, false)) << "the button waits to be painted again";
  ExpectCurrentIcon();
  EXPECT_NE(Shown(), disabled);

  RightClick(6);  // and off again
  EXPECT_TRUE(LastMenu().entries[5].checked);
  EXPECT_FALSE(bar_->IsEnabled());
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_SOFTWARE_NOT_IN_USE");
}

TEST_F(BarButtonTest, MyZuvAndSettingsOpenInANewTab) {
  struct Case {
    int position;
    bool site;  // "site_host" names the service's site on loopback
    std::wstring url;
  };
  const Case cases[] = {
      {3, false, L"http://www.zuv.example/"},
      {3, true, L"http://" + SiteHost() + L"/"},
      {4, false, L"zuv:settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zuv::platform::WideToUtf8(c.url));
    if (c.site) SetStr(L"site_host", SiteHost());
    // The band is sited once for all cases. The second case changes site_host after siting, so the
    // link is built at click time.
    if (!bar_) {
      ASSERT_TRUE(SiteButton());
    }
    browser_->navigations.clear();
    RightClick(c.position);
    ASSERT_EQ(browser_->navigations.size(), 1u);
    EXPECT_EQ(browser_->navigations[0].url, c.url);
    EXPECT_EQ(browser_->navigations[0].flags, 0x800);
    if (c.site) {
      EXPECT_EQ(Fetch(c.url).status, 200);
    }
  }
}

// --- Timers -------------------------------------------------------------------------------

TEST_F(BarButtonTest, AFrameStartsOneShotTimersThatAnnotateThePageAgain) {
  ASSERT_TRUE(SiteButton());
  UseDocument();
  FrameComplete();
  // Timers 0 and 1 fire once each and are gone; timer 2 still waits.
  ASSERT_TRUE(Pump([&] { return log_.documentsSearched >= 2; }, 8000));
  EXPECT_FALSE(KillTimer(button_, 0));
  EXPECT_FALSE(KillTimer(button_, 1));
  EXPECT_TRUE(KillTimer(button_, 2));
  EXPECT_EQ(log_.documentsSearched, 2);
}

TEST_F(BarButtonTest, ASecondFrameWithinASecondRestartsTimerZero) {
  ASSERT_TRUE(SiteButton());
  UseDocument();
  FrameComplete();
  // Half of the first second, so timer 0 should not have fired yet.
  PumpFor(500);
  // If timer 0 has already fired, the restart cannot be told apart, so the test is skipped.
  if (log_.documentsSearched > 0) GTEST_SKIP() << "the machine was too slow to stay within the first second";
  const uint64_t second = zuv::platform::MonotonicMs();
  FrameComplete();
  ASSERT_TRUE(Pump([&] { return log_.documentsSearched >= 1; }, 8000));
  // Not the first timer's second, but one second after the restart; and only once.
  EXPECT_GE(zuv::platform::MonotonicMs() - second, 1000u);
  EXPECT_EQ(log_.documentsSearched, 1);
  EXPECT_FALSE(KillTimer(button_, 0)) << "timer 0 ran, once";
  // Timer 1 has not fired within this window.
  EXPECT_TRUE(KillTimer(button_, 1)) << "timer 1 still waits";
  EXPECT_TRUE(KillTimer(button_, 2));
}

// --- Services ------------------------------------------------------------------------------

TEST_F(BarButtonTest, TheStatusLevelMatchesOnlyTheServiceValueForRegistered) {
  ASSERT_TRUE(SiteButton());
  std::wstring registered, other;
  // The service's answers for both statuses give the exact values to compare against.
  ASSERT_TRUE(bar_->api()->Authenticate(L"zuv-status:registered", registered));
  ASSERT_TRUE(bar_->api()->Authenticate(L"zuv-status:unregistered", other));
  struct Case {
    const char* name;
    std::wstring stored;
    bool match;
  };
  const Case cases[] = {
      {"nothing stored", L"", false},
      {"the value for registered", registered, true},
      {"the value for another status", other, false},
      {"the value with a character more", registered + L"0", false},
  };
  for (const Case& c : cases) {
    SetStr(L"status_level", c.stored);
    EXPECT_EQ(bar_->IsStatusLevel(), c.match) << c.name;
  }
}

TEST_F(BarButtonTest, ChangedRatingsGoToThePendingStoreAndAreSubmitted) {
  ASSERT_TRUE(SiteButton());
  EXPECT_FALSE(bar_->UpdateTestimonies(L"nowhere.example"));  // no record

  PutRecord(L"example.com", CZUVCache::StatusQuery, 90, 50);
  const size_t submits = Requests("submit");
  // A record with nothing changed succeeds but writes no pending entry, as the next check shows.
  EXPECT_TRUE(bar_->UpdateTestimonies(L"example.com"));  // nothing changed: nothing to hand on
  std::wstring name;
  EXPECT_FALSE(CZUVPrefs(ZUV_KEY_PENDING).GetNext(name));

  // Setting a testimony marks the record as changed (1).
  ASSERT_TRUE(Cache().SetTestimony(L"example.com", 70, 0));
  ASSERT_EQ(Record(L"example.com").changed, 1u);
  EXPECT_TRUE(bar_->UpdateTestimonies(L"example.com"));
  // Handing the change on clears the mark and puts an entry into the pending store, from which
  // exactly one submit request goes out.
  EXPECT_EQ(Record(L"example.com").changed, 0u);
  EXPECT_TRUE(CZUVPrefs(ZUV_KEY_PENDING).GetNext(name));
  ASSERT_TRUE(Pump([&] { return Requests("submit") > submits; }));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Requests("submit"), submits + 1);
}

TEST_F(BarButtonTest, TheUserInformationListIsReadInOrderAndEnds) {
  ASSERT_TRUE(SiteButton());
  CZUVBar::UserInfoPosition position;
  ZUVUserInfo info;
  // The list is empty before anything is added.
  EXPECT_FALSE(bar_->GetUserInfo(position, info));
  for (const wchar_t* label : {L"first", L"second", L"third"}) {
    ZUVUserInfo added;
    added.label = label;
    ASSERT_TRUE(bar_->AddUserInfo(added));
  }
  // Back to the start of the list.
  position.reset();
  std::vector<std::wstring> labels;
  while (bar_->GetUserInfo(position, info)) labels.push_back(info.label);
  EXPECT_EQ(labels, (std::vector<std::wstring>{L"first", L"second", L"third"}));
  EXPECT_FALSE(bar_->GetUserInfo(position, info)) << "the end stays the end";
}

TEST_F(BarButtonTest, TheBrowserWindowIsAnsweredOnlyWhenItIsAWindow) {
  ASSERT_TRUE(SiteButton());
  RECT rect;
  EXPECT_EQ(bar_->GetBrowserWindow(), nullptr);  // the browser answers none
  EXPECT_FALSE(bar_->GetBrowserRect(rect));
  // An arbitrary handle that is not a window is not answered.
  browser_->hwnd = reinterpret_cast<HWND>(0x1234);  // not a window
  EXPECT_EQ(bar_->GetBrowserWindow(), nullptr);
  // With the strip as the browser window, its screen rectangle is the strip's.
  browser_->hwnd = strip_;
  EXPECT_EQ(bar_->GetBrowserWindow(), strip_);
  ASSERT_TRUE(bar_->GetBrowserRect(rect));
  EXPECT_EQ(rect.left, kStrip.left);
  EXPECT_EQ(rect.top, kStrip.top);
  EXPECT_EQ(rect.right, kStrip.right);
  EXPECT_EQ(rect.bottom, kStrip.bottom);
  browser_->hwnd = nullptr;
}

TEST_F(BarButtonTest, TheCurrentHostIsACopyOfTheBandsHost) {
  ASSERT_TRUE(SiteButton());
  EXPECT_EQ(bar_->GetCurrentHost(), L"");
  PutRecord(L"example.com", CZUVCache::StatusQuery, 90, 50);
  ASSERT_TRUE(Visit(L"http://www.example.com/a"));
  EXPECT_EQ(bar_->GetCurrentHost(), L"example.com");
}

}  // namespace
}  // namespace zuvtest
