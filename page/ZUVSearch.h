// CZUVSearch: the search-result annotator. Its rule operations (ZUVSearchRules.cpp) decide
// which pages are result pages and which link stands for which site, from the named search
// rules the service sends in its update answer and the registry keeps under
// Software\Kestrova\ZUV\search (one subkey per rule, "pre%i" subkeys for its pre steps).
//
// On a result page it puts a rating icon (a "div" whose "zuvtarget" names the site) after
// every link whose site has ratings in the shared cache, styled by the rule's CSS templates,
// and collects the sites still without ratings for the band's link batch.
//
// Sections of the class: life (ZUVSearch.cpp); rules (ZUVSearchRules.cpp): storing the
// service's search elements, the URL map of compiled "url" patterns, loading one rule for a
// page, and turning a link into a target; the page pass (ZUVSearchProcess.cpp): documents
// and frames, links, icons and their styles, the level of a record; events
// (ZUVSearchEvents.cpp): the icons' click handlers, the document's mouse-over handler and the
// popup.
//
// Threads: an annotator belongs to the browser thread of its band; nothing in it is locked.
// The registry is shared with every other annotator of the user through the preference store.
// The page holds the handlers bound to an annotator; a handler that outlives it does nothing.
#pragma once

#include <boost/regex.hpp>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "page/ZUVSearchPopup.h"
#include "page/ZUVSearchRulesLimits.h"
#include "page/ZUVSelector.h"
#include "platform/mshtml/MshtmlInterfaces.h"

class CZUVCache;
// Declared, not included: the XML DOM's node constants clash with the page DOM's, and the
// annotator uses both.
struct IXMLDOMNode;
struct IXMLDOMNodeList;
class CZUVPrefs;

class CZUVSearch {
 public:
  // One pre step: the working text becomes the decoded capture `match` of `pattern`.
  struct PreStep {
    boost::wregex pattern;
    int match = 0;
  };

  // A rule as loaded for one page; a plain value owned by the caller.
  struct SearchRule {
    std::wstring js, prestyle, poststyle, style;
    std::optional<boost::wregex> ign, urlign;
    std::vector<PreStep> pre;
    // What matching this page's links may still cost; spent by MatchSearchRule, which takes
    // the rule as the page's constant description, hence mutable.
    mutable CZUVRegexWork work{zuv::search::kPageWork, zuv::search::kLinkShare, zuv::search::kPageTime};
  };

  // Rule name -> compiled "url" pattern.
  using UrlMap = std::unordered_map<std::wstring, boost::wregex>;

  // Target sets of one band call, shared by a document and its frames. Matched: target ->
  // target, every distinct target of an accepted link; missing: normalized target -> target,
  // those neither rated nor asked for.
  using TargetMap = std::unordered_map<std::wstring, std::wstring>;

  // Distinct targets taken from one document with its frames.
  static constexpr size_t kMaxTargets = 200;
  // The scorecard address (the service's web site and "/scorecard/"), followed by a target.
  static constexpr uint32_t kScorecardString = 115;
  // Navigate's flag for a new tab.
  static constexpr int32_t kNewTab = 0x800;

  // `cache` does the URL-to-target work and must outlive the annotator. `bar`, the band,
  // outlives it too; without one (the rule tools) icons open nothing and the warning policy
  // lowers no level. Builds the URL map.
  explicit CZUVSearch(CZUVCache& cache, IZUVSearchBand* bar = nullptr);
  ~CZUVSearch();
  CZUVSearch(const CZUVSearch&) = delete;
  CZUVSearch& operator=(const CZUVSearch&) = delete;

  // --- Rules -----------------------------------------------------------------------------
  // Stores the service's "search" elements (adds, replaces, removes rules), then rebuilds the
  // URL map.
  bool Parse(IXMLDOMNodeList* elements);
  // Stores one "pre" element's "re" and "match" under `path`.
  bool ParsePre(const std::wstring& path, IXMLDOMNode* element);
  // Rebuilds the URL map from the registry: at most zuv::search::kMaxRules rules, none whose
  // "url" pattern is refused (ZUVSearchRulesLimits.h).
  bool Synchronize();
  // The rule for `url`; true with an empty name when none applies (also for an address too
  // long to be a page's). Each pattern gets its own share of work.
  bool FindSearchRule(const std::wstring& url, std::wstring& name);
  // False for a rule without "style" or switched off on the settings page. Refused patterns
  // are left out as bad ones; so are pre steps beyond zuv::search::kMaxPreSteps.
  bool GetSearchRule(const std::wstring& name, SearchRule& rule);
  // True when `link` yields a non-empty target under `rule`. False for a link too long to be
  // an address and for every link once the rule's work account is spent.
  bool MatchSearchRule(const SearchRule& rule, const std::wstring& link, std::wstring& target);

  // The decoded form of a %-escaped capture, as the pre steps decode it: false when it is
  // not UTF-8 once unescaped, or does not fit the longest URL the browser takes.
  static bool UnescapeUrl(const std::wstring& text, std::wstring& plain);

  // --- The page pass (ZUVSearchProcess.cpp) ---------------------------------------------
  // Icons use PNG pictures from now on (GIF before), for browsers that show them.
  void SetImageType();
  // Annotates `document` and its frames. `again` 0: the document has just completed (script,
  // style sheet and mouse-over handler go in once per document); 1: a later pass for
  // ratings that arrived meanwhile.
  bool Process(IDispatch* document, TargetMap& missing, TargetMap& matched, uint32_t again);
  // The links of one document; `href` is the page address for the trace.
  bool ProcessLinks(IHTMLDocument2* document, const std::wstring& href, const std::wstring& name,
                    const SearchRule& rule, TargetMap& missing, TargetMap& matched);
  // The declarations of `css` (a rule template) for the icon of `target`: true when the
  // template's selector matches the icon.
  bool GetStyle(IDispatch* icon, const std::wstring& target, const CZUVCache::CacheNode& record,
                const std::wstring& css, std::wstring& declarations);
  // The level value the icon shows; false when the record wants no icon.
  bool GetReputation(const CZUVCache::CacheNode& record, int32_t& level);
  // "excellent" ... "verypoor", "unknown" below 0.
  static const wchar_t* LevelName(int32_t level);

  // --- Events (ZUVSearchEvents.cpp) ----------------------------------------------------
  bool IsPopupEnabled();
  bool AddClickHandler(IDispatch* icon);
  bool AddPopupHandler(IDispatch* document);
  void OnClick(IDispatch* icon);
  void OnMouseOver(IDispatch* document);
  // The handlers the page invokes; `context` is the annotator.
  static void ClickHandler(VARIANT* result, void* context, IDispatch* element);
  static void PopupHandler(VARIANT* result, void* context, IDispatch* element);
  // The band hides the popup before a navigation, on a completed top document and when the
  // window state changes.
  void HidePopup();
  // Takes the popup; the annotator owns it from now on.
  void SetPopup(std::unique_ptr<IZUVSearchPopup> popup) { popup_ = std::move(popup); }

  const UrlMap& urlMap() const { return urlMap_; }
  const std::wstring& imageType() const { return imageType_; }

  // A decoded capture, with its terminating zero, holds at most this many characters.
  static constexpr size_t kMaxUrl = 2083;

 private:
  bool ParseElement(CZUVPrefs& search, IXMLDOMNode* element);
  bool StoreRule(const std::wstring& name, IXMLDOMNode* element);
  void StorePreSteps(const std::wstring& path, IXMLDOMNode* element);
  bool ApplyPreStep(const PreStep& step, CZUVRegexWork& work, std::wstring& text);

  // One link of ProcessLinks whose target has ratings.
  void AnnotateLink(IHTMLDocument2* document, const std::wstring& href, IDispatch* link, const std::wstring& target,
                    const CZUVCache::CacheNode& record, const SearchRule& rule);
  // The frames of `document`, each processed as a document of its own.
  bool ProcessFrames(IHTMLDocument2* document, TargetMap& missing, TargetMap& matched, uint32_t again);
  void HidePopup(bool delayed);
  // Whether `context` names an annotator that still exists (a page may outlive its band).
  static CZUVSearch* Live(void* context);

  CZUVCache& cache_;  // not owned
  // Browser thread only, as everything below.
  UrlMap urlMap_;
  IZUVSearchBand* bar_;  // not owned; may be null
  std::unique_ptr<IZUVSearchPopup> popup_;  // null until the band hands one in
  std::wstring imageType_ = L".gif";
  // The style text GetStyle parsed last (its names replaced), with its rule and declarations:
  // the links of one result to one site follow each other and share it.
  struct ParsedStyle {
    std::wstring text;
    CZUVSelector::Rule rule;
    std::wstring declarations;
  };
  std::optional<ParsedStyle> lastStyle_;
};
