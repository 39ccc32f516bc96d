// The DOM stand-in's quick paths held to the full ones: link addresses resolved without the
// URL parser, and inner HTML that is plain text set without the HTML parser. Each table row
// names whether the quick path must take the case; where it does, its answer must equal the
// full path's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
