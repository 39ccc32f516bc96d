// The band's status pipeline: what the button shows for the window's page, and why.
#include <cwctype>
#include <string_view>

#include "browser/ZUVBar.h"
#include "foundation/ZUVFoundation.h"
#include "prefs/ZUVPrefs.h"
#include "prefs/ZUVPrefsCache.h"
#include "service/ZUVAPI.h"

namespace {

using CacheNode = CZUVCache::CacheNode;

// The six reputation-level bits. UpdateReputationStatus clears all of them before it sets the one
// for the current level, so at most one of them is set after it runs.
constexpr uint32_t kLevelFlags = BarRepUnknown | BarRepVeryPoor | BarRepPoor | BarRepUnsatisfactory |
                                 BarRepGood | BarRepExcellent;

// Differences of times taken as unsigned: an `updated` in the future counts as long overdue.
uint64_t Age(uint64_t now, uint64_t then) { return now - then; }

// The character is cast through wint_t because that is the type iswspace takes.
bool IsBlank(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

// Strips blanks from both ends and then lowercases each character: "  .Example.COM " becomes
// ".example.com". A piece made only of blanks comes back empty.
std::wstring TrimLower(std::wstring_view piece) {
  size_t begin = 0, end = piece.size();
  while (begin < end && IsBlank(piece[begin])) ++begin;
  while (end > begin && IsBlank(piece[end - 1])) --end;
  std::wstring text(piece.substr(begin, end - begin));
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}


// ".example.com" matches below the domain, "127.0.0." matches the addresses it begins, any
// other piece only itself.
bool PieceMatches(const std::wstring& piece, const std::wstring& host) {
  // Callers pass only non-empty pieces, so front() and back() are valid. The strict size check
  // means "a.example.com" matches ".example.com", while the bare ".example.com" does not match
  // itself.
  if (piece.front() == L'.') return host.size() > piece.size() && host.ends_with(piece);
  if (piece.back() == L'.') return host.size() > piece.size() && host.starts_with(piece);
  return host == piece;
}

// One row of the icon table: the names for notice, rated and not rated (one name when the
// row does not tell them apart).
struct IconRow {
  uint32_t flag;
  const wchar_t* notice;
  const wchar_t* rated;
  const wchar_t* unrated;
};

// IconName scans these rows in order, so if several level bits were set the first row would win.
constexpr IconRow kLevelIcons[] = {
    {BarRepUnknown, L"24_24_MESSAGE_NO_REP_AVAILABLE", L"24_24_NO_REP_AVAILABLE", L"24_24_NO_REP_AVAILABLE"},
    {BarRepVeryPoor, L"24_24_MESSAGE_DANGER", L"24_24_DANGER", L"24_24_NEW_DANGER"},
    {BarRepPoor, L"24_24_MESSAGE_NOT_SAFE", L"24_24_NOT_SAFE", L"24_24_NEW_NOT_SAFE"},
    {BarRepUnsatisfactory, L"24_24_MESSAGE_CAUTION", L"24_24_CAUTION", L"24_24_NEW_CAUTION"},
    {BarRepGood, L"24_24_MESSAGE_ALRIGHT", L"24_24_ALRIGHT", L"24_24_NEW_ALRIGHT"},
    {BarRepExcellent, L"24_24_MESSAGE_TRUSTED", L"24_24_TRUSTED", L"24_24_NEW_TRUSTED"},
};

// Checks the bits in a fixed priority: not-ready with failure, not-ready, disabled, failed,
// loading, offline, no target, then the level rows. For example, BarLoading|BarRepGood gives the
// getting-info icon because loading is checked first. The notice bit changes the result only in
// the failed, no-target and level cases.
const wchar_t* IconName(uint32_t status) {
  bool notice = (status & BarNotice) != 0;
  bool rated = (status & BarHasTestimony) != 0;
  if ((status & BarNotReady) && (status & BarFailed)) return L"24_24_PROBLEM_WITH_SERVICE";
  if (status & BarNotReady) return L"24_24_GETTING_INFO";
  if (status & BarDisabled) return L"24_24_SOFTWARE_NOT_IN_USE";
  if (status & BarFailed) return notice ? L"24_24_MESSAGE_NO_REP_AVAILABLE" : L"24_24_PROBLEM_WITH_SERVICE";
  if (status & BarLoading) return L"24_24_GETTING_INFO";
  if (status & BarOffline) return L"24_24_OFFLINE";
  if (status & BarNoTarget) return notice ? L"24_24_MESSAGE_NO_REP_AVAILABLE" : L"24_24_NO_REP_CALCULATED";
  for (const IconRow& row : kLevelIcons) {
    if (status & row.flag) return notice ? row.notice : rated ? row.rated : row.unrated;
  }
  // Reached when none of the checked bits is set.
  return L"24_24_NO_REP_CALCULATED";
}

// Walks the same priority as IconName and returns a string id that GetDescription loads. 127 is
// also the id GetDescription falls back to when a load fails.
uint32_t DescriptionId(uint32_t status) {
  struct Row {
    uint32_t flag;
    uint32_t id;
  };
  constexpr Row kRows[] = {{BarDisabled, 131}, {BarFailed, 127},        {BarLoading, 126},
                           {BarOffline, 130},  {BarNoTarget, 132},      {BarRepUnknown, 125},
                           {BarRepVeryPoor, 124}, {BarRepPoor, 123},    {BarRepUnsatisfactory, 122},
                           {BarRepGood, 121},  {BarRepExcellent, 120}};
  if ((status & BarNotReady) && (status & BarFailed)) return 128;
  if (status & BarNotReady) return 129;
  for (const Row& row : kRows) {
    if (status & row.flag) return row.id;
  }
  return 127;
}

}  // namespace

// Recomputes the status and then pushes it out. The my-site synchroniser is told only when the
// accessible bit flipped. The rating window is refreshed every time. The button is repainted only
// when the status word changed and a button exists.
bool CZUVBar::UpdateBar(uint32_t reason) {
  try {
    uint32_t old = status_;
    UpdateStatus(reason);
    if ((old ^ status_) & BarAccessible) parts_->UpdateMy(false);
    parts_->RefreshRatingWindow();
    if (old != status_ && button_) parts_->InvalidateButton(button_);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVBar::UpdateBar", false)
}

// Each call rebuilds status_ from zero and clears location_, host_ and onRedirectPage_, so nothing
// from the previous page carries over. CheckForRedirect can then set onRedirectPage_ again only
// when the page really is a redirect page.
bool CZUVBar::UpdateStatus(uint32_t reason) {
  try {
    ZUV_TRACE(L"CZUVBar::UpdateStatus(%u)\n", reason);
    onRedirectPage_ = false;
    status_ = 0;
    location_.clear();
    host_.clear();
    // Disabled takes precedence: offline is not checked for a disabled band, so the two bits never
    // appear together.
    if (!IsEnabled()) {
      status_ |= BarDisabled;
    } else if (IsOffline()) {
      status_ |= BarOffline;
    }
    if (IsAccessible()) status_ |= BarAccessible;
    // Until the API is ready, the status is only not-ready, plus failed when registration failed.
    // No location or rating work is done, and Register is tried again on each update.
    if (!api_->IsReady()) {
      if (!api_->Register()) {
        ZUV_TRACE(L"CZUVBar::UpdateStatus: Register failed\n");
        status_ |= BarFailed;
      }
      status_ |= BarNotReady;
      return true;
    }
    bool blocking = false;
    bool onBlockedPage = false;
    UpdateLocation(reason, blocking, onBlockedPage);
    // The location, host and my-site trigger are updated even when the band is disabled or
    // offline; only ratings and warnings are skipped.
    if (!(status_ & (BarDisabled | BarOffline))) UpdateRatings(reason, blocking, onBlockedPage);
    return true;
  } catch (...) {
    CZUVError::ReportError(L"0", L"CZUVBar::UpdateStatus", ZUV_WFILE, __LINE__);
    // Bits set before the exception are kept, and BarFailed is added to them.
    status_ |= BarFailed;
    return false;
  }
}

void CZUVBar::UpdateLocation(uint32_t reason, bool& blocking, bool& onBlockedPage) {
  std::wstring location;
  // If the URL cannot be read, location_ stays empty and the check below returns early.
  if (!browser_ || FAILED(browser_->get_LocationURL(location))) {
    ZUV_TRACE(L"CZUVBar::UpdateStatus: get_LocationURL failed\n");
    status_ |= BarNoTarget;
  } else {
    location_ = location;
    ZUV_TRACE(L"CZUVBar::UpdateStatus: Location: %s\n", location_);
  }
  if (location_.empty()) {
    status_ |= BarNoTarget;  // a new window: nothing to rate, which is no failure
    return;
  }
  // CheckForRedirect may replace location_ with the target carried behind "#" in a loading or
  // blocked page URL. The host found below is then the site's host, not the redirect page's.
  if (!(status_ & BarDisabled)) {
    blocking = IsBlockingEnabled();
    if (blocking) CheckForRedirect(location_, onBlockedPage);
  }
  CZUVCache* cache = Cache();
  // A failed lookup leaves host_ empty and marks the page as having no target.
  if (!cache || !cache->GetHostName(location_, host_)) {
    ZUV_TRACE(L"CZUVBar::UpdateStatus: GetHostName failed for \"%s\"\n", location_);
    host_.clear();
    status_ |= BarNoTarget;
  }
  ZUV_TRACE(L"CZUVBar::UpdateStatus: Hostname: %s\n", host_);
  if (host_.empty()) status_ |= BarNoTarget;
  // While the window is on a loading or blocked page, the my-site synchroniser is not triggered.
  if (!onRedirectPage_ && !parts_->TriggerMy(host_)) ZUV_TRACE(L"CZUVBar::UpdateStatus: Trigger failed\n");
  if (reason == ReasonDocumentComplete) UpdateDocument();
}

// Failures of Update and Submit are traced but do not stop the pass. The notice bits are set
// before the no-target return, so a notice still shows on pages without a host.
void CZUVBar::UpdateRatings(uint32_t reason, bool blocking, bool& onBlockedPage) {
  if (!api_->Update()) ZUV_TRACE(L"CZUVBar::UpdateStatus: Update failed\n");
  if (!api_->Submit()) ZUV_TRACE(L"CZUVBar::UpdateStatus: Submit failed\n");
  UpdateUpdateStatus(reason);
  UpdateMessageStatus(reason);
  if (status_ & BarNoTarget) return;
  // If blocking is on and the window sits on the loading page for an excluded host, it is moved to
  // the blocked page for that host. In every case the host is then dropped and the page counts as
  // having no target.
  if (NoReputationsFor(host_)) {
    if (blocking && onRedirectPage_ && !onBlockedPage) {
      std::wstring location = location_;
      Redirect(kBlockedPage, location, navNoHistory, host_);
    }
    status_ |= BarNoTarget;
    host_.clear();
    return;
  }
  CacheNode record;
  record.Reset();
  // There are no usable ratings yet; BarLoading or BarFailed now says why. When blocking is on and
  // the window is not already on a redirect page, a completed navigation is held on the loading
  // page, with no history entry.
  if (!GetReputation(host_, record)) {
    if (blocking && !onRedirectPage_ && reason == ReasonNavigateComplete) {
      std::wstring location = location_;
      Redirect(kLoadingPage, location, navNoHistory, L"");
    }
    return;
  }
  // Sets the level bits from the record, then lets DecideWarning block, warn, or return from a
  // redirect page.
  UpdateReputationStatus(record);
  DecideWarning(reason, record, onBlockedPage);
}

// Returns true only for a cached record in query status that is neither in progress nor expired.
// Every false return except the empty-host one leaves BarLoading or BarFailed set.
bool CZUVBar::GetReputation(const std::wstring& host, CacheNode& record) {
  ZUV_TRACE(L"CZUVBar::GetReputation(\"%s\")\n", host);
  if (host.empty()) return false;
  CZUVCache* cache = Cache();
  if (cache && cache->Get(host, record)) {
    ZUV_TRACE(L"CZUVBar::GetReputation: Cache hit: %s\n", host);
    uint64_t now = ZUVGetTime();
    if (record.inprogress) {
      // A query in progress for longer than kQueryWaitMs is given up. Its flag is cleared so a
      // later update can query again, and this update shows failure.
      if (Age(now, record.updated) <= kQueryWaitMs) {
        status_ |= BarLoading;
        return false;
      }
      cache->SetInprogress(host, 0);
      status_ |= BarFailed;
      return false;
    }
    // A record the user has not changed expires after kExpiryMs. It is marked invalid both here
    // and in the cache, which sends it to the retry below.
    if (record.status == CZUVCache::StatusQuery && !record.changed && Age(now, record.updated) > kExpiryMs) {
      ZUV_TRACE(L"CZUVBar::GetReputation: Expired: %s\n", host);
      record.status = CZUVCache::StatusInvalid;
      cache->SetStatus(host, CZUVCache::StatusInvalid);
    }
    switch (record.status) {
      case CZUVCache::StatusQuery:
        return true;
      case CZUVCache::StatusLink:
      case CZUVCache::StatusInvalid:
        break;
      case CZUVCache::StatusSent:
        // A sent record is queried again only after kRetryFailedMs. Before that, the update shows
        // failure without starting a new query.
        if (Age(now, record.updated) > kRetryFailedMs) break;
        status_ |= BarFailed;
        return false;
      default:
        status_ |= BarFailed;
        return false;
    }
    ZUV_TRACE(L"CZUVBar::GetReputation: Retrying: %s\n", host);
  } else {
    ZUV_TRACE(L"CZUVBar::GetReputation: Cache miss: %s\n", host);
  }
  // Both a cache miss and a retry end here: a query that starts means loading, and a refused query
  // means failed.
  status_ |= api_->Query(host) ? BarLoading : BarFailed;
  return false;
}

bool CZUVBar::NoReputationsFor(const std::wstring& host) {
  ZUV_TRACE(L"CZUVBar::NoReputationsFor(\"%s\")\n", host);
  // An empty host is never excluded.
  if (host.empty()) return false;
  // The pref caches are function-local statics, so every bar in the process shares them.
  static CZUVPrefsCacheT<3000> prefs;
  std::wstring list;
  // "norepsfor" is a comma-separated list: "a.com, .b.org" gives the pieces "a.com" and ".b.org".
  // Empty pieces between two commas are skipped by the end > begin check.
  if (!prefs.GetStr(L"norepsfor", list) || list.empty()) return false;
  size_t begin = 0;
  while (begin < list.size()) {
    size_t end = list.find(L',', begin);
    if (end == std::wstring::npos) end = list.size();
    if (end > begin) {
      std::wstring piece = TrimLower(std::wstring_view(list).substr(begin, end - begin));
      // A blank piece cannot match anything: the lookup ends there.
      if (piece.empty()) return false;
      if (PieceMatches(piece, host)) return true;
    }
    // After the last piece, end equals list.size(), so begin moves past the end and the loop
    // stops.
    begin = end + 1;
  }
  return false;
}

bool CZUVBar::IsEnabled() {
  ZUV_TRACE(L"CZUVBar::IsEnabled()\n");
  // A failed read returns true without setting enabledRead_, so the next call reads the pref
  // again. Only a successful read is cached.
  if (!enabledRead_) {
    enabled_ = true;
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    bool value = true;
    if (!prefs.GetBool(L"enabled", value)) return true;
    enabled_ = value;
    enabledRead_ = true;
  }
  return enabled_;
}

// The pref is written first. If the write fails, the cached value stays as it was and no update
// runs.
bool CZUVBar::SetEnabled(bool value) {
  ZUV_TRACE(L"CZUVBar::SetEnabled(%i)\n", value ? 1 : 0);
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    if (!prefs.SetBool(L"enabled", value)) return false;
  }
  enabled_ = value;
  enabledRead_ = true;
  return UpdateBar(ReasonRefresh);
}

bool CZUVBar::IsAccessible() {
  ZUV_TRACE(L"CZUVBar::IsAccessible()\n");
  static CZUVPrefsCacheT<3000> prefs;
  bool value = false;
  // A missing or unreadable pref counts as not accessible.
  return prefs.GetBool(L"accessible", value) && value;
}

// True only when the stored "status_level" equals what the API computes from kStatusPrefix plus
// kRegisteredStatus. An empty store, a missing API or a failed Authenticate all give false.
bool CZUVBar::IsStatusLevel() {
  try {
    ZUV_TRACE(L"CZUVBar::IsStatusLevel(\"%s\")\n", kRegisteredStatus);
    std::wstring stored;
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      if (!prefs.GetStr(L"status_level", stored) || stored.empty()) {
        ZUV_TRACE(L"CZUVBar::IsStatusLevel: Empty status level\n");
        return false;
      }
    }
    std::wstring text = std::wstring(kStatusPrefix) + kRegisteredStatus, computed;
    if (!api_ || !api_->Authenticate(text, computed)) {
      ZUV_TRACE(L"CZUVBar::IsStatusLevel: Authenticate failed\n");
      return false;
    }
    if (computed != stored) return false;
    ZUV_TRACE(L"CZUVBar::IsStatusLevel: Match for \"%s\" using \"%s\"\n", text, computed);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVBar::IsStatusLevel", false)
}

void CZUVBar::UpdateUpdateStatus(uint32_t reason) {
  ZUV_TRACE(L"CZUVBar::UpdateUpdateStatus(%u)\n", reason);
  static CZUVPrefsCacheT<3000> prefs;
  uint32_t version = 0;
  // Raises a notice when the update_version pref is newer than the running API's kVersion.
  if (prefs.GetInt(L"update_version", version) && version > CZUVAPI::kVersion) status_ |= BarNotice;
}

void CZUVBar::UpdateMessageStatus(uint32_t reason) {
  ZUV_TRACE(L"CZUVBar::UpdateMessageStatus(%u)\n", reason);
  // A message without text, type or id, and the "downtime" message, never raise a notice and are
  // never recorded.
  if (message_.text.empty() || message_.type.empty() || message_.id.empty() || message_.id == L"downtime") {
    return;
  }
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  // Closing the window records the message as the last one seen. On other updates, a notice shows
  // only when a last-seen id is stored and differs from the current message's id.
  if (reason == ReasonWindowClosed) {
    if (!prefs.SetStr(L"last_message", message_.id)) ZUV_TRACE(L"CZUVBar::UpdateMessageStatus: SetStr failed\n");
    return;
  }
  std::wstring last;
  if (prefs.GetStr(L"last_message", last) && last != message_.id) status_ |= BarNotice;
}

void CZUVBar::UpdateReputationStatus(const CacheNode& record) {
  ZUV_TRACE(L"CZUVBar::UpdateReputationStatus()\n");
  // Any testimony of zero or more marks the page as rated by the user; negative values do not
  // count.
  for (int32_t testimony : record.testimony) {
    if (testimony >= 0) {
      status_ |= BarHasTestimony;
      break;
    }
  }
  constexpr uint32_t kByLevel[] = {BarRepUnknown, BarRepVeryPoor, BarRepPoor, BarRepUnsatisfactory,
                                   BarRepGood,    BarRepExcellent};
  // The level comes only from application 0's reputation. ZUVGetReputationLevel's result indexes
  // kByLevel, so it must be in the range 0 to 5.
  status_ = (status_ & ~kLevelFlags) | kByLevel[ZUVGetReputationLevel(record.reputation[0])];
}

std::wstring CZUVBar::GetIconFromStatus() {
  ZUV_TRACE(L"CZUVBar::GetIconFromStatus()\n");
  std::wstring name = IconName(status_);
  // Accessible icons use the same names with an "ACC_" prefix, for example "ACC_24_24_TRUSTED".
  if (status_ & BarAccessible) name.insert(0, L"ACC_");
  return name;
}

std::wstring CZUVBar::GetDescription() {
  std::wstring text;
  // Falls back to string 127 when the chosen string is missing or empty. The text is also kept in
  // tooltip_.
  if (!ZUVLoadString(text, DescriptionId(status_)) || text.empty()) ZUVLoadString(text, 127);
  tooltip_ = text;
  ZUV_TRACE(L"CZUVBar::GetDescription: \"%s\"\n", text);
  return text;
}
