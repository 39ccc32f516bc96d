// The update check: every three hours (or at once for a new add-on version) the client asks
// the service for the newest version, the search rules and the shared-domain lists.
//
// The answer goes over HTTPS with the certificate verified: its search rules carry script
// that the annotator runs in third-party search pages, so nobody on the way may alter it.
//
// Sections: the search-rules hand-over; Update; its handler; shared domains.
#include <atomic>

#include "foundation/ZUVFoundation.h"
#include "page/ZUVSearch.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "service/ZUVAttributes.h"
#include "service/ZUVResponse.h"

namespace {

// The annotator stores the rules and rebuilds its URL map from them.
bool ParseSearchRules(CZUVSearch* search, IXMLDOMNodeList* rules) { return search->Parse(rules); }

// Replaced only by tests; read by any window thread.
std::atomic<CZUVAPI::SearchRulesHandler> g_searchRules{&ParseSearchRules};

// Strips spaces, tabs, CR and LF at both ends. "  a.com,b.com \n" gives "a.com,b.com", and
// all-blank text gives empty.
std::wstring Trim(const std::wstring& text) {
  const wchar_t* blanks = L" \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// --- The search-rules hand-over ---------------------------------------------------------
void CZUVAPI::SetSearchRulesHandler(SearchRulesHandler handler) {
  // A null handler restores the default parser rather than turning rules off.
  g_searchRules.store(handler ? handler : &ParseSearchRules);
}

// --- Update ---------------------------------------------------------------------------
bool CZUVAPI::Update() {
  try {
    ZUV_TRACE(L"CZUVAPI::Update()\n");
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    uint64_t checked = 0;
    uint32_t lastVersion = 0;
    if (!prefs.GetQIntAndInt(L"update_checked", checked, L"last_version", lastVersion)) {
      ZUV_TRACE(L"CZUVAPI::Update: GetQInt failed\n");
      return false;
    }
    const uint64_t now = ZUVGetTime();
    // Skips while the version is unchanged and the last check lies less than kUpdateIntervalMs in
    // the past. A zero stamp, or one later than now, forces a check.
    if (lastVersion == kVersion && checked != 0 && now >= checked && now - checked < kUpdateIntervalMs) {
      return true;
    }
    // The query needs witnessId_, which IsReady loads.
    if (!IsReady()) {
      ZUV_TRACE(L"CZUVAPI::Update: Not ready\n");
      return false;
    }
    // Stamped kUpdatePredateMs earlier than now before sending. If no answer lands, the next check
    // falls due that much sooner than a full interval. OnUpdateEvent writes the real time once a
    // document arrives.
    if (!prefs.SetQInt(L"update_checked", now - kUpdatePredateMs)) {
      ZUV_TRACE(L"CZUVAPI::Update: SetQInt failed\n");
      return false;
    }
    // Recording the new version here means a version change forces only one immediate check.
    if (lastVersion != kVersion && !prefs.SetInt(L"last_version", kVersion)) {
      ZUV_TRACE(L"CZUVAPI::Update: SetInt failed\n");
      return false;
    }
    std::wstring nonce;
    GetNonce(nonce);
    std::wstring path = ZUVFormat(L"/msie_2.xml?id=%s&nonce=%s", witnessId_, nonce);
    AppendCommonParameters(path);
    if (!SendAsyncRequest(ApiRoot(true) + path, this, &CZUVAPI::OnUpdateEvent, std::wstring(), nullptr)) {
      ZUV_TRACE(L"CZUVAPI::Update: SendAsyncRequest failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::Update", false)
}

// --- Its handler ----------------------------------------------------------------------
int CZUVAPI::OnUpdateEvent(IXMLHTTPRequest* request, const std::wstring&, void*) {
  try {
    ZUV_TRACE(L"CZUVAPI::OnUpdateEvent()\n");
    const int status = CheckRequestStatus(request);
    if (status == 0) return 0;
    // No request mutex is involved here, so status 1 simply ends the request.
    if (status == 1) return 1;
    TraceResponse(request, L"OnUpdateEvent");
    ComPtr<IXMLDOMDocument> document = ResponseDocument(request);
    if (!document) {
      ZUV_TRACE(L"CZUVAPI::OnUpdateEvent: responseXML failed\n");
      return 1;
    }
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      // The stamp is written once any document parses, even if the msie element below is missing
      // or doubled.
      if (!prefs.SetQInt(L"update_checked", ZUVGetTime())) ZUV_TRACE(L"CZUVAPI::OnUpdateEvent: SetInt failed\n");
    }
    ComPtr<IXMLDOMNodeList> msie = ZUVElementsByTag(document.get(), L"msie");
    ComPtr<IXMLDOMElement> element;
    if (ZUVListLength(msie.get()) != 1 || !(element = ZUVElementAt(msie.get(), 0))) {
      ZUV_TRACE(L"CZUVAPI::OnUpdateEvent: Invalid response?\n");
      return 1;
    }
    // Failures of the version and URL preferences are only traced, and the rules and shared lists
    // are still processed. For url, length 0 accepts any non-empty text.
    if (!SetIntPrefFromAttribute(element.get())) {
      ZUV_TRACE(L"CZUVAPI::OnUpdateEvent: SetIntPrefFromAttribute failed\n");
    }
    if (!SetStrPrefFromAttribute(element.get(), L"url", 0, L"update_url")) {
      ZUV_TRACE(L"CZUVAPI::OnUpdateEvent: SetStrPrefFromAttribute failed\n");
    }
    ComPtr<IXMLDOMNodeList> search = ZUVElementsByTag(document.get(), L"search");
    // Loaded once, so a single handler value serves this response even if it is replaced
    // meanwhile.
    SearchRulesHandler rules = g_searchRules.load();
    if (ZUVListLength(search.get()) > 0 && search_ && rules) rules(search_, search.get());
    ComPtr<IXMLDOMNodeList> shared = ZUVElementsByTag(document.get(), L"shared");
    if (ZUVListLength(shared.get()) > 0) ParseShared(shared.get());
    return 1;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::OnUpdateEvent", 1)
}

// --- Shared domains -------------------------------------------------------------------
bool CZUVAPI::ParseShared(IXMLDOMNodeList* list) {
  try {
    // Groups domains by level text. Two entries with level "2" and domains "a.com" and "b.com"
    // store "a.com,b.com" under "2". A present level must read as 1 through 9, yet the key stays
    // the text as received. Entries without a level or with empty domains are skipped.
    ZUV_TRACE(L"CZUVAPI::ParseShared()\n");
    const int32_t count = ZUVListLength(list);
    std::map<std::wstring, std::wstring> levels;  // level text as received -> domains
    for (int32_t i = 0; i < count; ++i) {
      ComPtr<IXMLDOMElement> element = ZUVElementAt(list, i);
      if (!element) continue;
      std::wstring domains, level;
      ZUVReadAttribute(element.get(), L"domains", domains);
      domains = Trim(domains);
      if (ZUVReadAttribute(element.get(), L"level", level) == ZUVAttribute::Found) {
        const int32_t value = ZUVToInt32(level);
        if (value < 1 || value > 9) {
          ZUV_TRACE(L"CZUVAPI::ParseShared: Invalid level \"%s\"\n", level);
          continue;
        }
      }
      if (domains.empty() || level.empty()) continue;
      auto [it, added] = levels.emplace(level, domains);
      if (!added) it->second += L"," + domains;
    }
    // With no usable entry nothing is written, and the stored lists stay as they were.
    if (levels.empty()) return true;
    CZUVPrefs prefs(ZUV_KEY_SHARED);
    for (const auto& [level, domains] : levels) {
      // Writes in the map's key order and stops at the first failure, leaving earlier levels
      // already written.
      if (!prefs.SetStr(level, domains)) {
        ZUV_TRACE(L"CZUVAPI::ParseShared: SetStr failed for \"%s\" -> \"%s\"\n", level, domains);
        return false;
      }
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::ParseShared", false)
}
