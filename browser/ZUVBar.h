// CZUVBar: the toolbar band, one per browser window. It owns what belongs to the window (the
// service client, the my-site synchroniser, the image loader, the search annotator, the
// settings binding, the warning overlay, the rating window and the button window) and keeps
// the status word that the button shows for the window's page. It drives the windows and the
// page passes through IZUVBarParts, which a test replaces to watch what the band asked for.
//
// Sections of the class, by source file:
//   - the object, the browser site and its events (ZUVBar.cpp);
//   - the status pipeline: status word, reputation lookup, notices, icon and tooltip
//     (ZUVBarStatus.cpp);
//   - the warning and blocking policy, and navigation (ZUVBarWarning.cpp);
//   - the button window: painting, clicks, menu, timers, and the small services the band
//     offers the other windows (ZUVBarButton.cpp).
//
// Threads: everything runs on the thread of the browser window that made the band. The shared
// cache and the settings lock themselves.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "browser/ZUVBarOverlayBand.h"
#include "browser/ZUVBarParts.h"
#include "page/ZUVSearch.h"
#include "page/ZUVSearchPopup.h"
#include "page/ZUVSettings.h"
#include "cache/ZUVCache.h"
#include "foundation/ZUVModuleCount.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/com/PersistStream.h"
#include "platform/com/TypeInfo.h"
#include "platform/ie/BandStatus.h"
#include "platform/ie/WebBrowser.h"
#include "platform/kernel/Library.h"
#include "platform/user32/Menu.h"
#include "service/ZUVServiceLinks.h"
#include "ui/ZUVWindowBar.h"
#include "ui/ZUVImage.h"

class CZUVAPI;
class CZUVMy;
class CZUVWarning;
class CZUVWindow;

// The band's own dispatch interface: it receives the browser's events.
struct IZUVBar : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("5C0D2E8B-1F63-4A97-B2C4-6E8D1A0F3B51");
  using Base = IDispatch;
};

// Status word flags BarRepUnknown .. BarAccessible: ui/ZUVWindowBar.h, which the rating window
// reads them from.

// Update reasons (ReasonRegistered and ReasonQueryAnswered come with the service client).
inline constexpr uint32_t ReasonRefresh = 0;
inline constexpr uint32_t ReasonSite = 1;
inline constexpr uint32_t ReasonNavigateComplete = 2;
inline constexpr uint32_t ReasonDocumentComplete = 3;
inline constexpr uint32_t ReasonMyReload = 6;
inline constexpr uint32_t ReasonClick = 7;
inline constexpr uint32_t ReasonTestimonies = 8;
inline constexpr uint32_t ReasonWindowClosed = 9;
inline constexpr uint32_t ReasonSettingsSaved = 10;
static_assert(ReasonSettingsSaved == CZUVSettings::kReasonSettingsSaved);

// Warning types.
inline constexpr int WarningNone = 0;
inline constexpr int WarningShow = 1;
inline constexpr int WarningBlock = 2;

class CZUVBar final : public zuv::com::Object<IObjectWithSite, IPersistStream, IDeskBand, IZUVBar,
                                               IZUVBandStatus, IDispatchTypeInfo, IProvideClassInfo>,
                      public IZUVToolbar,
                      public IZUVSettingsBand,
                      public IZUVSearchBand {
 public:
  static constexpr CLSID kCLSID = ParseGuidConstant("8E4B6C1D-3A27-4F59-B0D8-2C7E9A5F1B60");

  static constexpr uint64_t kQueryWaitMs = 15000;
  static constexpr uint64_t kRetryFailedMs = 300000;
  static constexpr uint64_t kExpiryMs = 1800000;
  static constexpr uint32_t kMaxWarned = 100;

  static constexpr wchar_t kLoadingPage[] = L"zuv:loading";
  static constexpr wchar_t kBlockedPage[] = L"zuv:blocked";
  // The status text whose authentication value the service sends as "status_level" for a
  // registered user: the prefix is shared with the service.
  static constexpr wchar_t kStatusPrefix[] = L"zuv-status:";
  static constexpr wchar_t kRegisteredStatus[] = L"registered";
  // Where the browser's feature query lives (the platform library, already loaded).
  static constexpr char kUrlmonLibrary[] = "libzuvplatform.so";
  // The themed-background painter: a platform without themes has no such library.
  static constexpr char kThemeLibrary[] = "uxtheme.dll";

  // The class object's creator: a new band answering `iid`.
  static HRESULT CreateInstance(REFIID iid, void** object);

  // `parts` null: the parts this build has (CreateDefaultParts).
  explicit CZUVBar(std::unique_ptr<IZUVBarParts> parts = nullptr);
  CZUVBar(const CZUVBar&) = delete;
  CZUVBar& operator=(const CZUVBar&) = delete;

  HRESULT FinalConstruct();
  void FinalRelease();

  // --- IObjectWithSite (ZUVBar.cpp) ---
  HRESULT SetSite(IUnknown* site) override;
  HRESULT GetSite(REFIID iid, void** site) override;

  // --- IPersistStream ---
  HRESULT GetClassID(CLSID& clsid) override;
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return S_OK; }
  HRESULT Save(IStream*, bool) override { return S_OK; }
  HRESULT GetSizeMax(uint64_t&) override { return E_NOTIMPL; }

  // --- IDeskBand ---
  HRESULT GetWindow(HWND& window) override;
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }
  HRESULT ShowDW(bool show) override;
  HRESULT CloseDW(uint32_t reserved) override;
  HRESULT ResizeBorderDW(const RECT*, IUnknown*, bool) override { return E_NOTIMPL; }
  HRESULT GetBandInfo(uint32_t bandId, uint32_t viewMode, DESKBANDINFO* info) override;

  // --- Type information and the class's, from the type library (ZUVBarTypeInfo.cpp) ---
  HRESULT GetTypeInfoCount(uint32_t& count) override;
  HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override;
  HRESULT GetClassInfo(ITypeInfo** info) override;

  // --- IZUVBar: the browser's events ---
  HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) override;
  HRESULT Invoke(DISPID id, uint16_t flags, const DISPPARAMS& params, VARIANT* result) override;

  // --- IZUVBandStatus ---
  HRESULT GetStatusSnapshot(BandStatusSnapshot& snapshot) override;

  // --- IZUVToolbar: the service client's calls ---
  bool UpdateBar(uint32_t reason) override;
  bool UpdateMy() override;
  void SetServerMessage(const ZUVServerMessage& message) override { message_ = message; }
  void ClearUserInfo() override { userInfo_.clear(); }
  bool AddUserInfo(const ZUVUserInfo& info) override;
  bool UpdateSearch(IDispatch* document, uint32_t again) override;

  // --- Status pipeline (ZUVBarStatus.cpp) ---
  bool UpdateStatus(uint32_t reason);
  bool GetReputation(const std::wstring& host, CZUVCache::CacheNode& record);
  bool NoReputationsFor(const std::wstring& host);
  bool IsEnabled();
  bool SetEnabled(bool value);
  bool IsAccessible();
  // True when "status_level" holds the service's value for the "registered" status.
  bool IsStatusLevel() override;
  void UpdateUpdateStatus(uint32_t reason);
  void UpdateMessageStatus(uint32_t reason);
  void UpdateReputationStatus(const CZUVCache::CacheNode& record);
  std::wstring GetIconFromStatus();
  std::wstring GetDescription();

  // --- Warning and blocking (ZUVBarWarning.cpp) ---
  int GetWarningType(const CZUVCache::CacheNode& record, int application, int byWhom) override;
  int IsDangerous(const std::wstring& host, CZUVCache::CacheNode& record, bool count);
  bool IsBlockingEnabled();
  bool IsOffline();
  bool Navigate(const std::wstring& url, int32_t flags) override;
  bool Redirect(const std::wstring& page, std::wstring& location, int32_t flags, const std::wstring& host);
  bool CheckForRedirect(std::wstring& location, bool& onBlockedPage);

  // --- Page passes (ZUVBar.cpp) ---
  void UpdateDocument();
  // The search annotator's pass over `document` and its frames, for the parts: `missing`
  // receives the normalized targets to ask for, `matched` every target of an accepted link.
  bool AnnotateDocument(IDispatch* document, uint32_t again, std::set<std::wstring>& missing,
                        std::set<std::wstring>& matched);

  // --- Button window (ZUVBarButton.cpp) ---
  static constexpr wchar_t kButtonClass[] = L"ZUVBarClass";
  // Where GetUserInfo stands in the user-information list: empty before the first record.
  using UserInfoPosition = std::optional<std::list<ZUVUserInfo>::const_iterator>;

  // Creates the button window below the parent window, once, and the rating window it owns.
  bool Create();
  // The window procedure of "ZUVBarClass"; the band is the window's user data.
  static LRESULT WndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  // Each answers whether the mouse message at client (x, y) was the button's.
  bool OnClick(int x, int y);
  bool OnPopup(int x, int y);
  void OnTimer(UINT_PTR id);
  bool AddMenuItem(uint32_t stringId, HMENU menu, bool checked, bool radio, bool enabled);
  // The record at `position`, which then moves on; false past the last record.
  bool GetUserInfo(UserInfoPosition& position, ZUVUserInfo& info) const;
  // Hands the user's changed ratings of `host` to the pending store.
  bool UpdateTestimonies(const std::wstring& host);
  // The browser's top-level window, null when it has none; its screen rectangle.
  HWND GetBrowserWindow();
  bool GetBrowserRect(RECT& rect);
  std::wstring GetCurrentHost() const { return host_; }
  // The server message record, for the rating window.
  const ZUVServerMessage& GetServerMessage() const { return message_; }
  // The window-system half of Create, for the parts: registers "ZUVBarClass" once and makes
  // the button window below `parent`, filling its client area.
  bool CreateButtonWindow(HWND parent, HWND& button);
  // Starts the button's one-shot timers 0, 1 and 2; one that is still running starts again.
  static void StartButtonTimers(HWND button);
  HWND button() const { return button_; }

  // State for tests and the browser's status lines.
  uint32_t status() const { return status_; }
  const std::wstring& host() const { return host_; }
  CZUVAPI* api() const { return api_.get(); }
  CZUVSearch* search() { return &search_; }
  CZUVMy* my() const { return my_.get(); }
  CZUVSettings* settings() const { return settings_.get(); }
  CZUVWarning* warning() const { return warning_.get(); }
  CZUVWindow* window() const { return window_.get(); }
  bool onRedirectPage() const { return onRedirectPage_; }

 private:
  ~CZUVBar() override;

  // The steps of UpdateStatus after the switches and the identity.
  void UpdateLocation(uint32_t reason, bool& blocking, bool& onBlockedPage);
  void UpdateRatings(uint32_t reason, bool blocking, bool& onBlockedPage);
  // The warning decision once the host's ratings are known.
  void DecideWarning(uint32_t reason, CZUVCache::CacheNode& record, bool& onBlockedPage);
  void BeforeNavigate(const DISPPARAMS& params);
  // The before-navigation blocking of a top-frame navigation to `url`.
  void BlockBeforeNavigate(const std::wstring& url, const VARIANT& headers, IVariantRef* cancel);
  void DocumentComplete(const VARIANT& frame);
  void WindowStateChanged(uint32_t flags, uint32_t mask);
  void ShowWarning();
  void HideWarning();
  bool IsTopFrame(const VARIANT& frame) const;
  // The menu's command `command` (a string id of the menu's table; 0: nothing chosen).
  void RunMenuCommand(uint32_t command);
  // The middle click: the site's scorecard in a new tab.
  void OpenScorecard();
  static bool DetectTabbedBrowser();
  // Keeps the theme library and its background painter when this platform has them.
  void FindThemeFunction();
  // The search annotator's cache: the band cannot be built without it.
  static CZUVCache& RequireCache();
  void Disconnect();
  // Ends the event connection (if any) at the point it was made; false when that fails.
  bool Unadvise();
  // The browser's DWebBrowserEvents2 connection point; null without one.
  ComPtr<IConnectionPoint> BrowserEvents() const;
  // The cache, or null (reported) when the process has none.
  static CZUVCache* Cache();

  CZUVModuleRef moduleRef_;  // a live band keeps the module loaded
  // 1. Site, switches and the browser.
  ComPtr<IUnknown> site_;  // the framework's site pointer; this band never sets it
  bool version7_ = false;  // the browser has tabs and an offline property
  bool enabled_ = true;
  bool enabledRead_ = false;
  bool onRedirectPage_ = false;
  bool documentComplete_ = false;
  std::list<ZUVUserInfo> userInfo_;
  ComPtr<IWebBrowser2> browser_;
  // 2. Texts.
  std::wstring tooltip_;
  std::wstring host_;
  std::wstring location_;
  // 3.-9. The members that work for the window, each made after those it is given. The
  // service client is given the annotator's address before the annotator is made; it keeps it
  // for later.
  std::unique_ptr<CZUVAPI> api_;
  std::unique_ptr<CZUVMy> my_;
  std::unique_ptr<CZUVImage> image_;  // the button's pictures
  CZUVSearch search_;
  std::unique_ptr<CZUVSettings> settings_;
  CZUVBarOverlayBand overlayBand_{this};  // the band as the warning overlay sees it
  std::unique_ptr<CZUVWarning> warning_;
  CZUVBarWindowBand windowBand_{this};  // the band as the rating window sees it
  std::unique_ptr<CZUVWindow> window_;
  // 10. Theme, browser connection and windows; the parts drive the button window.
  void* themeFunction_ = nullptr;
  zuv::platform::Library themeLibrary_;
  uint32_t browserCookie_ = 0;
  // Where browserCookie_ was given: a new site replaces browser_ before the old connection ends.
  ComPtr<IConnectionPoint> browserEvents_;
  uint32_t bandId_ = 0;
  uint32_t viewMode_ = 0;
  uint32_t status_ = 0;
  HWND parent_ = nullptr;
  HWND button_ = nullptr;
  std::unique_ptr<IZUVBarParts> parts_;
  // 11. The server message record.
  ZUVServerMessage message_;
  // Whether the warning overlay was asked to show for the page, for the browser's status
  // lines (a block shows as the blocked page).
  BandWarning shownWarning_ = BandWarning::None;
};

// The parts this build has: the button window and the search popup, and the band's own
// synchroniser, settings binding, warning overlay and rating window.
std::unique_ptr<IZUVBarParts> CreateDefaultParts(CZUVBar* bar);
