// CZUVSearch's rule operations: storing the service's search elements in the registry
// (added, replaced, removed, pre steps numbered), the URL map, loading a rule, and turning
// links into targets, including redirect links and patterns too costly for the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "page/ZUVSearch.h"
#include "platform/msxml/XmlDom.h"
#include "platform/registry/Registry.h"
#include "foundation/ZUVFoundation.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Profile.h"

namespace zp = zuv::platform;

namespace {

std::string DemoRulesPath() { return ZUV_TEST_DATA_DIR "/demo-search-rules.xml"; }

// A fresh profile with tracing on; Trace() reads what was written so far, reports() the
// functions named by error reports. (Not the page fixture: its DOM's node constants clash with
// the XML DOM's.)
class SearchRulesTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetStr(L"trace", zp::Utf8ToWide(profile_.dir() + "/trace")));
    ZUVResetTraceForTesting();
    reports().clear();
    CZUVError::SetSender([](const std::wstring& function, int, int) { reports().push_back(function); });
  }
  void TearDown() override { CZUVError::SetSender(nullptr); }

  std::string Trace() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(profile_.dir())) {
      if (entry.path().filename().string().starts_with("trace.")) all += zuvtest::ReadFile(entry.path().string());
    }
    return all;
  }
  static std::vector<std::wstring>& reports() {
    static std::vector<std::wstring> list;
    return list;
  }

  // Parses `xml` and hands its "search" elements to a new annotator, as the update check does.
  bool ParseXml(CZUVSearch& search, const std::string& xml) {
    ComPtr<IXMLDOMDocument> document;
    if (!zuv::msxml::ParseXmlDocument(xml, document)) return false;
    ComPtr<IXMLDOMNodeList> list;
    if (document->getElementsByTagName(L"search", list) != S_OK) return false;
    return search.Parse(list.get());
  }
  bool Load(const std::string& xml) {
    CZUVSearch search(cache_);
    return ParseXml(search, xml);
  }

  static bool HasKey(const std::wstring& path) {
    zp::RegKey key;
    return key.Open(zp::Hive::CurrentUser, path) == zp::ERROR_SUCCESS;
  }
  // The string value, or "(none)".
  static std::wstring Str(const std::wstring& path, const std::wstring& name) {
    zp::RegKey key;
    std::wstring value;
    if (key.Open(zp::Hive::CurrentUser, path) != zp::ERROR_SUCCESS || key.QueryString(name, value) != 0u) {
      return L"(none)";
    }
    return value;
  }
  static uint32_t Int(const std::wstring& path, const std::wstring& name) {
    zp::RegKey key;
    uint32_t value = 0xFFFFFFFF;
    if (key.Open(zp::Hive::CurrentUser, path) == zp::ERROR_SUCCESS) key.QueryDWORD(name, value);
    return value;
  }
  static std::wstring Rule(const std::wstring& name) { return ZUV_KEY_SEARCH L"\\" + name; }

  // A rule written straight into the registry.
  static void Write(const std::wstring& name, const std::wstring& url, const std::wstring& style = L"s") {
    CZUVPrefs prefs(Rule(name));
    ASSERT_TRUE(prefs.SetStr(L"url", url));
    if (!style.empty()) {
      ASSERT_TRUE(prefs.SetStr(L"style", style));
    }
  }
  static void WritePre(const std::wstring& name, int n, const std::wstring& re, uint32_t match) {
    CZUVPrefs prefs(Rule(name) + L"\\pre" + std::to_wstring(n));
    ASSERT_TRUE(prefs.SetStr(L"re", re));
    ASSERT_TRUE(prefs.SetInt(L"match", match));
  }

  std::wstring Target(const CZUVSearch::SearchRule& rule, const std::wstring& link) {
    CZUVSearch search(cache_);
    std::wstring target;
    bool ok = search.MatchSearchRule(rule, link, target);
    return ok ? target : (target.empty() ? L"no target" : L"false with " + target);
  }

  CZUVCache cache_{false};
};

constexpr char kFullRule[] =
    R"xml(<update><msie version="1" url="u"/>
       <search name="eng" display="Engine" url="^http://eng/" urlign="nores" ign="^http://eng/"
               js="x()" prestyle="p{}" poststyle="q{}" style="div{}" other="o">
         <match re="m"/><pre re="a=([^&amp;]+)" match="1"/><PRE re="b" match="0"/><target/>
       </search></update>)xml";

TEST_F(SearchRulesTest, ParseStoresEveryValueAndPreStepsInDocumentOrder) {
  ASSERT_TRUE(Load(kFullRule));
  const std::wstring key = Rule(L"eng");
  for (const auto& [name, value] :
       {std::pair{L"display", L"Engine"}, {L"url", L"^http://eng/"}, {L"urlign", L"nores"},
        {L"ign", L"^http://eng/"}, {L"js", L"x()"}, {L"prestyle", L"p{}"}, {L"poststyle", L"q{}"},
        {L"style", L"div{}"}, {L"other", L"(none)"}}) {
    EXPECT_EQ(Str(key, name), value) << zp::WideToUtf8(name);
  }
  EXPECT_EQ(Str(key + L"\\pre0", L"re"), L"a=([^&]+)");
  EXPECT_EQ(Int(key + L"\\pre0", L"match"), 1u);
  EXPECT_EQ(Str(key + L"\\pre1", L"re"), L"b");  // "PRE" counts as a pre child
  EXPECT_EQ(Int(key + L"\\pre1", L"match"), 0u);
  EXPECT_FALSE(HasKey(key + L"\\pre2"));

  // A later answer replaces the rule: values it leaves out or empty are deleted, and steps
  // it no longer has are dropped.
  ASSERT_TRUE(Load(R"(<u><search name="eng" display="E2" url="^http://eng/" js=""><pre re="c" match="2"/></search></u>)"));
  EXPECT_EQ(Str(key, L"display"), L"E2");
  EXPECT_EQ(Str(key, L"js"), L"(none)");
  EXPECT_EQ(Str(key, L"style"), L"(none)");
  EXPECT_EQ(Str(key + L"\\pre0", L"re"), L"c");
  EXPECT_FALSE(HasKey(key + L"\\pre1"));
}

TEST_F(SearchRulesTest, ParseRemovesRules) {
  struct Case {
    const char* name;
    const char* element;
  };
  const Case cases[] = {
      {"remove in capitals", R"(<search name="r" display="d" url="u" remove="TRUE"/>)"},
      {"empty display", R"(<search name="r" display="" url="u"/>)"},
      {"no url", R"(<search name="r" display="d"/>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(R"(<u><search name="r" display="d" url="u" style="s"><pre re="x" match="0"/></search></u>)"));
    ASSERT_TRUE(HasKey(Rule(L"r") + L"\\pre0"));
    ASSERT_TRUE(Load(std::string("<u>") + c.element + "</u>"));
    EXPECT_FALSE(HasKey(Rule(L"r")));
  }
  // remove="false" keeps (stores) the rule.
  ASSERT_TRUE(Load(R"(<u><search name="r" display="d" url="u" remove="false"/></u>)"));
  EXPECT_TRUE(HasKey(Rule(L"r")));
}

TEST_F(SearchRulesTest, ElementsWithoutUsableNameChangeNothingAndTheNextIsStillStored) {
  ASSERT_TRUE(Load(R"(<u><search display="d" url="u"/><search name="" display="d" url="u"/>
                        <search name="a\b" display="d" url="u"/><search name="next" display="d" url="u"/></u>)"));
  EXPECT_EQ(Str(Rule(L"next"), L"url"), L"u");
  std::wstring trace = zp::Utf8ToWide(Trace());
  EXPECT_NE(trace.find(L"CZUVSearch::Parse: getNamedItem failed"), std::wstring::npos);
  EXPECT_NE(trace.find(L"CZUVSearch::Parse: Attribute name missing"), std::wstring::npos);
  EXPECT_FALSE(HasKey(Rule(L"a")));  // a backslash in a name would reach another key
  zp::RegKey key;
  ASSERT_EQ(key.Open(zp::Hive::CurrentUser, ZUV_KEY_SEARCH), 0u);
  std::wstring sub;
  EXPECT_EQ(key.EnumKey(0, sub), 0u);
  EXPECT_EQ(sub, L"next");
  EXPECT_NE(key.EnumKey(1, sub), 0u);
}

TEST_F(SearchRulesTest, PreStepsThatFailAreNotStoredAndTheirNumberIsReused) {
  ASSERT_TRUE(Load(R"(<u><search name="r" display="d" url="u">
      <pre re="first" match="1"/><pre re="second"/><pre re="third" match="7x"/>
      <pre re="" match="1"/><pre re="neg" match="-1"/><pre re="word" match="x"/></search></u>)"));
  const std::wstring key = Rule(L"r");
  EXPECT_EQ(Str(key + L"\\pre0", L"re"), L"first");
  EXPECT_EQ(Str(key + L"\\pre1", L"re"), L"third");
  EXPECT_EQ(Int(key + L"\\pre1", L"match"), 7u);
  EXPECT_EQ(Str(key + L"\\pre2", L"re"), L"word");  // no number reads as 0
  EXPECT_EQ(Int(key + L"\\pre2", L"match"), 0u);
  EXPECT_FALSE(HasKey(key + L"\\pre3"));
}

TEST_F(SearchRulesTest, SynchronizeMapsEveryRuleWithAUsableUrlPattern) {
  Write(L"good", L"^http://good/");
  Write(L"bad", L"(unclosed");
  { CZUVPrefs prefs(Rule(L"nourl")); ASSERT_TRUE(prefs.SetStr(L"style", L"s")); }
  CZUVSearch search(cache_);
  EXPECT_EQ(search.urlMap().size(), 1u);
  EXPECT_TRUE(search.urlMap().count(L"good"));
  std::wstring trace = zp::Utf8ToWide(Trace());
  EXPECT_NE(trace.find(L"CZUVSearch::Synchronize: bad regex: (unclosed"), std::wstring::npos);
  EXPECT_NE(trace.find(L"CZUVSearch::Synchronize: url missing for nourl"), std::wstring::npos);

  // Parse rebuilds the map; a rule removed by another process leaves it at the next rebuild.
  ASSERT_TRUE(ParseXml(search, R"(<u><search name="new" display="d" url="^http://new/"/></u>)"));
  EXPECT_EQ(search.urlMap().size(), 2u);
  { CZUVPrefs prefs(ZUV_KEY_SEARCH); ASSERT_TRUE(prefs.Remove(L"good")); }
  ASSERT_TRUE(search.Synchronize());
  EXPECT_EQ(search.urlMap().size(), 1u);
}

TEST_F(SearchRulesTest, FindSearchRuleSkipsRulesThatDoNotApply) {
  Write(L"off", L"^http://eng/");
  { CZUVPrefs prefs(Rule(L"off")); ASSERT_TRUE(prefs.SetBool(L"enabled", false)); }
  Write(L"nostyle", L"^http://eng/", L"");
  Write(L"on", L"^http://eng/search");
  Write(L"ignored", L"^http://other/");
  { CZUVPrefs prefs(Rule(L"ignored")); ASSERT_TRUE(prefs.SetStr(L"urlign", L"[?&]tbm=isch")); }
  CZUVSearch search(cache_);

  struct Case {
    const wchar_t* url;
    const wchar_t* name;
  };
  const Case cases[] = {
      {L"http://eng/search?q=1", L"on"},      // whichever of the three comes first
      {L"http://eng/images?q=1", L""},         // only the two that do not apply match
      {L"http://other/s?q=1", L"ignored"},
      {L"http://other/s?q=1&tbm=isch", L""},   // url and urlign both match
      {L"HTTP://ENG/search", L""},             // case-sensitive
      {L"", L""},
  };
  for (const Case& c : cases) {
    std::wstring name = L"stale";
    EXPECT_TRUE(search.FindSearchRule(c.url, name)) << zp::WideToUtf8(c.url);
    EXPECT_EQ(name, c.name) << zp::WideToUtf8(c.url);
  }
  std::wstring trace = zp::Utf8ToWide(Trace());
  EXPECT_NE(trace.find(L"CZUVSearch::FindSearchRule: ignoring: http://eng/images?q=1"), std::wstring::npos);
  EXPECT_NE(trace.find(L"CZUVSearch::GetSearchRule: no style for nostyle!"), std::wstring::npos);
}

TEST_F(SearchRulesTest, GetSearchRuleLoadsTheRuleAndDisablesOnlyItsBadParts) {
  Write(L"r", L"u", L"style{}");
  {
    CZUVPrefs prefs(Rule(L"r"));
    ASSERT_TRUE(prefs.SetStr(L"js", L"js()"));
    ASSERT_TRUE(prefs.SetStr(L"poststyle", L"post{}"));
    ASSERT_TRUE(prefs.SetStr(L"ign", L"(bad"));
    ASSERT_TRUE(prefs.SetStr(L"urlign", L"fine"));
  }
  // Eleven steps: the eleventh ("pre10") must come last, not third.
  for (int i = 0; i < 11; ++i) WritePre(L"r", i, L"s" + std::to_wstring(i), static_cast<uint32_t>(i));
  WritePre(L"r", 11, L"[bad", 1);
  { CZUVPrefs prefs(Rule(L"r") + L"\\pre12"); ASSERT_TRUE(prefs.SetStr(L"re", L"nomatch")); }
  { CZUVPrefs prefs(Rule(L"r") + L"\\other"); ASSERT_TRUE(prefs.SetStr(L"re", L"x")); ASSERT_TRUE(prefs.SetInt(L"match", 0)); }

  CZUVSearch search(cache_);
  CZUVSearch::SearchRule rule;
  ASSERT_TRUE(search.GetSearchRule(L"r", rule));
  EXPECT_EQ(rule.style, L"style{}");
  EXPECT_EQ(rule.js, L"js()");
  EXPECT_EQ(rule.prestyle, L"");
  EXPECT_EQ(rule.poststyle, L"post{}");
  EXPECT_FALSE(rule.ign.has_value());
  ASSERT_TRUE(rule.urlign.has_value());
  EXPECT_EQ(rule.urlign->str(), L"fine");
  ASSERT_EQ(rule.pre.size(), 11u);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(rule.pre[i].pattern.str(), L"s" + std::to_wstring(i));
    EXPECT_EQ(rule.pre[i].match, i);
  }
  std::wstring trace = zp::Utf8ToWide(Trace());
  EXPECT_NE(trace.find(L"CZUVSearch::GetSearchRule: bad pre regex: [bad"), std::wstring::npos);
  EXPECT_NE(trace.find(L"CZUVSearch::GetSearchRule: bad ign regex: (bad"), std::wstring::npos);
  ASSERT_FALSE(reports().empty());
  EXPECT_EQ(reports()[0], L"CZUVSearch::GetSearchRule");

  { CZUVPrefs prefs(Rule(L"r")); ASSERT_TRUE(prefs.SetBool(L"enabled", false)); }
  EXPECT_FALSE(search.GetSearchRule(L"r", rule));
}

CZUVSearch::SearchRule MakeRule(std::initializer_list<std::pair<const wchar_t*, int>> pre, const wchar_t* ign = nullptr) {
  CZUVSearch::SearchRule rule;
  for (const auto& [re, match] : pre) {
    rule.pre.push_back({*re ? boost::wregex(re) : boost::wregex(), match});
  }
  if (ign) rule.ign = boost::wregex(ign);
  return rule;
}

TEST_F(SearchRulesTest, MatchSearchRuleTurnsLinksIntoTargets) {
  const std::wstring longEscaped(3000, L'a');
  struct Case {
    const char* what;
    CZUVSearch::SearchRule rule;
    std::wstring link;
    const wchar_t* target;
  };
  const Case cases[] = {
      {"no pre steps", MakeRule({}), L"http://www.Example.com/page", L"example.com"},
      {"mail link", MakeRule({}), L"mailto:someone@example.com", L"no target"},
      {"script link", MakeRule({}), L"javascript:void(0)", L"no target"},
      {"step does not match", MakeRule({{L"/url\\?q=([^&]+)", 1}}), L"http://site.example/x", L"site.example"},
      {"escaped address unwrapped", MakeRule({{L"/url\\?q=([^&]+)", 1}}),
       L"http://eng.example/url?q=http%3A%2F%2Freal.example%2Fa%3Fb%3Dc&sa=U", L"real.example"},
      {"two steps unwrap twice", MakeRule({{L"[?&]u=([^&]+)", 1}, {L"[?&]q=([^&]+)", 1}}),
       L"http://a.example/r?u=http%3A%2F%2Fb.example%2Fgo%3Fq%3Dhttp%253A%252F%252Fc.example%252F", L"c.example"},
      {"group beyond the pattern", MakeRule({{L"/url\\?q=([^&]+)", 2}}), L"http://eng.example/url?q=x", L"eng.example"},
      {"group not in the match", MakeRule({{L"q=(x)|(/url)", 1}}), L"http://eng.example/url?a=1", L"eng.example"},
      {"empty capture", MakeRule({{L"q=([^&]*)", 1}}), L"http://eng.example/url?q=&a", L"eng.example"},
      {"malformed utf-8 capture", MakeRule({{L"q=([^&]+)", 1}}), L"http://eng.example/url?q=%FF%FE", L"no target"},
      {"cut escape kept as text", MakeRule({{L"q=([^&]+)", 1}}), L"http://eng.example/url?q=http%3A%2F%2Fcut.example%2F100%",
       L"cut.example"},
      {"capture too long once decoded", MakeRule({{L"q=([^&]+)", 1}}), L"http://eng.example/url?q=" + longEscaped,
       L"no target"},
      {"utf-8 escapes decoded", MakeRule({{L"q=([^&]+)", 1}}), L"http://e.example/url?q=http%3A%2F%2Fb%C3%BCcher.example%2F",
       L"b\u00fccher.example"},
      {"plus kept", MakeRule({{L"q=([^&]+)", 1}}), L"http://e.example/url?q=http%3A%2F%2Fa.example%2Fx+y", L"a.example"},
      {"empty pattern skipped", MakeRule({{L"", 0}}), L"http://site.example/", L"site.example"},
      {"ign on the unwrapped link", MakeRule({{L"q=([^&]+)", 1}}, L"^http://eng\\.example/"),
       L"http://e.example/url?q=http%3A%2F%2Feng.example%2F", L"no target"},
      {"ign only for its links", MakeRule({{L"q=([^&]+)", 1}}, L"^http://eng\\.example/"),
       L"http://eng.example/url?q=http%3A%2F%2Fother.example%2F", L"other.example"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Target(c.rule, c.link), c.target) << c.what;
  }
}

TEST(SearchRulesUnescapeTest, DecodesAsUtf8Bytes) {
  struct Case {
    const wchar_t* text;
    bool ok;
    const wchar_t* plain;
  };
  const Case cases[] = {
      {L"a%20b", true, L"a b"},       {L"%41%4a%4A", true, L"AJJ"},  {L"100%zz", true, L"100%zz"},
      {L"%C3%A9", true, L"\u00e9"},   {L"\u00e9", true, L"\u00e9"},  {L"%C3", true, L"\ufffd"},
      {L"abc%4", true, L"abc%4"},     {L"a+b", true, L"a+b"},        {L"100%", true, L"100%"},
  };
  for (const Case& c : cases) {
    std::wstring plain = L"unchanged";
    EXPECT_EQ(CZUVSearch::UnescapeUrl(c.text, plain), c.ok) << zp::WideToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(plain, c.plain) << zp::WideToUtf8(c.text);
    }
  }
  std::wstring plain;
  EXPECT_TRUE(CZUVSearch::UnescapeUrl(std::wstring(CZUVSearch::kMaxUrl - 1, L'a'), plain));
  EXPECT_FALSE(CZUVSearch::UnescapeUrl(std::wstring(CZUVSearch::kMaxUrl, L'a'), plain));
}

// A pattern from the service that sends the engine into exponential backtracking fails
// its own step (the engine gives up after a bounded number of states) and nothing else.
TEST_F(SearchRulesTest, CatastrophicPatternsFailOnlyTheirStep) {
  const std::wstring evil = L"(a+)+$";
  // Far beyond what backtracking could finish (2^400 ways), yet the bound comes quickly.
  const std::wstring tail = std::wstring(400, L'a') + L"!";
  Write(L"evil", evil);
  Write(L"fine", L"^http://fine/");
  CZUVSearch search(cache_);
  std::wstring name = L"stale";
  EXPECT_TRUE(search.FindSearchRule(L"http://other/" + tail, name));
  EXPECT_EQ(name, L"");
  EXPECT_NE(Trace().find("CZUVSearch::FindSearchRule: regex failed"), std::string::npos);
  EXPECT_TRUE(search.FindSearchRule(L"http://fine/" + tail, name));  // in either map order
  EXPECT_EQ(name, L"fine");

  const std::wstring link = L"http://site.example/?q=" + tail;
  EXPECT_EQ(Target(MakeRule({{evil.c_str(), 1}, {L"^http://([^/]+)/", 0}}), link), L"site.example");
  EXPECT_EQ(Target(MakeRule({}, evil.c_str()), link), L"site.example");  // ign counts as not matched
  std::string trace = Trace();
  EXPECT_NE(trace.find("CZUVSearch::MatchSearchRule: pre failed"), std::string::npos);
  EXPECT_NE(trace.find("CZUVSearch::MatchSearchRule: ign failed"), std::string::npos);
  EXPECT_FALSE(reports().empty());
}

// --- The bounds on what rules may cost --------------------------------------------------

std::wstring Repeat(const std::wstring& part, size_t times) {
  std::wstring all;
  for (size_t i = 0; i < times; ++i) all += part;
  return all;
}

// Patterns with back-references or recursion, or longer than the limit, are refused as if they
// did not compile (traced and left out); look-alikes that are neither still work.
TEST_F(SearchRulesTest, RefusedPatternsAreLeftOutLikeBadOnes) {
  struct Case {
    std::wstring pattern;
    bool allowed;
  };
  const Case cases[] = {
      {Repeat(L".*", 3000) + L"Z", false},  // 6 KB: 12 s per search of a 311-character address
      {std::wstring(zuv::search::kMaxPattern + 1, L'a'), false},
      {std::wstring(zuv::search::kMaxPattern, L'a'), true},
      {L"(.*)\\1*\\1Z", false},  // 9 s on an 8,000-character link
      {L"(a)\\9", false},
      {L"(a)\\g1", false},
      {L"(a)\\g{-1}", false},
      {L"(?<n>a)\\k<n>", false},
      {L"(?P<n>a)(?P=n)", false},
      {L"(a)(?1)", false},
      {L"(a)(?-1)", false},
      {L"a(?R)?", false},
      {L"(?<n>a)(?&n)", false},
      {L"^a\\\\1", true},       // an escaped backslash, then a digit
      {L"\\Q\\1\\E", true},      // quoted text
      {L"(?:a)(?i)b{1,3}\\d", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) Write(L"r" + std::to_wstring(i), cases[i].pattern);
  CZUVSearch search(cache_);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(search.urlMap().count(L"r" + std::to_wstring(i)), cases[i].allowed ? 1u : 0u)
        << zp::WideToUtf8(cases[i].pattern.substr(0, 40));
  }
  std::string trace = Trace();
  EXPECT_NE(trace.find("CZUVSearch: pattern refused (too long, 6001 characters)"), std::string::npos);
  EXPECT_NE(trace.find("CZUVSearch: pattern refused (back-reference, 10 characters)"), std::string::npos);
  EXPECT_NE(trace.find("CZUVSearch::Synchronize: bad regex: (.*)\\1*\\1Z"), std::string::npos);

  // In a rule loaded for a page, a refused pre step or ign is left out and reported; the rest
  // of the rule still works.
  Write(L"page", L"^http://eng/");
  WritePre(L"page", 0, L"(.*)\\1*\\1Z", 1);
  WritePre(L"page", 1, L"q=([^&]+)", 1);
  CZUVPrefs(Rule(L"page")).SetStr(L"ign", Repeat(L".*", 3000) + L"Z");
  reports().clear();
  CZUVSearch::SearchRule rule;
  ASSERT_TRUE(search.GetSearchRule(L"page", rule));
  EXPECT_EQ(rule.pre.size(), 1u);
  EXPECT_FALSE(rule.ign);
  EXPECT_FALSE(reports().empty());
  EXPECT_EQ(Target(rule, L"http://eng/url?q=http%3A%2F%2Freal.example%2F"), L"real.example");
}

// A text longer than the browser's longest address is not searched: such a page has no rule,
// such a link no target.
TEST_F(SearchRulesTest, AddressesLongerThanTheBrowsersAreNotSearched) {
  Write(L"any", L"^http://");
  CZUVSearch search(cache_);
  const std::wstring page = L"http://long.example/";
  std::wstring name;
  ASSERT_TRUE(search.FindSearchRule(page + std::wstring(zuv::search::kMaxText - page.size(), L'a'), name));
  EXPECT_EQ(name, L"any");
  ASSERT_TRUE(search.FindSearchRule(page + std::wstring(zuv::search::kMaxText + 1 - page.size(), L'a'), name));
  EXPECT_EQ(name, L"");
  const CZUVSearch::SearchRule rule = MakeRule({{L"q=([^&]+)", 1}});
  EXPECT_EQ(Target(rule, page + std::wstring(zuv::search::kMaxText - page.size(), L'a')), L"long.example");
  EXPECT_EQ(Target(rule, page + std::wstring(zuv::search::kMaxText + 1 - page.size(), L'a')), L"no target");
  std::string trace = Trace();
  EXPECT_NE(trace.find("CZUVSearch::FindSearchRule: address too long"), std::string::npos);
  EXPECT_NE(trace.find("CZUVSearch::MatchSearchRule: address too long"), std::string::npos);
}

// The URL map takes a bounded number of rules (each is tried on every document), and a rule a
// bounded number of pre steps (each is compiled for every page).
TEST_F(SearchRulesTest, RulesAndPreStepsAreCapped) {
  for (size_t i = 0; i < zuv::search::kMaxRules + 5; ++i) Write(L"r" + std::to_wstring(100 + i), L"^http://r/");
  for (size_t i = 0; i < zuv::search::kMaxPreSteps + 3; ++i) WritePre(L"r100", static_cast<int>(i), L"x", 0);
  CZUVSearch search(cache_);
  EXPECT_EQ(search.urlMap().size(), zuv::search::kMaxRules);
  EXPECT_NE(Trace().find("CZUVSearch::Synchronize: too many rules, "), std::string::npos);
  CZUVSearch::SearchRule rule;
  ASSERT_TRUE(search.GetSearchRule(L"r100", rule));
  EXPECT_EQ(rule.pre.size(), zuv::search::kMaxPreSteps);
}

// Costly patterns the limits above let through: each search gives up after its share of work,
// and once a page's links have spent the rule's account, its later links get no target, while
// the same rule loaded for the next page works again.
TEST_F(SearchRulesTest, APageStopsMatchingLinksWhenItsWorkIsSpent) {
  Write(L"costly", L"^http://eng/");
  WritePre(L"costly", 0, L"(?:.*){40}Z", 0);
  CZUVSearch search(cache_);
  CZUVSearch::SearchRule rule;
  ASSERT_TRUE(search.GetSearchRule(L"costly", rule));
  const std::wstring good = L"http://good.example/";
  const std::wstring costly = good + std::wstring(600, L'a');
  EXPECT_EQ(Target(rule, good), L"good.example");
  EXPECT_EQ(Target(rule, costly), L"good.example");  // the step gave up, the link still counts
  std::string trace = Trace();
  EXPECT_NE(trace.find("CZUVSearch::MatchSearchRule: pre failed"), std::string::npos);
  EXPECT_EQ(trace.find("CZUVSearch::MatchSearchRule: work limit reached"), std::string::npos);
  std::wstring target;
  int costlyLinks = 1;
  while (search.MatchSearchRule(rule, costly, target) && costlyLinks < 1000) ++costlyLinks;
  EXPECT_LT(costlyLinks, 1000);
  EXPECT_EQ(Target(rule, good), L"no target");
  EXPECT_NE(Trace().find("CZUVSearch::MatchSearchRule: work limit reached"), std::string::npos);
  CZUVSearch::SearchRule next;
  ASSERT_TRUE(search.GetSearchRule(L"costly", next));
  EXPECT_EQ(Target(next, good), L"good.example");
}

// The hostile rule set (the measured cases and the worst found) beside the demo rules: every
// page, whatever its links, finishes far below the freezes measured before (seconds per
// link); the goal is 50 ms for a page of 300 links, measured by bench_search. This fails only
// on a gross overrun, and stops at the first link past it.
TEST_F(SearchRulesTest, HostileRulesCannotHoldUpAPage) {
  CZUVSearch search(cache_);
  ASSERT_TRUE(ParseXml(search, zuvtest::ReadFile(DemoRulesPath())));
  ASSERT_TRUE(ParseXml(search, zuvtest::ReadFile(ZUV_TEST_DATA_DIR "/hostile-search-rules.xml")));
  EXPECT_EQ(search.urlMap().count(L"dotstar") + search.urlMap().count(L"backref"), 0u);
  EXPECT_EQ(search.urlMap().count(L"costlyurl") + search.urlMap().count(L"hostile"), 2u);

  const std::wstring hostilePage = L"http://hostile.example/search?q=" + std::wstring(279, L'a');  // 311
  const std::wstring demoPage = L"http://127.0.0.1:8080/search?q=" + std::wstring(279, L'a');
  auto links = [](size_t length) {
    std::vector<std::wstring> all;
    for (int i = 0; i < 300; ++i) {
      std::wstring link = L"http://127.0.0.1:8080/url?q=http%3A%2F%2Fsite" + std::to_wstring(i) + L".example%2F";
      all.push_back(link + std::wstring(length > link.size() ? length - link.size() : 0, L'a'));
    }
    return all;
  };
  struct Case {
    const char* what;
    std::wstring page, rule;
    std::vector<std::wstring> links;
  };
  const Case cases[] = {
      {"hostile rules, 311-character links", hostilePage, L"hostile", links(311)},
      {"hostile rules, links of the longest length", hostilePage, L"hostile", links(zuv::search::kMaxText)},
      {"demo rule beside them", demoPage, L"zuvdemo", links(311)},
  };
  constexpr auto kGross = std::chrono::seconds(2);  // 40 times the goal
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    std::wstring name;
    ASSERT_TRUE(search.FindSearchRule(c.page, name)) << c.what;
    ASSERT_EQ(name, c.rule) << c.what;
    CZUVSearch::SearchRule rule;
    ASSERT_TRUE(search.GetSearchRule(name, rule)) << c.what;
    size_t targets = 0;
    for (const std::wstring& link : c.links) {
      std::wstring target;
      if (search.MatchSearchRule(rule, link, target)) ++targets;
      if (std::chrono::steady_clock::now() - start > kGross) break;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kGross) << c.what << ": "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    if (name == L"zuvdemo") {
      EXPECT_EQ(targets, c.links.size()) << c.what;  // the demo rule unwraps every link
    }
  }
}

// The rule the reference service sends for its own result page.
TEST_F(SearchRulesTest, DemoRuleUnwrapsTheDemoSitesRedirectLinks) {
  std::string xml = zuvtest::ReadFile(DemoRulesPath());
  ASSERT_FALSE(xml.empty());
  CZUVSearch search(cache_);
  ASSERT_TRUE(ParseXml(search, xml));
  std::wstring name;
  ASSERT_TRUE(search.FindSearchRule(L"http://127.0.0.1:8080/search?q=example", name));
  ASSERT_EQ(name, L"zuvdemo");
  ASSERT_TRUE(search.FindSearchRule(L"http://127.0.0.1:8080/scorecard/a.example", name));
  EXPECT_EQ(name, L"");
  CZUVSearch::SearchRule rule;
  ASSERT_TRUE(search.GetSearchRule(L"zuvdemo", rule));
  EXPECT_NE(rule.style.find(L"div[ATTR=\"NAME\"]"), std::wstring::npos);
  struct Case {
    const wchar_t* link;
    const wchar_t* target;
  };
  const Case cases[] = {
      {L"http://good.example/", L"good.example"},
      {L"http://127.0.0.1:8080/url?q=http%3A%2F%2Fpoor.example%2F", L"poor.example"},
      {L"https://localhost:8443/url?q=https%3A%2F%2Fwww.fine.example%2Fa", L"fine.example"},
      {L"http://127.0.0.1:8080/scorecard/good.example", L"no target"},
      {L"http://localhost/", L"no target"},
  };
  for (const Case& c : cases) EXPECT_EQ(Target(rule, c.link), c.target) << zp::WideToUtf8(c.link);
}

}  // namespace
