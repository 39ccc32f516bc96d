// The band's warning and blocking policy, and how it moves the window: the loading page while
// ratings are fetched, the blocked page for a site that is blocked, and back to the site.
#include <array>

#include "browser/ZUVBar.h"
#include "cache/ZUVUrl.h"
#include "foundation/ZUVFoundation.h"
#include "platform/registry/Registry.h"
#include "prefs/ZUVPrefsCache.h"
#include "service/ZUVAPI.h"

namespace {

using CacheNode = CZUVCache::CacheNode;

// The applications that are judged, in the order they are judged.
constexpr int kJudged[] = {0, 1, 2, 4};

// Only link and query records carry the ratings that the warning checks read.
bool HasRatings(const CacheNode& record) {
  return record.status == CZUVCache::StatusLink || record.status == CZUVCache::StatusQuery;
}

// The names of one application's warning settings. Made once: the checks that read them run
// several times in every navigation, and formatting the names cost more than the cached reads.
struct ApplicationSettings {
  // Holds the pref names for one application; for application 2, level is "warning_level_2".
  std::wstring shown, type, unknown, level;
};

const ApplicationSettings& SettingsOf(int application) {
  // Built once, on first use. The array is indexed by application, so callers must pass a value
  // from 0 to ZUVApplicationCount-1.
  static const std::array<ApplicationSettings, ZUVApplicationCount> names = [] {
    std::array<ApplicationSettings, ZUVApplicationCount> made;
    for (int i = 0; i < ZUVApplicationCount; ++i) {
      made[i] = {ZUVFormat(L"show_application_%i", i), ZUVFormat(L"warning_type_%i", i),
                 ZUVFormat(L"warning_unknown_%i", i), ZUVFormat(L"warning_level_%i", i)};
    }
    return made;
  }();
  // The index is not checked here; GetWarningType rejects out-of-range applications before it
  // calls this.
  return names[static_cast<size_t>(application)];
}

// The blocked page's digit for the value that causes a block.
const wchar_t* BlockDigit(int32_t value) {
  // A value of 35 gives "2", and 40 or more gives "3". A negative value adds no digit.
  if (value >= 40) return L"3";
  if (value >= 20) return L"2";
  if (value >= 0) return L"1";
  return L"";
}


}  // namespace

// Returns the configured type when the site's reputation, or the user's own testimony, is at or
// below the level pref. With byWhom nonzero it returns 1 when the reputation caused the warning
// and 2 when the testimony did. Applications 3 and 5, records the user changed, and records
// without ratings never warn.
int CZUVBar::GetWarningType(const CacheNode& record, int application, int byWhom) {
  try {
    if (application == 3 || application == 5 || application < 0 || application >= ZUVApplicationCount ||
        record.changed || !HasRatings(record)) {
      return WarningNone;
    }
    static CZUVPrefsCacheT<3000> prefs;
    const ApplicationSettings& names = SettingsOf(application);
    bool shown = true;
    // A missing show pref leaves the application shown; only an explicit false hides it.
    if (prefs.GetBool(names.shown, shown) && !shown) return WarningNone;
    uint32_t type = 0;
    // A zero or missing type means no warning for this application.
    if (!prefs.GetInt(names.type, type) || type == 0) return WarningNone;
    bool unknown = false;
    if (!prefs.GetBool(names.unknown, unknown)) unknown = false;
    uint32_t confidence = 0;
    // Block and show warnings each read their own minimum-confidence pref.
    if (!prefs.GetInt(type == WarningBlock ? L"warning_confidence_block" : L"warning_confidence", confidence)) {
      return WarningNone;
    }
    uint32_t level = 0;
    if (!prefs.GetInt(names.level, level)) return WarningNone;
    int64_t r = record.reputation[application];
    int64_t c = record.confidence[application];
    int64_t t = record.testimony[application];
    int64_t maximum = level, minimum = confidence;
    // Example with level 40 and confidence 10: reputation 30 at confidence 12 triggers. A negative
    // reputation triggers only when the unknown pref is set. A testimony above 40 cancels either
    // case.
    bool reputationTriggers = (r >= 0 && r <= maximum && c >= minimum) || (r < 0 && unknown);
    if (reputationTriggers && !(t >= 0 && t > maximum)) return byWhom ? 1 : static_cast<int>(type);
    // Failing that, the user's own testimony at or below the level warns by itself: testimony 20
    // with level 40 warns.
    if (t >= 0 && t <= maximum) return byWhom ? 2 : static_cast<int>(type);
    return WarningNone;
  }
  ZUV_CATCH_ALL(L"CZUVBar::GetWarningType", WarningNone)
}

// Takes the largest warning type over the judged applications and returns at once on a block. A
// show warning is dropped once the site has been warned kMaxWarned times. With count set, the
// warning is counted both in the record and in the cache.
int CZUVBar::IsDangerous(const std::wstring& host, CacheNode& record, bool count) {
  ZUV_TRACE(L"CZUVBar::IsDangerous(\"%s\")\n", host);
  if (record.inprogress || !HasRatings(record)) return WarningNone;
  int result = WarningNone;
  for (int application : kJudged) {
    result = std::max(result, GetWarningType(record, application, 0));
    if (result == WarningBlock) return result;
  }
  if (result == WarningShow) {
    if (record.warned >= kMaxWarned) return WarningNone;
    if (count) {
      ++record.warned;
      if (CZUVCache* cache = Cache()) cache->IncreaseWarned(host);
    }
  }
  return result;
}

// Blocking is on as soon as any judged application's type pref equals WarningBlock.
bool CZUVBar::IsBlockingEnabled() {
  ZUV_TRACE(L"CZUVBar::IsBlockingEnabled()\n");
  static CZUVPrefsCacheT<3000> prefs;
  for (int application : kJudged) {
    uint32_t type = 0;
    if (prefs.GetInt(SettingsOf(application).type, type) && type == WarningBlock) return true;
  }
  return false;
}

bool CZUVBar::IsOffline() {
  ZUV_TRACE(L"CZUVBar::IsOffline()\n");
  // With version7_, the browser's own offline property decides. Otherwise the per-user
  // GlobalUserOffline value decides, and any nonzero value means offline.
  if (version7_) {
    bool offline = false;
    return browser_ && SUCCEEDED(browser_->get_Offline(offline)) && offline;
  }
  namespace zp = zuv::platform;
  zp::RegKey key;
  uint32_t value = 0;
  return key.Open(zp::Hive::CurrentUser, zuv::ie::kInternetSettingsKey) == zp::ERROR_SUCCESS &&
         key.QueryDWORD(L"GlobalUserOffline", value) == zp::ERROR_SUCCESS && value != 0;
}

bool CZUVBar::Navigate(const std::wstring& url, int32_t flags) {
  ZUV_TRACE(L"CZUVBar::Navigate(\"%s\")\n", url);
  ZUVCrackedUrl parts;
  if (!ZUVCrackUrl(url, parts)) return false;
  // Only URLs that crack and use a host scheme, or that start with "zuv:", are navigated to.
  if (!ZUVIsHostScheme(parts.scheme) && !url.starts_with(L"zuv:")) return false;
  if (!browser_) {
    CZUVError::ReportError(L"browser_", L"CZUVBar::Navigate", ZUV_WFILE, __LINE__);
    return false;
  }
  const VARIANT none;
  HRESULT hr = browser_->Navigate2(VARIANT(url), VARIANT(flags), none, none, none);
  constexpr int32_t kTabs = navOpenInNewTab | navOpenInBackgroundTab;
  // If opening in a tab fails, the same URL is tried once more with the tab flags removed.
  if (FAILED(hr) && (flags & kTabs)) hr = browser_->Navigate2(VARIANT(url), VARIANT(flags & ~kTabs), none, none, none);
  return SUCCEEDED(hr);
}

// Stops the current load, then navigates to page, an optional query, "#" and the escaped location;
// location is changed in place. For the blocked page, each blocking application adds "&N=", a "y"
// when the user's own testimony caused the block, and a BlockDigit, as in "?target=a.com&2=y1".
// The navigation is tried even when Stop failed.
bool CZUVBar::Redirect(const std::wstring& page, std::wstring& location, int32_t flags, const std::wstring& host) {
  try {
    ZUV_TRACE(L"CZUVBar::Redirect(\"%s\", \"%s\")\n", page, location);
    bool result = true;
    if (!browser_ || FAILED(browser_->Stop())) {
      ZUV_TRACE(L"CZUVBar::Redirect: Stop failed\n");
      result = false;
    }
    // The target goes behind "#" as it is, except that "%" is escaped: the way back unescapes
    // it, and a target's own escapes ("?q=a%26b") must come back unchanged.
    for (size_t at = location.find(L'%'); at != std::wstring::npos; at = location.find(L'%', at + 3)) {
      // The next search starts after the inserted "%25", so the new "%" is not escaped again:
      // "a%26b" becomes "a%2526b".
      location.replace(at, 1, L"%25");
    }
    location.insert(0, L"#");
    CacheNode record;
    CZUVCache* cache = Cache();
    if (!host.empty() && page == kBlockedPage && cache && cache->Get(host, record)) {
      std::wstring query = L"?target=" + host;
      for (int application : kJudged) {
        if (GetWarningType(record, application, 0) != WarningBlock) continue;
        query += ZUVFormat(L"&%i=", application);
        bool own = GetWarningType(record, application, 1) == 2;
        if (own) query += L"y";
        query += BlockDigit(own ? record.testimony[application] : record.reputation[application]);
      }
      location.insert(0, query);
    }
    location.insert(0, page);
    // A negative flags value lets this method choose: the first redirect gets a history entry,
    // while a redirect from a redirect page does not.
    if (flags < 0) flags = onRedirectPage_ ? navNoHistory : 0;
    onRedirectPage_ = true;
    if (!Navigate(location, flags)) {
      ZUV_TRACE(L"CZUVBar::Redirect: Navigate failed\n");
      result = false;
    }
    return result;
  }
  ZUV_CATCH_ALL(L"CZUVBar::Redirect", false)
}

// Recognises the loading and blocked page URLs by their prefix and replaces location with the
// unescaped text after "#". If unescaping fails, location keeps the raw text after "#" and false
// is returned, although onRedirectPage_ has already been set.
bool CZUVBar::CheckForRedirect(std::wstring& location, bool& onBlockedPage) {
  ZUV_TRACE(L"CZUVBar::CheckForRedirect(\"%s\")\n", location);
  bool loading = location.starts_with(kLoadingPage);
  if (!loading && !location.starts_with(kBlockedPage)) return false;
  size_t hash = location.find(L'#');
  if (hash == std::wstring::npos) return false;
  onRedirectPage_ = true;
  onBlockedPage = !loading;
  std::wstring target = location.substr(hash + 1);
  if (!CZUVAPI::Unescape(target)) {
    location.erase(0, hash + 1);
    ZUV_TRACE(L"CZUVBar::CheckForRedirect: Unescape failed\n");
    return false;
  }
  location = target;
  ZUV_TRACE(L"CZUVBar::CheckForRedirect: Redirect to \"%s\"\n", location);
  return true;
}

// After a completed navigation or an answered query, a block moves the window to the blocked page
// unless it is already there, and a show warning opens the overlay. Whenever there is no block, a
// window still on a redirect page is sent back to location_.
void CZUVBar::DecideWarning(uint32_t reason, CacheNode& record, bool& onBlockedPage) {
  if (reason == ReasonNavigateComplete || reason == ReasonQueryAnswered) {
    int danger = IsDangerous(host_, record, true);
    if (danger == WarningBlock) {
      if (!onBlockedPage) {
        std::wstring location = location_;
        Redirect(kBlockedPage, location, navNoHistory, host_);
      }
      return;
    }
    onBlockedPage = false;
    if (danger == WarningShow) ShowWarning();
  }
  if (onRedirectPage_ && !onBlockedPage) Navigate(location_, navNoHistory);
}

// Runs before each navigation. A host whose usable ratings call for a block is redirected to the
// blocked page. A host without usable ratings is redirected to the loading page. After either
// redirect, the original navigation is cancelled through cancel.
void CZUVBar::BlockBeforeNavigate(const std::wstring& url, const VARIANT& headers, IVariantRef* cancel) {
  if (url.empty()) return;
  ZUV_TRACE(L"CZUVBar::Invoke: BeforeNavigate to \"%s\"\n", url);
  std::wstring host;
  CZUVCache* cache = Cache();
  if (!cache || !cache->GetHostName(url, host)) {
    ZUV_TRACE(L"CZUVBar::Invoke: GetHostName failed for \"%s\"\n", url);
    return;
  }
  // An excluded host is neither sent to the service nor held on the loading page, from
  // which the status update would send it on to the blocked page.
  if (host.empty() || NoReputationsFor(host)) return;
  CacheNode record;
  record.Reset();
  std::wstring location = url;
  if (GetReputation(host, record)) {
    if (IsDangerous(host, record, false) != WarningBlock) return;
    Redirect(kBlockedPage, location, -1, host);
  } else {
    // A navigation whose headers are a string is let through rather than held on the loading page.
    if (headers.vt() == VT_BSTR) return;
    Redirect(kLoadingPage, location, -1, L"");
  }
  if (cancel) cancel->put(VARIANT(true));
}
