// CZUVSearch: the page pass. Sections: documents and frames (Process); links (ProcessLinks);
// one link's icon (AnnotateLink); the icon's style (GetStyle); the level an icon shows
// (GetReputation, LevelName).
//
// Marks left in the page: "zuvprocessed" = "true" on a body whose links were processed once,
// "zuvprocessed" = target on a link that got its icon (or tried to), "zuvtarget" = target on
// an icon, and the id "zuvjs" on the rule's injected script.
#include <algorithm>
#include <cwctype>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "page/ZUVDOMHelper.h"
#include "page/ZUVSearch.h"
#include "page/ZUVSelector.h"
#include "prefs/ZUVPrefsCache.h"

namespace {

constexpr wchar_t kProcessed[] = L"zuvprocessed";
constexpr wchar_t kTarget[] = L"zuvtarget";
constexpr wchar_t kScriptId[] = L"zuvjs";
// Appended only when the template's own declarations set no display property (see GetStyle).
constexpr wchar_t kDisplayInline[] = L"display: inline;";
// Appended after every template's declarations, so where a property appears in both, these
// declarations come last in the style text.
constexpr wchar_t kIconDeclarations[] = L"cursor: pointer; text-decoration: none; padding-left: 16px; width: 20px;";

using CacheNode = CZUVCache::CacheNode;

// Only link and query records count as rated. Any other status is handled as a target that still
// needs ratings.
bool HasRatings(const CacheNode& record) {
  return record.status == CZUVCache::StatusLink || record.status == CZUVCache::StatusQuery;
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again. Traced: text "AA", from "A", to "AA" gives "AAA", then "AAAA", and then the
  // search stops.
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::wstring Lower(std::wstring text) {
  // Text in ASCII (nearly every style) needs no look-up in the locale's tables.
  if (std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; })) {
    for (wchar_t& c : text) {
      if (c >= L'A' && c <= L'Z') c += L'a' - L'A';
    }
    return text;
  }
  // Any non-ASCII character sends the whole text through towlower, which follows the C library's
  // current locale.
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

// The process's reader of the settings that choose an icon's level.
CZUVPrefsCacheT<3000>& LevelPrefs() {
  // A function-local static, so one settings cache serves every link and every level computed in
  // the process.
  static CZUVPrefsCacheT<3000> prefs;
  return prefs;
}

}  // namespace

void CZUVSearch::SetImageType() {
  try {
    ZUV_TRACE(L"CZUVSearch::SetImageType()\n");
    // GetStyle appends this extension to the level name for IMAGE, giving for example
    // "zuv:good.png".
    imageType_ = L".png";
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSearch::SetImageType")
}

// --- Documents and frames ------------------------------------------------------------
bool CZUVSearch::Process(IDispatch* document, TargetMap& missing, TargetMap& matched, uint32_t again) {
  try {
    ZUV_TRACE(L"CZUVSearch::Process()\n");
    ComPtr<IHTMLDocument2> html;
    if (!document || FAILED(ComPtr<IUnknown>(document).As(html)) || !html) {
      ZUV_TRACE(L"CZUVSearch::Process: Failed to query IHTMLDocument2\n");
      return false;
    }
    CZUVDOMHelper dom;
    std::wstring href;
    if (!dom.GetDocumentHref(html.get(), href)) {
      ZUV_TRACE(L"CZUVSearch::Process: GetDocumentHref failed\n");
      return false;
    }
    std::wstring name;
    if (!FindSearchRule(href, name)) {
      ZUV_TRACE(L"CZUVSearch::Process: FindSearchRule failed\n");
      return false;
    }
    // FindSearchRule fails only on error. Success with an empty name means no rule covers the
    // address, so the document is left untouched and its frames are not visited.
    if (name.empty()) {
      ZUV_TRACE(L"CZUVSearch::Process: match not found\n");
      return true;
    }
    ZUV_TRACE(L"CZUVSearch::Process: matched key \"%s\"\n", name);
    ComPtr<IHTMLElement> body;
    if (FAILED(html->get_body(body.Receive())) || !body) {
      ZUV_TRACE(L"CZUVSearch::Process: No body?\n");
      return false;
    }
    // `again` is nonzero on repeat passes. Those passes process the links even on a marked body,
    // which catches links added since. A first pass skips a body that is already marked.
    if (again || !dom.HasAttribute(body.get(), kProcessed)) {
      SearchRule rule;
      if (!GetSearchRule(name, rule)) {
        ZUV_TRACE(L"CZUVSearch::Process: GetSearchRule failed\n");
        return false;
      }
      // The script, the prestyle and the popup binding belong to first passes only, so a repeat
      // pass does not append the prestyle a second time.
      if (!again) {
        // Once per document: the helper finds an earlier script by its id.
        if (!rule.js.empty()) dom.InjectScript(html.get(), kScriptId, rule.js);
        if (!rule.prestyle.empty()) dom.AppendStyle(html.get(), rule.prestyle);
      }
      if (!ProcessLinks(html.get(), href, name, rule, missing, matched)) {
        ZUV_TRACE(L"CZUVSearch::Process: ProcessLinks failed\n");
        return false;
      }
      // The body is marked only after ProcessLinks succeeds, so a failed pass is run in full on
      // the next non-repeat pass.
      if (!dom.SetAttribute(body.get(), kProcessed, L"true")) {
        ZUV_TRACE(L"CZUVSearch::Process: SetAttribute failed\n");
        return false;
      }
    }
    // When the popup setting is off, any open popup is hidden on every pass. When it is on, the
    // handler is bound on first passes only, and a failed binding does not fail Process.
    if (!IsPopupEnabled()) {
      HidePopup(false);
    } else if (!again) {
      AddPopupHandler(html.get());
    }
    // Frames are visited after their parent document. Each frame goes through Process with the
    // same maps and the same flag, so frames nested deeper are reached by recursion.
    return ProcessFrames(html.get(), missing, matched, again);
  }
  ZUV_CATCH_ALL(L"CZUVSearch::Process", false)
}

bool CZUVSearch::ProcessFrames(IHTMLDocument2* document, TargetMap& missing, TargetMap& matched, uint32_t again) {
  ComPtr<IHTMLFramesCollection2> frames;
  if (FAILED(document->get_frames(frames.Receive())) || !frames) {
    ZUV_TRACE(L"CZUVSearch::Process: get_frames failed\n");
    return false;
  }
  int32_t count = 0;
  if (FAILED(frames->get_length(count))) {
    ZUV_TRACE(L"CZUVSearch::Process: get_length failed\n");
    return false;
  }
  ZUV_TRACE(L"CZUVSearch::Process: %i frames in document\n", static_cast<int>(count));
  for (int32_t i = 0; i < count; ++i) {
    VARIANT item;
    // The frame's index is passed as a VARIANT, and the item comes back as the frame's window.
    if (FAILED(frames->item(VARIANT(i), item))) {
      ZUV_TRACE(L"CZUVSearch::Process: item failed\n");
      continue;
    }
    ComPtr<IHTMLWindow2> window;
    if (!item.GetUnknown() || FAILED(ComPtr<IUnknown>(item.GetUnknown()).As(window)) || !window) {
      ZUV_TRACE(L"CZUVSearch::Process: Failed to query IHTMLWindow2\n");
      continue;
    }
    ComPtr<IHTMLDocument2> frameDocument;
    if (FAILED(window->get_document(frameDocument.Receive())) || !frameDocument) {
      ZUV_TRACE(L"CZUVSearch::Process: get_document failed\n");
      continue;
    }
    // A frame that fails is only traced and the remaining frames still run. ProcessFrames fails
    // only when the collection or its length cannot be read.
    if (!Process(frameDocument.get(), missing, matched, again)) {
      ZUV_TRACE(L"CZUVSearch::Process: Process failed for a frame\n");
    }
  }
  return true;
}

// --- Links ---------------------------------------------------------------------------
bool CZUVSearch::ProcessLinks(IHTMLDocument2* document, const std::wstring& href, const std::wstring&,
                              const SearchRule& rule, TargetMap& missing, TargetMap& matched) {
  try {
    ZUV_TRACE(L"CZUVSearch::ProcessLinks(\"%s\")\n", href);
    ComPtr<IHTMLElementCollection> links;
    if (!document || FAILED(document->get_links(links.Receive())) || !links) {
      ZUV_TRACE(L"CZUVSearch::ProcessLinks: get_links failed\n");
      return false;
    }
    int32_t count = 0;
    if (FAILED(links->get_length(count))) {
      ZUV_TRACE(L"CZUVSearch::ProcessLinks: get_length failed\n");
      return false;
    }
    ZUV_TRACE(L"CZUVSearch::ProcessLinks: %i links in document\n", static_cast<int>(count));
    CZUVDOMHelper dom;
    for (int32_t i = 0; i < count; ++i) {
      ComPtr<IDispatch> link;
      if (FAILED(links->item(i, link.Receive())) || !link) {
        ZUV_TRACE(L"CZUVSearch::ProcessLinks: item failed\n");
        continue;
      }
      std::wstring address, target;
      if (!dom.GetLinkHref(link.get(), address)) {
        ZUV_TRACE(L"CZUVSearch::ProcessLinks: GetLinkHref failed\n");
        continue;
      }
      // MatchSearchRule spends the rule's work account, so on a costly page the later links may be
      // skipped here as well as the links that map to no target.
      if (!MatchSearchRule(rule, address, target)) continue;
      // `matched` is keyed by target, so a target that appears in several links is counted once.
      matched.emplace(target, target);
      // The target that brings `matched` to kMaxTargets is recorded, but its link gets no icon and
      // no entry in `missing`. The remaining links are not looked at.
      if (matched.size() >= kMaxTargets) {
        ZUV_TRACE(L"CZUVSearch::ProcessLinks: stopping after %u matched targets\n",
                  static_cast<uint32_t>(matched.size()));
        return true;
      }
      CacheNode record;
      record.Reset();
      // Get may have written part of the record before failing. Resetting again makes a missing
      // record a fresh, unrated one.
      if (!cache_.Get(target, record)) record.Reset();  // no record: a fresh one
      if (HasRatings(record)) {
        AnnotateLink(document, href, link.get(), target, record, rule);
      } else if (record.status != CZUVCache::StatusSent && !record.inprogress && !record.changed) {
        std::wstring normalized;
        if (!cache_.NormalizeTarget(target, normalized)) {
          ZUV_TRACE(L"CZUVSearch::Process: NormalizeTarget failed for \"%s\"\n", target);
          continue;
        }
        // `missing` is keyed by the normalized target and keeps the target as it was found. A
        // target that fails normalization is left out.
        missing.emplace(normalized, target);
      }
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::ProcessLinks", false)
}

// --- One link's icon -----------------------------------------------------------------
void CZUVSearch::AnnotateLink(IHTMLDocument2* document, const std::wstring& href, IDispatch* link,
                              const std::wstring& target, const CacheNode& record, const SearchRule& rule) {
  CZUVDOMHelper dom;
  // A link that already carries the mark, from this pass or an earlier one, keeps whatever icon it
  // has.
  if (dom.HasAttribute(link, kProcessed)) {
    ZUV_TRACE(L"CZUVSearch::Process: %s already has a %s attribute\n", target, kProcessed);
    return;
  }
  // Set before the icon exists: a link whose icon is removed again is not tried again.
  if (!dom.SetAttribute(link, kProcessed, target)) {
    ZUV_TRACE(L"CZUVSearch::Process: SetAttribute failed\n");
    return;
  }
  ComPtr<IDispatch> icon;
  // The icon is a new div placed as the link's sibling. Every failure after this point removes it
  // again through `remove`.
  if (!dom.AppendSibling(document, link, L"div", icon)) {
    ZUV_TRACE(L"CZUVSearch::Process: AppendSibling failed\n");
    return;
  }
  // An icon that cannot work as one goes again.
  auto remove = [&] { dom.RemoveSibling(link, icon.get()); };
  if (!AddClickHandler(icon.get())) {
    ZUV_TRACE(L"CZUVSearch::Process: AddClickHandler failed\n");
    return remove();
  }
  if (!dom.SetAttribute(icon.get(), kTarget, target)) {
    ZUV_TRACE(L"CZUVSearch::Process: SetAttribute failed\n");
    return remove();
  }
  std::wstring declarations;
  // GetStyle also fails when GetReputation's level limit excludes the site, so an icon at or above
  // the chosen level is removed here.
  if (!GetStyle(icon.get(), target, record, rule.style, declarations)) {
    ZUV_TRACE(L"CZUVSearch::Process: no style match for \"%s\"\n", href);
    return remove();
  }
  if (!dom.SetStyle(icon.get(), declarations)) {
    ZUV_TRACE(L"CZUVSearch::Process: SetStyle failed\n");
    return remove();
  }
  // The poststyle is optional. If it does not match or cannot be set, the icon keeps the style set
  // above.
  if (rule.poststyle.empty()) return;
  if (!GetStyle(icon.get(), target, record, rule.poststyle, declarations)) {
    ZUV_TRACE(L"CZUVSearch::Process: no poststyle match for \"%s\"\n", href);
    return;
  }
  if (!dom.SetStyle(icon.get(), declarations)) ZUV_TRACE(L"CZUVSearch::Process: SetStyle failed\n");
}

// --- The icon's style ----------------------------------------------------------------
bool CZUVSearch::GetStyle(IDispatch* icon, const std::wstring& target, const CacheNode& record,
                          const std::wstring& css, std::wstring& declarations) {
  try {
    ZUV_TRACE(L"CZUVSearch::GetStyle(\"%s\")\n", target);
    int32_t level = -1;
    // A level of -1 stands for no ratings, which LevelName turns into "unknown".
    if (!GetReputation(record, level)) return false;
    std::wstring text = css;
    // The template words are replaced in this order: ATTR with the icon attribute name, NAME with
    // the target, IMAGE with "zuv:", the level name and the extension. Traced: level 65 gives
    // "zuv:good.png".
    ReplaceAll(text, L"ATTR", kTarget);
    ReplaceAll(text, L"NAME", target);
    ReplaceAll(text, L"IMAGE", std::wstring(L"zuv:") + LevelName(level) + imageType_);
    ZUV_TRACE(L"CZUVSearch::GetStyle: testing for style: %s\n", text);
    // lastStyle_ caches one parse, keyed by the whole expanded text. Icons with the same target
    // and level reuse it; any other text is parsed again. The reset comes first so that a failed
    // parse leaves no cache behind.
    if (!lastStyle_ || lastStyle_->text != text) {
      lastStyle_.reset();
      ParsedStyle made;
      std::wstring& parsed = made.declarations;
      if (!CZUVSelector::ParseRuleFromCSS(text, made.rule, parsed)) {
        ZUV_TRACE(L"CZUVSearch::GetStyle: ParseRuleFromCSS failed\n");
        return false;
      }
      // A template's last declaration may lack its ";"; the ones appended must not run into it.
      if (!parsed.empty() && parsed.back() != L';') parsed += L';';
      // The check runs on a lower-case copy so that "Display:" counts. For example, "color: red"
      // becomes "color: red;display: inline;" followed by the icon declarations.
      if (Lower(parsed).find(L"display:") == std::wstring::npos) parsed += kDisplayInline;
      parsed += kIconDeclarations;
      made.text = std::move(text);
      lastStyle_ = std::move(made);
    }
    ComPtr<IHTMLDOMNode> node;
    if (!icon || FAILED(ComPtr<IUnknown>(icon).As(node)) || !node) {
      ZUV_TRACE(L"CZUVSearch::GetStyle: Failed to query IHTMLDOMNode\n");
      return false;
    }
    // The parsed rule's selector must match the icon node itself. If it does not, GetStyle fails
    // and AnnotateLink removes the icon.
    if (!CZUVSelector::MatchRule(lastStyle_->rule, node.get())) return false;
    declarations = lastStyle_->declarations;
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::GetStyle", false)
}

// --- The level an icon shows ---------------------------------------------------------
bool CZUVSearch::GetReputation(const CacheNode& record, int32_t& level) {
  try {
    ZUV_TRACE(L"CZUVSearch::GetReputation()\n");
    level = -1;
    // A record without ratings gives level -1 and success, which skips both search_type and the
    // level-limit settings.
    if (!HasRatings(record)) return true;
    CZUVPrefsCacheT<3000>& prefs = LevelPrefs();
    uint32_t type = 0;
    if (!prefs.GetInt(L"search_type", type)) return false;
    // The level starts from slot 0. Slots 1, 2 and 4 are read for the other applications listed
    // below.
    level = record.reputation[0];
    // The setting names of the other applications, made once rather than for every link.
    struct Other {
      int application;
      std::wstring ignore, show;
    };
    static const Other kOthers[] = {
        {1, L"search_ignore_1", L"show_application_1"},
        {2, L"search_ignore_2", L"show_application_2"},
        {4, L"search_ignore_4", L"show_application_4"},
    };
    auto setting = [&](const std::wstring& name, bool fallback) {
      bool value = fallback;
      if (!prefs.GetBool(name, value)) value = fallback;
      return value;
    };
    // Here the level drops only to the reputation of an application the band warns about, with a
    // nonzero result. Traced: slot 0 is 70, and application 2 has 30 and a warning, so the level
    // becomes 30.
    if (type == 0) {  // "optimized": the others only where they would warn
      for (const Other& other : kOthers) {
        const int application = other.application;
        if (setting(other.ignore, false)) continue;
        if (bar_ && bar_->GetWarningType(record, application, 0) != 0) {
          level = std::min(level, record.reputation[application]);
        }
      }
    } else if (type == 1) {  // "worst": the lowest rating shown
      for (const Other& other : kOthers) {
        const int application = other.application;
        if (!setting(other.show, true)) continue;
        if (setting(other.ignore, false)) continue;
        int32_t reputation = record.reputation[application];
        if (reputation >= 0 && reputation < level) level = reputation;
      }
    }
    bool useLevel = false;
    uint32_t limit = 0;
    // Both sides are widened to 64 bits, so a level of -1 is not converted to unsigned. With a
    // limit of 60, a level of 45 passes, while 60 or 75 returns false.
    if (prefs.GetBool(L"use_search_level", useLevel) && useLevel && prefs.GetInt(L"search_level", limit) &&
        static_cast<int64_t>(level) >= static_cast<int64_t>(limit)) {
      return false;  // only sites below the chosen level get icons
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::GetReputation", false)
}

// The bands are 20 wide: 65 gives "good", 15 gives "verypoor", and any negative level gives
// "unknown".
const wchar_t* CZUVSearch::LevelName(int32_t level) {
  if (level >= 80) return L"excellent";
  if (level >= 60) return L"good";
  if (level >= 40) return L"unsatisfactory";
  if (level >= 20) return L"poor";
  if (level >= 0) return L"verypoor";
  return L"unknown";
}
