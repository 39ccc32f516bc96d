// The DOM stand-in's quick paths held to the full ones: link addresses resolved without the
// URL parser, and inner HTML that is plain text set without the HTML parser. Each table row
// names whether the quick path must take the case; where it does, its answer must equal the
// full path's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/Text.h"

#include "platform/mshtml/HtmlText.h"
#include "platform/mshtml/Mshtml.h"
#include "platform/mshtml/UrlResolver.h"

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(MshtmlFastPathTest, PlainAddressesResolveAsTheParserResolvesThem) {
  const std::wstring page = L"http://engine.example/search?q=reputation";
  struct Case {
    std::wstring base;
    std::wstring href;
    bool quick;
  };
  const std::vector<Case> cases = {
      // What result pages are made of.
      {page, L"http://site0.example/page0.html", true},
      {page, L"https://site-1.example/a/b/?x=1&y=2", true},
      {page, L"/url?q=http%3A%2F%2Fsite0.example%2F", true},
      {page, L"/cache?q=site0.example", true},
      {L"https://engine.example", L"/a", true},
      {L"http://engine.example/", L"/", true},
      {page, L"/a/b.c/.d/..e/f..", true},
      {page, L"/p;x=1,y=2:z@w!$&()*+~_-.", true},
      {page, L"/s?a=./../b", true},  // dots in the query are not segments
      {page, L"/%7Euser/%e4", true},
      // Addresses the parser rewrites or reads otherwise, and pages it reads otherwise.
      {page, L"http://Site.example/", false},
      {page, L"HTTP://site.example/", false},
      {page, L"http://site.example", false},
      {page, L"http://site.example?q", false},
      {page, L"http://site.example:80/", false},
      {page, L"http://user@site.example/", false},
      {page, L"http://127.0.0.1/", false},
      {page, L"http://0x7f.1/", false},
      {page, L"http://site..example/", false},
      {page, L"http://site.example./", false},
      {page, L"http://site_1.example/", false},
      {page, L"/a/./b", false},
      {page, L"/a/../b", false},
      {page, L"/a/..", false},
      {page, L"/a/.", false},
      {page, L"/a?", false},
      {page, L"//cdn.example/a", false},
      {page, L"/a b", false},
      {page, L"/a\tb", false},
      {page, L" /a", false},
      {page, L"/a\\b", false},
      {page, L"/a#f", false},
      {page, L"/a'b", false},
      {page, L"/a\"b", false},
      {page, L"/a<b>", false},
      {page, L"/%zz", false},
      {page, L"/%4", false},
      {page, L"/caf\u00e9", false},
      {page, L"a/b", false},
      {page, L"?x", false},
      {page, L"#x", false},
      {page, L"", false},
      {page, L"ftp://files.example/a", false},
      {page, L"javascript:void(0)", false},
      {L"http://engine.example/a/../b", L"/c", false},
      {L"http://engine.example/a#top", L"/c", false},
      {L"http://Engine.example/", L"/c", false},
      {L"about:blank", L"/c", false},
      {L"file:///srv/a.html", L"/c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.base) + " + " + Narrow(c.href));
    std::wstring quick;
    const std::wstring full = zuv::mshtml::ResolveUrlByParser(c.base, c.href);
    EXPECT_EQ(zuv::mshtml::ResolvePlainUrl(c.base, c.href, quick), c.quick);
    if (c.quick) {
      EXPECT_EQ(quick, full);
    }
    EXPECT_EQ(zuv::mshtml::ResolveUrl(c.base, c.href), full);
  }
}

// A node as the comparison sees it: its name and its text, or its markup.
std::wstring Describe(zuv::mshtml::Node& node) {
  if (auto* text = dynamic_cast<zuv::mshtml::CharacterData*>(&node)) return node.Name() + L":" + text->data();
  return node.Name() + L":" + zuv::mshtml::SerializeNode(node);
}

std::vector<std::wstring> Describe(const std::vector<ComPtr<zuv::mshtml::Node>>& nodes) {
  std::vector<std::wstring> described;
  for (const ComPtr<zuv::mshtml::Node>& node : nodes) described.push_back(Describe(*node.get()));
  return described;
}

TEST(MshtmlFastPathTest, PlainTextInnerHtmlMakesTheNodesTheParserMakes) {
  struct Case {
    std::wstring html;
    bool quick;  // in a context whose content is body text
  };
  const std::vector<Case> cases = {
      {L"&nbsp;", true},
      {L"", true},
      {L"plain words", true},
      {L"a &amp; b &lt;c&gt; &quot;d&quot;&nbsp;e", true},
      {L" \t\n x \n", true},
      {L"caf\u00e9 > ~", true},
      {L"&nbsp;&nbsp;", true},
      // Left to the parser: markup, references it reads otherwise, rewritten characters,
      // and blank text, which is kept or dropped by where the element stands.
      {L"<b>x</b>", false},
      {L"a<!-- c -->", false},
      {L"&nbsp", false},
      {L"&NBSP;", false},
      {L"&amp", false},
      {L"&copy;", false},
      {L"&#160;", false},
      {L"&", false},
      {L"a\rb", false},
      {L"a\r\nb", false},
      {L"a\fb", false},
      {L"a\x01", false},
      {std::wstring(L"a\0b", 3), false},
      {L"a\x85", false},
      {L" \n\t", false},
      {L" ", false},
  };
  const std::vector<std::wstring> bodyText = {L"div", L"span", L"p", L"a", L"li", L"td", L"h3", L"b"};
  const std::vector<std::wstring> others = {L"script", L"style", L"title", L"textarea", L"pre", L"table",
                                            L"tr", L"select", L"head", L"html", L"plaintext", L"zuvicon"};
  ComPtr<IHTMLDocument2> document = zuv::mshtml::CreateDocument();
  auto check = [&](const std::wstring& tag, const Case& c, bool quick) {
    SCOPED_TRACE(Narrow(tag) + ": \"" + Narrow(c.html) + "\"");
    ComPtr<IHTMLElement> made;
    ASSERT_EQ(document->createElement(tag, made.Receive()), S_OK);
    auto* context = static_cast<zuv::mshtml::Element*>(made.get());
    std::vector<ComPtr<zuv::mshtml::Node>> fast, full;
    ASSERT_EQ(zuv::mshtml::ParseTextFragment(*context, c.html, fast), quick);
    ASSERT_EQ(zuv::mshtml::ParseFragment(*context, zuv::platform::WideToUtf8(c.html), full), S_OK);
    if (quick) {
      EXPECT_EQ(Describe(fast), Describe(full));
    }
    // The element's inner HTML, by whichever path it takes, holds what the parser makes.
    ASSERT_EQ(made->put_innerHTML(c.html), S_OK);
    std::vector<ComPtr<zuv::mshtml::Node>> again;
    ASSERT_EQ(zuv::mshtml::ParseFragment(*context, zuv::platform::WideToUtf8(c.html), again), S_OK);
    EXPECT_EQ(context->children().size(), again.size());
    EXPECT_EQ(Describe(context->children()), Describe(again));
  };
  for (const Case& c : cases) {
    for (const std::wstring& tag : bodyText) check(tag, c, c.quick);
    for (const std::wstring& tag : others) check(tag, c, false);
  }
}

}  // namespace
