// The URL parser's quick way for plain addresses, held to libcurl's answers: each row names
// whether the quick way must take the address; where it does, its parts must equal the
// parser's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/ZUVUrl.h"

namespace {

TEST(CrackUrlTest, PlainAddressesComeApartAsTheParserTakesThemApart) {
  struct Case {
    std::wstring url;
    bool quick;
  };
  const std::vector<Case> cases = {
      {L"http://site0.example/page0.html", true},
      {L"https://www.site-1.example/a/b/?x=1&y=2", true},
      {L"http://site.example/", true},
      {L"http://site.example/a/../b/./c", true},  // the path as written
      {L"http://site.example//a", true},
      {L"http://site.example/p;x=1,y=2:z@w!$&()*+~_-.%41?q=a/b?c", true},
      {L"http://site.example", false},
      {L"http://site.example?q=1", false},
      {L"http://site.example/?", false},
      {L"http://Site.example/", false},
      {L"HTTP://site.example/", false},
      {L"ftp://files.example/pub", false},
      {L"http://site.example:8080/", false},
      {L"http://user:secret@site.example/", false},
      {L"http://192.168.0.1/", false},
      {L"http://0x7f.1/", false},
      {L"http://.../", false},
      {L"http://.site.example/", false},
      {L"http://site.example./", false},
      {L"http://site..example/", false},
      {L"http://site_1.example/", false},
      {L"http://b\u00fccher.example/", false},
      {L"http://site.example/a b", false},
      {L"http://site.example/a#top", false},
      {L"http://site.example/a\\b", false},
      {L"http://site.example/caf\u00e9", false},
      {L"http://site.example/a'b", false},
      {L"http:///a", false},
      {L"http://", false},
      {L"about:blank", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
    ZUVCrackedUrl quick, full, either;
    const bool parsed = ZUVCrackUrlByParser(c.url, full);
    EXPECT_EQ(ZUVCrackPlainUrl(c.url, quick), c.quick);
    if (c.quick) {
      EXPECT_TRUE(parsed);
      EXPECT_EQ(quick.scheme, full.scheme);
      EXPECT_EQ(quick.host, full.host);
      EXPECT_EQ(quick.path, full.path);
    }
    EXPECT_EQ(ZUVCrackUrl(c.url, either), parsed);
    if (parsed) {
      EXPECT_EQ(either.scheme, full.scheme);
      EXPECT_EQ(either.host, full.host);
      EXPECT_EQ(either.path, full.path);
    }
  }
}

}  // namespace
