// CZUVSearch: the search-result annotator. Its rule operations (ZUVSearchRules.cpp) decide
// which pages are result pages and which link stands for which site, from the named search
// rules the service sends in its update answer and the registry keeps under
// Software\Kestrova\ZUV\search (one subkey per rule, "pre%i" subkeys for its pre steps).
//
// Sections of the class: life (ZUVSearch.cpp); rules (ZUVSearchRules.cpp): storing the
// service's search elements, the URL map of compiled "url" patterns, loading one rule for a
// page, and turning a link into a target.
//
// Threads: an annotator belongs to the browser thread of its band; nothing in it is locked.
// The registry is shared with every other annotator of the user through the preference store.
#pragma once

#include <boost/regex.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "page/ZUVSearchRulesLimits.h"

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

  // `cache` does the URL-to-target work and must outlive the annotator. Builds the URL map.
  explicit CZUVSearch(CZUVCache& cache);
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

  const UrlMap& urlMap() const { return urlMap_; }

  // A decoded capture, with its terminating zero, holds at most this many characters.
  static constexpr size_t kMaxUrl = 2083;

 private:
  bool ParseElement(CZUVPrefs& search, IXMLDOMNode* element);
  bool StoreRule(const std::wstring& name, IXMLDOMNode* element);
  void StorePreSteps(const std::wstring& path, IXMLDOMNode* element);
  bool ApplyPreStep(const PreStep& step, CZUVRegexWork& work, std::wstring& text);

  CZUVCache& cache_;  // not owned
  UrlMap urlMap_;     // browser thread only
};
