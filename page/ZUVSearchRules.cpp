// CZUVSearch: the search rules. Sections: reading search elements; storing them (Parse,
// ParsePre); the URL map (Synchronize, FindSearchRule); loading a rule (GetSearchRule);
// links to targets (MatchSearchRule, UnescapeUrl).
//
// Patterns come from the service, so any of them may be too costly for the engine: every
// search runs within a work account (ZUVSearchRulesLimits.h) and throws when it runs out, and
// every match below catches that and fails only its own step; a page whose links have spent
// their rule's account gets no more targets.
#include <algorithm>
#include <cwchar>
#include <climits>
#include <new>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "page/ZUVSearch.h"
#include "platform/msxml/XmlDom.h"
#include "prefs/ZUVPrefs.h"

namespace {

// --- Reading search elements -----------------------------------------------------------
enum class Attr { Found, Missing };

// The text of attribute `name`; an attribute without text reads as empty.
Attr ReadAttribute(IXMLDOMNode* element, const std::wstring& name, std::wstring& value) {
  // Cleared first, so every Missing result leaves `value` empty.
  value.clear();
  ComPtr<IXMLDOMNamedNodeMap> map;
  // A result other than S_OK from get_attributes, including S_FALSE, counts as Missing in the same
  // way as a failure.
  if (!element || element->get_attributes(map) != S_OK || !map) return Attr::Missing;
  ComPtr<IXMLDOMNode> node;
  if (map->getNamedItem(name, node) != S_OK || !node) return Attr::Missing;
  VARIANT text;
  // An attribute that is present but whose value cannot be read as text still counts as Found,
  // with an empty value.
  if (FAILED(node->get_nodeValue(text)) || !text.ToText(value)) value.clear();
  return Attr::Found;
}

// A missing attribute and an empty one both come back as an empty string, for callers that treat
// the two alike.
std::wstring NonEmptyAttribute(IXMLDOMNode* element, const std::wstring& name) {
  std::wstring value;
  ReadAttribute(element, name, value);
  return value;
}

// Leading blanks and sign, then the leading digits; text that is no number reads as 0.
long long ToDecimal(const std::wstring& text) { return std::wcstoll(text.c_str(), nullptr, 10); }

// Each name is both an element attribute and a value name in the rule's key. StoreRule writes or
// clears every one of them on each update.
constexpr const wchar_t* kStoredValues[] = {L"display",  L"url",       L"urlign", L"ign",
                                            L"js",       L"prestyle",  L"poststyle", L"style"};

// Each rule's key sits one level below the search key and is named after the rule.
std::wstring RuleKey(const std::wstring& name) { return ZUV_KEY_SEARCH L"\\" + name; }

// The number of a "pre%i" subkey name; -1 for any other name.
long long PreNumber(const std::wstring& name) {
  // For example, "pre7" gives 7, while "pre" and "pre7a" both give -1.
  if (name.size() < 4 || name.compare(0, 3, L"pre") != 0) return -1;
  if (name.find_first_not_of(L"0123456789", 3) != std::wstring::npos) return -1;
  // A name with more than nine digits counts as LLONG_MAX without being parsed, so wcstoll never
  // meets a number too large for long long.
  if (name.size() > 12) return LLONG_MAX;
  return std::wcstoll(name.c_str() + 3, nullptr, 10);
}

}  // namespace

// --- Storing rules -------------------------------------------------------------------
bool CZUVSearch::Parse(IXMLDOMNodeList* elements) {
  try {
    ZUV_TRACE(L"CZUVSearch::Parse()\n");
    {
      CZUVPrefs search(ZUV_KEY_SEARCH);
      int32_t length = 0;
      // A null list, or a failed get_length, leaves the length at 0. Nothing is parsed, but the
      // map is still rebuilt.
      if (elements) elements->get_length(length);
      for (int32_t i = 0; i < length; ++i) {
        ComPtr<IXMLDOMNode> element;
        // Testing against S_OK also rejects S_FALSE, which marks an index past the end.
        if (elements->get_item(i, element) != S_OK || !element) {
          ZUV_TRACE(L"CZUVSearch::Parse: item failed\n");
          continue;
        }
        // The result is ignored, so a bad element is skipped and the elements after it are still
        // parsed.
        ParseElement(search, element.get());
      }
    }  // the search key's lock is not needed to rebuild the map
    Synchronize();
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::Parse", false)
}

bool CZUVSearch::ParseElement(CZUVPrefs& search, IXMLDOMNode* element) {
  std::wstring name;
  if (ReadAttribute(element, L"name", name) != Attr::Found) {
    ZUV_TRACE(L"CZUVSearch::Parse: getNamedItem failed\n");
    return false;
  }
  if (name.empty()) {
    ZUV_TRACE(L"CZUVSearch::Parse: Attribute name missing\n");
    return false;
  }
  // The name becomes a key name: a backslash would reach into another key.
  if (name.find(L'\\') != std::wstring::npos) {
    ZUV_TRACE(L"CZUVSearch::Parse: bad name %s\n", name);
    return false;
  }
  // A rule that lacks display or url, or carries remove="true" in any letter case, is deleted
  // along with its whole key. This counts as success.
  if (NonEmptyAttribute(element, L"display").empty() || NonEmptyAttribute(element, L"url").empty() ||
      zuv::platform::EqualsNoCase(NonEmptyAttribute(element, L"remove"), L"true")) {
    search.Remove(name);
    return true;
  }
  return StoreRule(name, element);
}

bool CZUVSearch::StoreRule(const std::wstring& name, IXMLDOMNode* element) {
  const std::wstring path = RuleKey(name);
  {
    CZUVPrefs rule(path);
    // Writing or clearing each value in turn means an attribute dropped from an update does not
    // keep its old value.
    for (const wchar_t* value : kStoredValues) {
      std::wstring text = NonEmptyAttribute(element, value);
      if (text.empty()) {
        rule.Clear(value);
      } else {
        rule.SetStr(value, text);
      }
    }
  }
  StorePreSteps(path, element);
  return true;
}

void CZUVSearch::StorePreSteps(const std::wstring& path, IXMLDOMNode* element) {
  // `n` is the next free step number. Only steps that are stored successfully take a number, so
  // pre elements that are good, bad and good become pre0 and pre1.
  int n = 0;
  ComPtr<IXMLDOMNode> child;
  element->get_firstChild(child);
  while (child) {
    DOMNodeType type = NODE_INVALID;
    std::wstring childName;
    if (child->get_nodeType(type) == S_OK && type == NODE_ELEMENT &&
        child->get_nodeName(childName) == S_OK && zuv::platform::EqualsNoCase(childName, L"pre")) {
      std::wstring preName = ZUVFormat(L"pre%i", n);
      if (ParsePre(path + L"\\" + preName, child.get())) {
        ++n;
      } else {
        // A failed step may have left a partly written subkey under this number. That subkey is
        // removed, and the next pre element reuses the number.
        CZUVPrefs rule(path);
        rule.Remove(preName);
      }
    }
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(next);
    child = next;
  }
  // Steps left from an earlier, longer version of the rule would still be applied: drop them.
  CZUVPrefs rule(path);
  std::vector<std::wstring> stale;
  // All names are gathered before any removal. Traced: five earlier steps and three now remove
  // pre3 and pre4. Names that are not step numbers give -1 and are kept.
  for (std::wstring sub; rule.GetNext(sub);) {
    if (PreNumber(sub) >= n) stale.push_back(sub);
  }
  for (const std::wstring& sub : stale) rule.Remove(sub);
}

bool CZUVSearch::ParsePre(const std::wstring& path, IXMLDOMNode* element) {
  try {
    ZUV_TRACE(L"CZUVSearch::ParsePre(\"%s\")\n", path);
    std::wstring re = NonEmptyAttribute(element, L"re");
    if (re.empty()) return false;
    std::wstring matchText = NonEmptyAttribute(element, L"match");
    if (matchText.empty()) return false;
    // The match text is read as a decimal number. "12abc" gives 12, and "abc" gives 0, which is
    // accepted as group 0.
    long long match = ToDecimal(matchText);
    if (match < 0) return false;
    CZUVPrefs pre(path);
    if (!pre.SetStr(L"re", re)) {
      ZUV_TRACE(L"CZUVSearch::ParsePre: SetStr failed\n");
      return false;
    }
    // Values above INT_MAX are stored as INT_MAX, so the int conversion in GetSearchRule stays in
    // range.
    if (!pre.SetInt(L"match", static_cast<uint32_t>(std::min<long long>(match, INT_MAX)))) {
      ZUV_TRACE(L"CZUVSearch::ParsePre: SetInt failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::ParsePre", false)
}

// --- The URL map -----------------------------------------------------------------------
bool CZUVSearch::Synchronize() {
  try {
    ZUV_TRACE(L"CZUVSearch::Synchronize()\n");
    // The map is cleared first, so a rule that is no longer in the settings drops out of it.
    urlMap_.clear();
    std::vector<std::wstring> names;
    {
      CZUVPrefs search(ZUV_KEY_SEARCH);
      // The names are collected and the search key is closed before any rule's own key is opened.
      for (std::wstring name; search.GetNext(name);) names.push_back(name);
    }
    for (const std::wstring& name : names) {
      std::wstring url;
      {
        CZUVPrefs rule(RuleKey(name));
        if (!rule.GetStr(L"url", url)) {
          ZUV_TRACE(L"CZUVSearch::Synchronize: url missing for %s\n", name);
          continue;
        }
      }
      // Once kMaxRules entries are in the map, further rules are left out. Which rules those are
      // depends on the order of enumeration.
      if (urlMap_.size() >= zuv::search::kMaxRules) {
        ZUV_TRACE(L"CZUVSearch::Synchronize: too many rules, %s left out\n", name);
        continue;
      }
      boost::wregex pattern;
      try {
        // A url pattern that ZUVAssignPattern rejects by throwing skips that rule alone.
        zuv::search::ZUVAssignPattern(pattern, url);
      } catch (const std::exception&) {
        ZUV_TRACE(L"CZUVSearch::Synchronize: bad regex: %s\n", url);
        continue;
      }
      // `second` is false when the name was already in the map. In that case the new pattern has
      // replaced the old one.
      if (!urlMap_.insert_or_assign(name, std::move(pattern)).second) {
        ZUV_TRACE(L"CZUVSearch::Synchronize: failed to add to map\n");
      }
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::Synchronize", false)
}

bool CZUVSearch::FindSearchRule(const std::wstring& url, std::wstring& name) {
  try {
    ZUV_TRACE(L"CZUVSearch::FindSearchRule(\"%s\")\n", url);
    name.clear();
    // An address that is too long counts as matching no rule; it is not an error.
    if (url.size() > zuv::search::kMaxText) {
      ZUV_TRACE(L"CZUVSearch::FindSearchRule: address too long\n");
      return true;
    }
    // Every rule's patterns get their share; together no more than the map's worth or time.
    CZUVRegexWork work(2 * zuv::search::kMaxRules * zuv::search::kUrlShare, zuv::search::kUrlShare,
                       zuv::search::kUrlTime);
    // Rules are tried in the map's order. The first rule whose url pattern matches, and whose
    // urlign pattern does not, wins.
    for (const auto& [ruleName, pattern] : urlMap_) {
      if (work.exhausted()) {
        ZUV_TRACE(L"CZUVSearch::FindSearchRule: work limit reached\n");
        break;
      }
      try {
        if (!work.Search(url, pattern)) continue;
        SearchRule rule;
        // Each candidate rule is loaded in full. A rule with no style, or one that is disabled,
        // fails to load and is passed over like an excluded address.
        if (!GetSearchRule(ruleName, rule) || (rule.urlign && work.Search(url, *rule.urlign))) {
          ZUV_TRACE(L"CZUVSearch::FindSearchRule: ignoring: %s\n", url);
          continue;
        }
        name = ruleName;
        return true;
      } catch (const std::exception&) {
        ZUV_TRACE(L"CZUVSearch::FindSearchRule: regex failed\n");
        CZUVError::ReportError(L"0", L"CZUVSearch::FindSearchRule", ZUV_WFILE, __LINE__);
      }
    }
    // Success with an empty name means no rule took the address.
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::FindSearchRule", false)
}

// --- Loading a rule ------------------------------------------------------------------
namespace {

// Compiles `text`; on failure traces `format` with it, reports, and answers false.
bool CompileReported(const std::wstring& text, const wchar_t* format, boost::wregex& pattern) {
  try {
    zuv::search::ZUVAssignPattern(pattern, text);
    return true;
  } catch (const std::exception&) {
    ZUV_TRACE(format, text);
    CZUVError::ReportError(L"0", L"CZUVSearch::GetSearchRule", ZUV_WFILE, __LINE__);
    return false;
  }
}

// "pre%i" subkeys by their number, so that pre10 follows pre9; other "pre" names after them.
void SortPreNames(std::vector<std::wstring>& names) {
  // The sort is stable, so names that are not step numbers keep their enumeration order. Traced:
  // pre10, pre9, preX become pre9, pre10, preX.
  std::stable_sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    long long na = PreNumber(a), nb = PreNumber(b);
    if (na < 0) na = LLONG_MAX;
    if (nb < 0) nb = LLONG_MAX;
    return na < nb;
  });
}

}  // namespace

bool CZUVSearch::GetSearchRule(const std::wstring& name, SearchRule& rule) {
  try {
    ZUV_TRACE(L"CZUVSearch::GetSearchRule(\"%s\")\n", name);
    // The rule is reset first, so a failed load leaves no field from an earlier rule.
    rule = SearchRule{};
    const std::wstring path = RuleKey(name);
    std::vector<std::wstring> preNames;
    std::wstring ign, urlign;
    bool hasIgn = false, hasUrlign = false;
    {
      CZUVPrefs prefs(path);
      // The style is the only value the rule cannot load without.
      if (!prefs.GetStr(L"style", rule.style)) {
        ZUV_TRACE(L"CZUVSearch::GetSearchRule: no style for %s!\n", name);
        return false;
      }
      bool enabled = true;
      // An absent enabled value reads as true, so only an explicit false disables the rule.
      if (!prefs.GetBool(L"enabled", enabled)) enabled = true;
      if (!enabled) return false;
      for (std::wstring sub; prefs.GetNext(sub);) {
        // Every subkey whose name starts with "pre" is collected. Those lacking re or match are
        // skipped when the steps are loaded.
        if (sub.compare(0, 3, L"pre") == 0) preNames.push_back(sub);
      }
      hasIgn = prefs.GetStr(L"ign", ign);
      hasUrlign = prefs.GetStr(L"urlign", urlign);
      if (!prefs.GetStr(L"js", rule.js)) rule.js.clear();
      if (!prefs.GetStr(L"prestyle", rule.prestyle)) rule.prestyle.clear();
      if (!prefs.GetStr(L"poststyle", rule.poststyle)) rule.poststyle.clear();
    }
    SortPreNames(preNames);
    // The list is cut after sorting, so the steps with the lowest numbers are the ones kept.
    if (preNames.size() > zuv::search::kMaxPreSteps) {
      ZUV_TRACE(L"CZUVSearch::GetSearchRule: %u pre steps, the rest after %u left out\n",
                static_cast<unsigned>(preNames.size()), static_cast<unsigned>(zuv::search::kMaxPreSteps));
      preNames.resize(zuv::search::kMaxPreSteps);
    }
    for (const std::wstring& sub : preNames) {
      CZUVPrefs pre(path + L"\\" + sub);
      std::wstring re;
      uint32_t match = 0;
      if (!pre.GetStr(L"re", re) || !pre.GetInt(L"match", match)) continue;
      PreStep step;
      // A step whose pattern fails to compile is dropped, and the later steps still load.
      if (!CompileReported(re, L"CZUVSearch::GetSearchRule: bad pre regex: %s\n", step.pattern)) continue;
      step.match = static_cast<int>(std::min<uint32_t>(match, INT_MAX));
      rule.pre.push_back(std::move(step));
    }
    boost::wregex pattern;
    // If ign or urlign fails to compile, that option is left unset and the rule still loads.
    if (hasIgn && CompileReported(ign, L"CZUVSearch::GetSearchRule: bad ign regex: %s\n", pattern)) {
      rule.ign = std::move(pattern);
    }
    if (hasUrlign && CompileReported(urlign, L"CZUVSearch::GetSearchRule: bad urlign regex: %s\n", pattern)) {
      rule.urlign = std::move(pattern);
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::GetSearchRule", false)
}

// --- Links to targets ------------------------------------------------------------------
bool CZUVSearch::UnescapeUrl(const std::wstring& text, std::wstring& plain) {
  // Escapes stand for UTF-8 bytes: work on the text's bytes, one character per byte.
  std::wstring bytes = text;
  // Traced: "%C3%A9" becomes the bytes C3 and A9, which then decode as UTF-8 to "é".
  if (!ZUVEncodeUTF8(bytes)) return false;
  std::wstring out;
  if (!ZUVUnescapeBytes(bytes, out, ZUVCutEscape::Literal)) return false;
  // The result must fit kMaxUrl with room for one more character, so it is at most kMaxUrl - 1
  // characters long.
  if (!ZUVDecodeUTF8(out) || out.size() + 1 > kMaxUrl) return false;
  plain = std::move(out);
  return true;
}

// One pre step over `text`; a step that does not apply leaves it as it is.
bool CZUVSearch::ApplyPreStep(const PreStep& step, CZUVRegexWork& work, std::wstring& text) {
  if (step.pattern.empty() || step.pattern.str().empty()) {
    ZUV_TRACE(L"CZUVSearch::MatchSearchRule: empty pre regex\n");
    return false;
  }
  if (step.match < 0) return false;
  bool took = false;
  std::wstring captured;
  // `step.match` is the index of the group to capture. If the pattern does not match, or that
  // group takes no text, `took` is false and the text is left as it was.
  if (!work.Search(text, step.pattern, static_cast<size_t>(step.match), took, captured) || !took) return false;
  if (captured.empty()) {
    ZUV_TRACE(L"CZUVSearch::MatchSearchRule: empty pre match\n");
    return false;
  }
  std::wstring plain;
  try {
    if (!UnescapeUrl(captured, plain)) {
      ZUV_TRACE(L"CZUVSearch::MatchSearchRule: AtlUnescapeUrl failed for \"%s\"\n", captured);
      // The text is cleared, so later steps and the host lookup work on an empty address.
      text.clear();
      return false;
    }
  } catch (const std::bad_alloc&) {
    ZUV_TRACE(L"CZUVSearch::MatchSearchRule: GetBuffer failed\n");
    return false;
  }
  text = std::move(plain);
  ZUV_TRACE(L"CZUVSearch::MatchSearchRule: pre match: %s\n", text);
  return true;
}

bool CZUVSearch::MatchSearchRule(const SearchRule& rule, const std::wstring& link, std::wstring& target) {
  try {
    ZUV_TRACE(L"CZUVSearch::MatchSearchRule(\"%s\")\n", link);
    target.clear();
    if (link.size() > zuv::search::kMaxText) {
      ZUV_TRACE(L"CZUVSearch::MatchSearchRule: address too long\n");
      return false;
    }
    // The rule's work account is spent across every link matched with this rule. Once it is
    // exhausted, every later link fails here.
    if (rule.work.exhausted()) {
      ZUV_TRACE(L"CZUVSearch::MatchSearchRule: work limit reached\n");
      return false;
    }
    std::wstring text = link;
    // Steps run in order, each one on the result of the step before it.
    for (const PreStep& step : rule.pre) {
      if (rule.work.exhausted()) break;  // reported once, by the step that ran out
      try {
        // The result is ignored, so a step that does not apply passes the text on unchanged.
        ApplyPreStep(step, rule.work, text);
      } catch (const std::exception&) {
        ZUV_TRACE(L"CZUVSearch::MatchSearchRule: pre failed\n");
        CZUVError::ReportError(L"0", L"CZUVSearch::MatchSearchRule", ZUV_WFILE, __LINE__);
      }
    }
    if (rule.ign && !rule.work.exhausted()) {
      try {
        // The ign pattern is tested against the text after the pre steps. If that search throws,
        // the error is reported and the link is treated as not ignored.
        if (rule.work.Search(text, *rule.ign)) {
          ZUV_TRACE(L"CZUVSearch::MatchSearchRule: ignoring: %s\n", text);
          return false;
        }
      } catch (const std::exception&) {
        ZUV_TRACE(L"CZUVSearch::MatchSearchRule: ign failed\n");
        CZUVError::ReportError(L"0", L"CZUVSearch::MatchSearchRule", ZUV_WFILE, __LINE__);
      }
    }
    // Checked again so that a text whose steps ran out of work partway is never turned into a
    // target.
    if (rule.work.exhausted()) {
      ZUV_TRACE(L"CZUVSearch::MatchSearchRule: work limit reached\n");
      return false;
    }
    // The target is the cache's host name for the final text. An empty host name counts as no
    // match.
    if (!cache_.GetHostName(text, target)) {
      target.clear();
      return false;
    }
    return !target.empty();
  }
  ZUV_CATCH_ALL(L"CZUVSearch::MatchSearchRule", false)
}
