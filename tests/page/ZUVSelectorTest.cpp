// CZUVSelector: the rule grammar as tables of texts and their parsed forms, and matching
// against documents parsed by the DOM stand-in, including the deliberate limits (no
// backtracking, pseudo-classes never match, "+" sees text nodes).
#include "page/ZUVSelector.h"

#include <gtest/gtest.h>

#include "tests/page/PageTestSupport.h"

namespace {

using zuvtest::ElementById;
using zuvtest::ParseHtml;
using zuvtest::QueryAs;

std::wstring DescribeRule(const CZUVSelector::Rule& rule) {
  std::wstring text;
  for (const CZUVSelector::Selector& selector : rule) {
    if (!text.empty()) text += L", ";
    text += CZUVSelector::Describe(selector);
  }
  return text;
}

std::string Narrow(const std::wstring& text) { return zuv::platform::WideToUtf8(text); }

}  // namespace

TEST(ZUVSelectorTest, ParsesRulesIntoSelectorsAndDeclarations) {
  struct Case {
    const wchar_t* css;
    bool ok;
    const wchar_t* selectors;     // Describe() of each selector, ", "-joined
    const wchar_t* declarations;
  };
  const Case cases[] = {
      {L"span[zuvtarget=\"good\"] { color: red; }", true, L"span[zuvtarget=\"good\"]", L"color: red;"},
      {L"a[title=\"{\"] { x }", true, L"a[title=\"{\"]", L"x"},          // a quoted "{" is no brace
      {L"a { x \"}\" y } z", true, L"a", L"x \"}\" y"},                   // nor a quoted "}"; after "}" ignored
      {L"a[title='{'] { x }", false, L"", L""},                           // quotes count for braces, not for values
      {L"a > b {}", true, L"a > b", L""},
      {L"a >b {}", true, L"a > b", L""},
      {L"a\t>\n\nb {}", true, L"a > b", L""},
      {L"a > + b {}", true, L"a + b", L""},                               // the last combinator of the gap wins
      {L"a ~ b  c {}", true, L"a ~ b c", L""},
      {L"a>b {}", false, L"", L""},                                       // a combinator needs whitespace before it
      {L"a> b {}", false, L"", L""},
      {L"> a {}", false, L"", L""},
      {L"a > {}", true, L"a", L""},                                       // a trailing combinator is dropped
      {L"[title='x'] {}", false, L"", L""},
      {L"[title=x] {}", false, L"", L""},
      {L"[ title=\"x\"] {}", false, L"", L""},
      {L"[title=\"x\" ] {}", false, L"", L""},
      {L"[title=\"x\" {}", false, L"", L""},
      {L"[title~\"x\"] {}", false, L"", L""},
      {L"[title {}", false, L"", L""},
      {L"[a~=\"1\"][b|=\"2\"][c^=\"3\"][d$=\"4\"][e*=\"5\"][f=\"\"][g] {}", true,
       L"*[a~=\"1\"][b|=\"2\"][c^=\"3\"][d$=\"4\"][e*=\"5\"][f=\"\"][g]", L""},
      {L"#a.b[c]:d {}", true, L"*[id=\"a\"][class~=\"b\"][c]:d", L""},
      {L"DIV.Cls#X {}", true, L"div[class~=\"Cls\"][id=\"X\"]", L""},   // names lower-cased, values as written
      {L"a# {}", true, L"a[id=\"\"]", L""},
      {L"a-b_c {}", true, L"a-b_c", L""},
      {L"div,,span {}", true, L"div, span", L""},
      {L"div, {}", true, L"div", L""},
      {L"div, ,span {}", true, L"div, span", L""},                        // a blank piece is no selector
      {L" , {}", true, L"", L""},
      {L"{ x }", true, L"", L"x"},
      {L"a:hover {}", true, L"a:hover", L""},
      {L"a:hover span {}", true, L"a:hover span", L""},
      {L"* {}", true, L"*", L""},
      {L"*.x {}", true, L"*[class~=\"x\"]", L""},
      {L"*a {}", false, L"", L""},
      {L"a* {}", false, L"", L""},
      {L"a!b {}", false, L"", L""},
      {L"-a {}", false, L"", L""},
      {L"div", false, L"", L""},
      {L"div { a", false, L"", L""},
      {L"div[x=\"{ a }", false, L"", L""},                                // an open quote swallows the braces
      {L"", false, L"", L""},
  };
  for (const Case& c : cases) {
    CZUVSelector::Rule rule;
    std::wstring declarations = L"unchanged";
    bool ok = CZUVSelector::ParseRuleFromCSS(c.css, rule, declarations);
    EXPECT_EQ(ok, c.ok) << Narrow(c.css);
    if (!ok || !c.ok) continue;
    EXPECT_EQ(DescribeRule(rule), c.selectors) << Narrow(c.css);
    EXPECT_EQ(declarations, c.declarations) << Narrow(c.css);
  }
}

TEST(ZUVSelectorTest, ParsedFormHoldsTheFieldsInOrder) {
  CZUVSelector::Rule rule;
  std::wstring declarations;
  ASSERT_TRUE(CZUVSelector::ParseRuleFromCSS(L"div.g > A[Href^=\"http\"]:x { a: b }", rule, declarations));
  using S = CZUVSelector;
  const S::Selector expected = {
      {S::CombinatorNone, L"div", {{S::OperatorIncludes, L"class", L"g"}}},
      {S::CombinatorChild, L"a", {{S::OperatorPrefix, L"Href", L"http"}, {S::OperatorPseudo, L"x", L""}}},
  };
  ASSERT_EQ(rule.size(), 1u);
  EXPECT_EQ(rule[0], expected);
}

namespace {

constexpr char kPage[] =
    "<div id=res class='g main'>"
    "<p id=p1 lang='en-US'>t<a id=a1 class='x l  y' href='abab' title='Hi'>a</a><a id=a2 class=xl href=abc>b</a></p>"
    "<span id=s1 lang=x-en></span><span id=s2 lang=en></span>"
    "<div id=zuv1 zuvtarget='good.com'></div>"
    "</div>"
    "<p id=adj><b id=b1></b><i id=i1></i>, <u id=u1></u></p>"
    "<div class=x><section><section><span id=deep></span></section></section></div>"
    "<a id=h href=x hover><em><span id=hs></span></em></a>";  // an attribute named like the pseudo-class

struct MatchCase {
  const wchar_t* selector;
  const wchar_t* id;
  bool match;
};

// Each selector, as a rule with no declarations, against the element with the case's id.
template <size_t N>
void ExpectMatches(IHTMLDocument2* document, const MatchCase (&cases)[N]) {
  for (const MatchCase& c : cases) {
    CZUVSelector::Rule rule;
    std::wstring declarations;
    ASSERT_TRUE(CZUVSelector::ParseRuleFromCSS(std::wstring(c.selector) + L" {}", rule, declarations))
        << Narrow(c.selector);
    auto element = ElementById(document, c.id);
    ASSERT_TRUE(element) << Narrow(c.id);
    auto node = QueryAs<IHTMLDOMNode>(element.get());
    EXPECT_EQ(CZUVSelector::MatchRule(rule, node.get()), c.match) << Narrow(c.selector) << " on " << Narrow(c.id);
  }
}

}  // namespace

TEST(ZUVSelectorTest, MatchesElementsOfAParsedPage) {
  auto document = ParseHtml(kPage);
  ElementById(document.get(), L"s1")->setAttribute(L"data-n", VARIANT(5), 0);
  const MatchCase cases[] = {
      {L"a", L"a1", true},
      {L"A", L"a1", true},                               // element names without case
      {L"b", L"a1", false},
      {L"a.l", L"a1", true},                             // blank-separated class pieces
      {L"a.l", L"a2", false},                            // xl is not l
      {L"a.x.y", L"a1", true},
      {L"div.g.other", L"res", false},
      {L"[lang|=\"en\"]", L"p1", true},                 // en-US
      {L"[lang|=\"en\"]", L"s1", true},                 // x-en
      {L"[lang|=\"en\"]", L"s2", true},
      {L"[lang|=\"en-US\"]", L"p1", false},             // a value with "-" never matches
      {L"[href$=\"ab\"]", L"a1", true},                 // abab
      {L"[href*=\"b\"]", L"a2", true},
      {L"[href^=\"abc\"]", L"a2", true},
      {L"[href^=\"abc\"]", L"a1", false},
      {L"[title=\"hi\"]", L"a1", false},                // values with case
      {L"[TITLE=\"Hi\"]", L"a1", true},                 // the name goes to the lookup as written
      {L"[title]", L"a1", true},
      {L"[title]", L"a2", false},
      {L"[data-n=\"5\"]", L"s1", true},                 // a number value is compared as text
      {L"#res a", L"a1", true},
      {L"div#res > p > a", L"a1", true},
      {L"div > a", L"a1", false},
      {L"body div > span", L"s1", true},
      {L"p ~ span", L"s2", true},
      {L"a ~ span", L"s2", false},
      {L"span ~ span", L"s1", false},
      {L"a:hover", L"a1", false},                        // pseudo-classes never match
      {L"a span", L"hs", true},
      {L"a:hover span", L"hs", false},                   // the same, but for the pseudo-class
      {L"a:hover", L"h", false},
      {L"*", L"a1", true},
      {L"span, a", L"a1", true},
      {L"span, em", L"a1", false},
      {L"div[zuvtarget=\"good.com\"]", L"zuv1", true},
      {L"#res div[zuvtarget=\"good.com\"]", L"zuv1", true},
      {L"b + i", L"i1", true},
      {L"i + u", L"u1", false},                          // the node before u is the text ", "
      {L"* + u", L"u1", true},                           // which only a lone "*" matches
      {L"b ~ u", L"u1", true},
      {L"div.x section span", L"deep", true},
      {L"div.x > section span", L"deep", false},         // the nearest section is taken, never a farther one
      {L"html > body > p#adj > i", L"i1", true},
  };
  ExpectMatches(document.get(), cases);
}

TEST(ZUVSelectorTest, AdjacentStepsSeeTheElementBeforeInFormattedMarkup) {
  // A result page as servers write it: indented, one block per line.
  auto document = ParseHtml(
      "<div id=res>\n"
      "  <div class=g id=g1>\n"
      "    <h3 class=r><a class=l href='http://a.com/'>A</a></h3>\n"
      "    <div class=s id=s1>snippet</div>\n"
      "  </div>\n"
      "  <div class=g id=g2>\n"
      "    <h3 class=r id=h2><a class=l href='http://b.com/'>B</a></h3>\n"
      "  </div>\n"
      "  <pre id=pre><b id=pb>x</b>\n  <i id=pi>y</i></pre>\n"
      "</div>");
  const MatchCase cases[] = {
      {L"div.g + div.g", L"g2", true},
      {L"div.g + div.g", L"g1", false},  // the first result has no result before it
      {L"h3.r + div.s", L"s1", true},
      {L"div.g + div.g > h3.r", L"h2", true},
      {L"div.g ~ pre", L"pre", true},
      {L"div.g + pre", L"pre", true},
      {L"b + i", L"pi", false},  // blank text in pre is content: a text node comes between
      {L"* + i", L"pi", true},
  };
  ExpectMatches(document.get(), cases);
}

TEST(ZUVSelectorTest, TextNodesAndTheDocumentHaveNoAttributesToTest) {
  auto document = ParseHtml("<p id=p>text</p>");
  ComPtr<IHTMLDOMNode> text;
  QueryAs<IHTMLDOMNode>(ElementById(document.get(), L"p").get())->get_firstChild(text.Receive());
  ASSERT_TRUE(text);
  auto documentNode = QueryAs<IHTMLDOMNode>(document.get());
  const struct {
    const wchar_t* selector;
    bool onText, onDocument;
  } cases[] = {{L"*", true, true}, {L"p *", true, false}, {L"[x]", false, false}, {L"text", false, false}};
  for (const auto& c : cases) {
    CZUVSelector::Rule rule;
    ASSERT_TRUE(CZUVSelector::ParseRule(c.selector, rule));
    EXPECT_EQ(CZUVSelector::MatchRule(rule, text.get()), c.onText) << Narrow(c.selector);
    EXPECT_EQ(CZUVSelector::MatchRule(rule, documentNode.get()), c.onDocument) << Narrow(c.selector);
  }
  EXPECT_FALSE(CZUVSelector::MatchRule({}, text.get())) << "an empty rule matches nothing";
  EXPECT_FALSE(CZUVSelector::MatchRule(CZUVSelector::Rule{CZUVSelector::Selector{CZUVSelector::SimpleSelector{}}}, nullptr));
}

class ZUVSelectorReportTest : public zuvtest::TracedTest {};

TEST_F(ZUVSelectorReportTest, ALeftmostCombinatorIsReportedAndStillMatches) {
  auto document = ParseHtml("<div><p id=p></p></div>");
  auto node = QueryAs<IHTMLDOMNode>(ElementById(document.get(), L"p").get());
  using S = CZUVSelector;
  const S::Selector broken = {{S::CombinatorChild, L"div", {}}, {S::CombinatorChild, L"p", {}}};
  EXPECT_TRUE(S::MatchSelector(broken, node.get()));
  EXPECT_EQ(reports(), (std::vector<std::wstring>{L"CZUVSelector::MatchSelector"}));
  std::string trace = Trace();
  EXPECT_NE(trace.find("CZUVSelector::MatchSelector()\n"), std::string::npos);
  EXPECT_NE(trace.find("CZUVSelector::MatchSimpleSelector()\n"), std::string::npos);
}
