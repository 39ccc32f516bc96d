// The band's button window: the window class "ZUVBarClass" and its procedure, painting the
// status icon over the button face, the left click (the rating window), the middle click (the
// site's scorecard), the right-click menu, the one-shot timers that re-run the annotation
// after a frame loaded, and the small services the other windows ask of the band (the
// user-information list, the hand-over of changed ratings, the browser's window).
//
// Sections: tables; creating; the window procedure; painting; mouse; menu; timers; services.
#include "browser/ZUVBar.h"

#include "browser/ZUVMy.h"
#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Errors.h"
#include "platform/user32/Input.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "ui/ZUVBufferedPaint.h"

// --- Tables -----------------------------------------------------------------------------
namespace {

// The menu's commands are the string ids of their texts.
constexpr uint32_t kRefreshCommand = 146;
constexpr uint32_t kSettingsCommand = 147;
constexpr uint32_t kMySiteCommand = 148;
constexpr uint32_t kEnabledCommand = 149;
// These strings are addresses, not menu items: the settings page, the scorecard prefix that the
// host is appended to, and the my-site home page.
constexpr uint32_t kSettingsPageString = 113;
constexpr uint32_t kScorecardString = 115;
constexpr uint32_t kHomePageString = 154;

// OnPopup derives each item's flags from its row. GreyedWithoutHost greys the item while host_ is
// empty. CheckedWhenEnabled checks it while IsEnabled answers true. Plain items are always enabled
// and unchecked.
enum class MenuState { Plain, GreyedWithoutHost, CheckedWhenEnabled };
struct MenuRow {
  uint32_t stringId;  // 0: a separator
  MenuState state;
};
// In menu order, positions 1 to 6.
constexpr MenuRow kMenu[] = {
    {kRefreshCommand, MenuState::GreyedWithoutHost},  {0, MenuState::Plain},
    {kMySiteCommand, MenuState::Plain},               {kSettingsCommand, MenuState::Plain},
    {0, MenuState::Plain},                            {kEnabledCommand, MenuState::CheckedWhenEnabled},
};

struct ButtonTimer {
  UINT_PTR id;
  uint32_t delayMs;
};
// Timers 0, 1 and 2 fire after 1, 2 and 5 seconds. OnTimer kills each on its first tick, so one
// start gives at most three more annotation passes, spaced out while frames are still loading.
constexpr ButtonTimer kTimers[] = {{0, 1000}, {1, 2000}, {2, 5000}};

// Where the picture goes in the window, and its size.
constexpr int kIconX = 3, kIconY = 0, kIconSize = 24;

constexpr uint32_t kClassStyle = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
constexpr uint32_t kWindowStyle = WS_CHILD | WS_CLIPSIBLINGS;

// The part of the client area that reacts to clicks: 4 <= x <= 27, y <= 24.
bool InButton(int x, int y) { return x >= 4 && x <= 27 && y <= 24; }

// An address of the service's web site from the string table. The table names the default
// site; the setting "site_host" (the site the my-site cookies go to) replaces it when set.
bool LoadSiteAddress(uint32_t id, std::wstring& address) {
  // A string missing from the table fails the lookup, so the caller navigates nowhere.
  if (!ZUVLoadString(address, id)) return false;
  const std::wstring site = std::wstring(L"http://") + CZUVMy::kDefaultSiteHost + L"/";
  std::wstring host;
  if (address.starts_with(site) && CZUVPrefs(ZUV_KEY_MAIN).GetStr(L"site_host", host) && !host.empty()) {
    address.replace(0, site.size(), L"http://" + host + L"/");
  }
  return true;
}

}  // namespace

// --- Creating ---------------------------------------------------------------------------

bool CZUVBar::Create() {
  try {
    ZUV_TRACE(L"CZUVBar::Create()\n");
    // A second call, once the button exists, succeeds without making another window.
    if (button_) return true;
    if (!parent_) {
      CZUVError::ReportError(L"parent_", L"CZUVBar::Create", ZUV_WFILE, __LINE__);
      return false;
    }
    // A part that reports success but leaves the handle null also counts as failure. button_ is
    // reset so that a later Create starts again.
    if (!parts_->CreateButton(parent_, button_) || !button_) {
      button_ = nullptr;
      CZUVError::ReportError(L"button_", L"CZUVBar::Create", ZUV_WFILE, __LINE__);
      return false;
    }
    // When the rating window cannot be made, the band is closed with CloseDW(false) before Create
    // reports failure.
    if (!parts_->CreateRatingWindow(button_)) {
      CloseDW(false);
      CZUVError::ReportError(L"CreateRatingWindow", L"CZUVBar::Create", ZUV_WFILE, __LINE__);
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVBar::Create", false)
}

bool CZUVBar::CreateButtonWindow(HWND parent, HWND& button) {
  // button stays null on every failure path, so the caller never receives a half-made handle.
  button = nullptr;
  WNDCLASSW known;
  // The class is registered only when the process does not know it yet.
  if (!::GetClassInfo(nullptr, kButtonClass, &known)) {
    WNDCLASSW cls;
    cls.style = kClassStyle;
    cls.lpfnWndProc = WndProc;
    cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
    cls.lpszClassName = kButtonClass;
    // Another window's thread may have registered it in between.
    if (!RegisterClass(&cls) && zuv::platform::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      ZUV_TRACE(L"CZUVBar::Create: RegisterClass failed with %u\n", zuv::platform::GetLastError());
      return false;
    }
  }
  RECT rect;
  // The button covers the parent's whole client area. When that rectangle cannot be read, no
  // window is attempted.
  bool sized = GetClientRect(parent, &rect);
  button = sized ? CreateWindowEx(0, kButtonClass, nullptr, kWindowStyle, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, nullptr, nullptr, this)
                 : nullptr;
  if (!button) {
    ZUV_TRACE(L"CZUVBar::Create: CreateWindowEx failed with %u\n", zuv::platform::GetLastError());
    ZUV_TRACE(L"CZUVBar::Create: GetClientRect returned ( left: %ld, top: %ld, right: %ld, bottom: %ld ) for the "
              L"parent window\n",
              rect.left, rect.top, rect.right, rect.bottom);
    return false;
  }
  // WndProc finds the band through this user data. Until this line runs, the window's messages go
  // to DefWindowProc.
  SetWindowLongPtr(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

// --- The window procedure ---------------------------------------------------------------

LRESULT CZUVBar::WndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  auto* bar = reinterpret_cast<CZUVBar*>(GetWindowLongPtr(window, GWLP_USERDATA));
  // Messages that arrive before the user data is set, or after it has been cleared to 0, go to the
  // default procedure and never reach a band.
  if (!bar) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      bar->OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painting covers everything
    case WM_TIMER:
      bar->OnTimer(wParam);
      return 0;
    case WM_LBUTTONDOWN:
      // A click outside the button area falls through to DefWindowProc.
      if (bar->OnClick(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) return 0;
      break;
    case WM_RBUTTONUP:
      if (bar->OnPopup(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) return 0;
      break;
    case WM_MBUTTONDOWN:
      // The middle click is acted on wherever it lands in the window, and it still reaches
      // DefWindowProc.
      bar->OpenScorecard();
      break;
    default:
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// --- Painting ---------------------------------------------------------------------------

// Drawn off screen and copied in one piece, so that several status changes during one
// navigation do not flicker.
void CZUVBar::OnPaint() {
  try {
    ZUV_TRACE(L"CZUVBar::OnPaint()\n");
    CZUVBufferedPaint paint(button_);
    // When the buffered paint cannot start, nothing is drawn.
    if (!paint.ready()) return;
    // No theme function on this platform: the toolbar's background is the button face.
    FillRect(paint.dc(), &paint.client(), reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1)));
    // The picture's name comes from the status word via GetIconFromStatus. A zero return is
    // reported, but the frame is still shown with only the plain face.
    if (image_->DrawPNGFromResource(paint.dc(), paint.bitmap(), kIconX, kIconY, kIconSize, kIconSize, paint.width(),
                                    paint.height(), GetIconFromStatus()) == 0) {
      CZUVError::ReportError(L"DrawPNGFromResource", L"CZUVBar::OnPaint", ZUV_WFILE, __LINE__);
    }
    paint.Show();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVBar::OnPaint")
}

// --- Mouse ------------------------------------------------------------------------------

bool CZUVBar::OnClick(int x, int y) {
  try {
    ZUV_TRACE(L"CZUVBar::OnClick()\n");
    if (!InButton(x, y)) return false;
    // The status is brought up to date with ReasonClick before the toggle. The rating window reads
    // it back through CZUVBarWindowBand::GetStatus.
    UpdateBar(ReasonClick);
    parts_->ToggleRatingWindow();
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVBar::OnClick", false)
}

void CZUVBar::OpenScorecard() {
  try {
    // Without a host there is nothing to score. Otherwise the host is appended to the scorecard
    // address and opened in a new tab.
    if (host_.empty()) return;
    std::wstring address;
    if (!LoadSiteAddress(kScorecardString, address)) return;
    Navigate(address + host_, navOpenInNewTab);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVBar::WndProc")
}

// --- Menu -------------------------------------------------------------------------------

bool CZUVBar::OnPopup(int x, int y) {
  try {
    ZUV_TRACE(L"CZUVBar::OnPopup()\n");
    if (!InButton(x, y)) return false;
    HMENU menu = CreatePopupMenu();
    if (!menu) return false;
    const bool enabled = IsEnabled();
    // Rows are walked from last to first because AddMenuItem inserts each item at the top, so the
    // finished menu reads in kMenu's order.
    for (auto row = std::rbegin(kMenu); row != std::rend(kMenu); ++row) {
      bool checked = row->state == MenuState::CheckedWhenEnabled && enabled;
      bool usable = !(row->state == MenuState::GreyedWithoutHost && host_.empty());
      // If any row fails, the half-built menu is destroyed and the click falls through to
      // DefWindowProc.
      if (!AddMenuItem(row->stringId, menu, checked, false, usable)) {
        DestroyMenu(menu);
        return false;
      }
    }
    POINT at{x, y};
    // TrackPopupMenu takes screen coordinates, and the click arrived in client coordinates.
    ClientToScreen(button_, &at);
    // TPM_RETURNCMD makes the call return the chosen item's id, which is its string id, instead of
    // posting WM_COMMAND. It returns 0 when the menu is dismissed, and RunMenuCommand ignores 0.
    int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, button_, nullptr);
    RunMenuCommand(command > 0 ? static_cast<uint32_t>(command) : 0);
    DestroyMenu(menu);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVBar::OnPopup", false)
}

bool CZUVBar::AddMenuItem(uint32_t stringId, HMENU menu, bool checked, bool radio, bool enabled) {
  MENUITEMINFOW item;
  std::wstring text;
  if (stringId == 0) {
    item.fMask = MIIM_FTYPE;
    item.fType = MFT_SEPARATOR;
  } else {
    // An item whose text is missing or empty fails the whole menu.
    if (!ZUVLoadString(text, stringId) || text.empty()) return false;
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
    item.fType = radio ? MFT_RADIOCHECK : MFT_STRING;
    item.fState = (checked ? MFS_CHECKED : 0) | (enabled ? MFS_ENABLED : MFS_GRAYED);
    // The command id is the string id, which RunMenuCommand switches on.
    item.wID = stringId;
    item.dwTypeData = text.data();
    item.cch = static_cast<uint32_t>(text.size());
  }
  // The item is inserted by position at 0, so each new item goes above those already added.
  if (!InsertMenuItem(menu, 0, true, &item)) {
    ZUV_TRACE(L"CZUVBar::AddMenuItem: InsertMenuItem failed with %u\n", zuv::platform::GetLastError());
    return false;
  }
  return true;
}

void CZUVBar::RunMenuCommand(uint32_t command) {
  std::wstring address;
  switch (command) {
    case kRefreshCommand:
      // Refresh first marks host_'s cached record StatusInvalid and then runs UpdateBar. Without a
      // cache or a host, only the update runs.
      if (CZUVCache* cache = Cache(); cache && !host_.empty()) cache->SetStatus(host_, CZUVCache::StatusInvalid);
      UpdateBar(ReasonRefresh);
      break;
    case kMySiteCommand:
      // The home page address honours site_host. The settings page is used exactly as the string
      // table gives it.
      if (LoadSiteAddress(kHomePageString, address)) Navigate(address, navOpenInNewTab);
      break;
    case kSettingsCommand:
      if (ZUVLoadString(address, kSettingsPageString)) Navigate(address, navOpenInNewTab);
      break;
    case kEnabledCommand:
      SetEnabled(!IsEnabled());
      break;
    default:
      break;
  }
}

// --- Timers -----------------------------------------------------------------------------

void CZUVBar::StartButtonTimers(HWND button) {
  for (const ButtonTimer& timer : kTimers) SetTimer(button, timer.id, timer.delayMs, nullptr);
}

void CZUVBar::OnTimer(UINT_PTR id) {
  try {
    ZUV_TRACE(L"CZUVBar::OnTimer(%u)\n", static_cast<uint32_t>(id));
    // The timer is killed before any other work, so a missing browser or an exception below cannot
    // leave it repeating.
    KillTimer(button_, id);  // one-shot
    if (!browser_) return;
    ComPtr<IDispatch> document;
    // Each tick annotates the current document again, with again set to 1. A browser with no
    // document does nothing.
    if (SUCCEEDED(browser_->get_Document(document.Receive())) && document) UpdateSearch(document.get(), 1);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVBar::OnTimer")
}

// --- Services for the other windows -------------------------------------------------------

bool CZUVBar::GetUserInfo(UserInfoPosition& position, ZUVUserInfo& info) const {
  try {
    // An empty position starts at the head of userInfo_. ClearUserInfo empties the list, which
    // invalidates any position kept from before.
    if (!position) position = userInfo_.cbegin();
    if (*position == userInfo_.cend()) return false;
    info = **position;
    ++*position;
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVBar::GetUserInfo", false)
}

bool CZUVBar::UpdateTestimonies(const std::wstring& host) {
  try {
    ZUV_TRACE(L"CZUVBar::UpdateTestimonies(\"%s\")\n", host);
    CZUVCache* cache = Cache();
    CZUVCache::CacheNode record;
    if (!cache || !cache->Get(host, record)) return false;
    // An unchanged record has nothing to hand over and counts as success.
    if (!record.changed) return true;
    if (!CZUVAPI::StorePending(host, record.testimony)) {
      ZUV_TRACE(L"CZUVBar::UpdateTestimonies: StorePending failed\n");
      return false;
    }
    // The cache is marked pending only after StorePending has succeeded. The status is then
    // rebuilt with ReasonTestimonies.
    cache->SetPending(host);
    UpdateStatus(ReasonTestimonies);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVBar::UpdateTestimonies", false)
}

HWND CZUVBar::GetBrowserWindow() {
  ZUV_TRACE(L"CZUVBar::GetBrowserWindow()\n");
  HWND window = nullptr;
  // A handle that is not a live window is treated as no browser window.
  if (!browser_ || FAILED(browser_->get_HWND(window)) || !IsWindow(window)) return nullptr;
  return window;
}

bool CZUVBar::GetBrowserRect(RECT& rect) {
  ZUV_TRACE(L"CZUVBar::GetBrowserRect()\n");
  HWND window = GetBrowserWindow();
  // Answers false when there is no browser window or GetWindowRect fails.
  return window && GetWindowRect(window, &rect);
}
