// The cookie store the browser and the add-on share: the system functions' size-then-data
// calls, which cookies go with which address (domain, path, secure, expiry), the cookie
// strings and dates sites send, and several processes on one store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/wininet/CookieText.h"
#include "platform/wininet/Wininet.h"
#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace zp = zuv::platform;
namespace zw = zuv::wininet;

namespace {

constexpr wchar_t kSite[] = L"http://www.zuv.example/";

class CookieStoreTest : public zuvtest::ProfileTest {
 protected:
  // Leaves the cookie session after every test, as the session tests below also do by hand.
  void TearDown() override { zw::LeaveCookieSession(); }

  static void Set(const std::wstring& url, const std::wstring& text) {
    ASSERT_TRUE(InternetSetCookieW(url.c_str(), nullptr, text.c_str())) << text << " " << zp::GetLastError();
  }
  // What InternetGetCookieW answers for `url`; "" when it fails (the error in `error`).
  static std::wstring Get(const std::wstring& url, zp::ErrorCode* error = nullptr) {
    // The size-then-data pattern: a first call without a buffer reports the needed size in wchar_t
    // including the null, and a second call fills a buffer of that size.
    uint32_t size = 0;
    if (!InternetGetCookieW(url.c_str(), nullptr, nullptr, &size)) {
      if (error) *error = zp::GetLastError();
      return L"";
    }
    std::vector<wchar_t> buffer(size);
    EXPECT_TRUE(InternetGetCookieW(url.c_str(), nullptr, buffer.data(), &size));
    return std::wstring(buffer.data());
  }
};

TEST_F(CookieStoreTest, SizeThenDataWithTooSmallABufferAndNoCookies) {
  uint32_t size = 77;
  // With no cookie for the address, even the size query fails with ERROR_NO_MORE_ITEMS.
  EXPECT_FALSE(InternetGetCookieW(kSite, nullptr, nullptr, &size));
  EXPECT_EQ(zp::GetLastError(), zp::ERROR_NO_MORE_ITEMS) << "no cookie at all";

  Set(kSite, L"a=1");
  Set(kSite, L"b=22");
  ASSERT_TRUE(InternetGetCookieW(kSite, nullptr, nullptr, &size));
  // "a=1; b=22" is 9 characters, plus the null makes 10; cookies are joined with "; " in the order
  // they were set.
  EXPECT_EQ(size, 10u) << "\"a=1; b=22\" and its null";

  std::vector<wchar_t> buffer(size, L'#');
  // One wchar_t short fails with ERROR_INSUFFICIENT_BUFFER and writes the needed size back.
  uint32_t small = size - 1;
  EXPECT_FALSE(InternetGetCookieW(kSite, nullptr, buffer.data(), &small));
  EXPECT_EQ(zp::GetLastError(), zp::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small, size) << "the size needed comes back";

  ASSERT_TRUE(InternetGetCookieW(kSite, nullptr, buffer.data(), &size));
  EXPECT_EQ(std::wstring(buffer.data()), L"a=1; b=22");

  EXPECT_EQ(Get(L"http://other.example/"), L"");
  uint32_t other = 0;
  EXPECT_FALSE(InternetGetCookieW(L"http://other.example/", nullptr, nullptr, &other));
  EXPECT_EQ(zp::GetLastError(), zp::ERROR_NO_MORE_ITEMS) << "cookies of other hosts do not count";
}

TEST_F(CookieStoreTest, ANameGivenApartAndAReplacedValue) {
  // The name can come as the second argument, with the value and attributes as the text; "id" and
  // "id=def" then name the same cookie.
  ASSERT_TRUE(InternetSetCookieW(kSite, L"id", L"abc; path=/"));
  Set(kSite, L"id=def");
  EXPECT_EQ(Get(kSite), L"id=def") << "the same name, domain and path is one cookie";
  Set(kSite, L"lonely");
  EXPECT_EQ(Get(kSite), L"id=def; lonely") << "a string without \"=\" is a value without name";
}

TEST_F(CookieStoreTest, DomainCookiesGoToTheDomainAndItsSubdomainsOnly) {
  Set(kSite, L"d=1; domain=.zuv.example");
  Set(kSite, L"h=2");  // host only: www.zuv.example itself
  struct Case {
    const wchar_t* url;
    const wchar_t* cookies;
  };
  const Case cases[] = {
      {L"http://www.zuv.example/", L"d=1; h=2"},
      {L"https://www.zuv.example:8443/any/where?q=1#f", L"d=1; h=2"},
      {L"http://zuv.example/", L"d=1"},
      {L"http://a.b.zuv.example/", L"d=1"},
      {L"http://sub.www.zuv.example/", L"d=1"},
      {L"http://notzuv.example/", L""},
      {L"http://zuv.example.evil.test/", L""},
      {L"http://www.zuv.example.org/", L""},
      {L"http://WWW.ZUV.EXAMPLE/", L"d=1; h=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.url), c.cookies) << c.url;
}

TEST_F(CookieStoreTest, ADomainTheHostIsNotInIsRefused) {
  struct Case {
    const wchar_t* url;
    const wchar_t* text;
  };
  // Refused: a domain the host is not within, a one-label domain, part of an IP address, a
  // non-http scheme, an empty name with an empty value, and a control character in the name.
  const Case refused[] = {
      {L"http://www.zuv.example/", L"x=1; domain=.other.example"},
      {L"http://www.zuv.example/", L"x=1; domain=.example"},
      {L"http://evilzuv.example/", L"x=1; domain=zuv.example"},
      {L"http://10.0.0.1/", L"x=1; domain=0.0.1"},
      {L"ftp://www.zuv.example/", L"x=1"},
      {L"http://www.zuv.example/", L"=; path=/"},
      {L"http://www.zuv.example/", L"bad\x01name=1"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(InternetSetCookieW(c.url, nullptr, c.text)) << c.url << " " << c.text;
  }
  std::vector<zw::Cookie> all;
  // An empty address lists every cookie, so an empty list shows that no refused cookie was stored.
  ASSERT_TRUE(zw::ListCookies(L"", all));
  EXPECT_TRUE(all.empty());

  Set(L"http://127.0.0.1:8080/", L"ip=1; domain=.127.0.0.1");
  EXPECT_EQ(Get(L"http://127.0.0.1:9090/"), L"ip=1") << "an address is its own domain; ports play no part";
}

TEST_F(CookieStoreTest, PathsMatchWholeSegmentsAndLongerPathsComeFirst) {
  Set(L"http://www.zuv.example/docs/a/page.html", L"dflt=1");  // path /docs/a
  Set(kSite, L"docs=2; path=/docs");
  Set(kSite, L"root=3; path=/");
  struct Case {
    const wchar_t* path;
    const wchar_t* cookies;
  };
  // A path matches when it equals the cookie path or continues it after "/", so /docsx and
  // /docs/ab miss /docs and /docs/a. Cookies with longer paths are listed first.
  const Case cases[] = {
      {L"/", L"root=3"},
      {L"/docs", L"docs=2; root=3"},
      {L"/docs/", L"docs=2; root=3"},
      {L"/docsx", L"root=3"},
      {L"/docs/a", L"dflt=1; docs=2; root=3"},
      {L"/docs/a/b.html", L"dflt=1; docs=2; root=3"},
      {L"/docs/ab", L"docs=2; root=3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(L"http://www.zuv.example" + std::wstring(c.path)), c.cookies) << c.path;
}

TEST_F(CookieStoreTest, ExpiryKeepsDeletesAndEndsCookies) {
  Set(kSite, L"later=1; expires=Fri, 01 Jan 2100 00:00:00 GMT");
  Set(kSite, L"soon=2; max-age=60");
  Set(kSite, L"session=3");
  EXPECT_EQ(Get(kSite), L"later=1; soon=2; session=3");

  Set(kSite, L"later=x; expires=Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(Get(kSite), L"soon=2; session=3") << "an expiry in the past deletes";

  // The offset moves the store's clock. After 59 s the max-age=60 cookie remains; 2 s more make 61
  // s, which passes it.
  zp::SetClockOffsetMs(zp::ClockOffsetMs() + 59000);
  EXPECT_EQ(Get(kSite), L"soon=2; session=3");
  zp::SetClockOffsetMs(zp::ClockOffsetMs() + 2000);
  EXPECT_EQ(Get(kSite), L"session=3") << "gone once its time has passed";
  // max-age=0 deletes the cookie at once, leaving none, so Get fails with ERROR_NO_MORE_ITEMS.
  Set(kSite, L"session=4; max-age=0");
  zp::ErrorCode error = 0;
  EXPECT_EQ(Get(kSite, &error), L"");
  EXPECT_EQ(error, zp::ERROR_NO_MORE_ITEMS);
}

TEST_F(CookieStoreTest, SecureCookiesOnlyOverHttpsAndHttpOnlyOnlyForTheBrowser) {
  // Secure cookies go only to https. HttpOnly cookies are withheld from InternetGetCookieW but
  // included in the header CookieHeaderFor builds.
  Set(L"https://www.zuv.example/", L"s=1; Secure");
  Set(kSite, L"h=2; HttpOnly");
  Set(kSite, L"p=3");
  EXPECT_EQ(Get(kSite), L"p=3");
  EXPECT_EQ(Get(L"https://www.zuv.example/"), L"s=1; p=3");
  std::wstring header;
  ASSERT_TRUE(zw::CookieHeaderFor(kSite, header));
  EXPECT_EQ(header, L"h=2; p=3");
  ASSERT_TRUE(zw::CookieHeaderFor(L"http://nobody.example/", header));
  EXPECT_EQ(header, L"") << "no cookie is an empty header, not a failure";
  // An address that is not http or https gets no header, and the call fails.
  EXPECT_FALSE(zw::CookieHeaderFor(L"zuv:settings", header));
}

TEST_F(CookieStoreTest, SetCookieHeadersOfAnswersAndTheListing) {
  // StoreSetCookieHeader takes a Set-Cookie value as an answer sends it, with attribute names in
  // any case.
  ASSERT_TRUE(zw::StoreSetCookieHeader(L"http://www.zuv.example/login", L"authid=ab12; Path=/"));
  ASSERT_TRUE(zw::StoreSetCookieHeader(L"http://www.zuv.example/", L"theme=dark; Domain=zuv.example; Max-Age=3600"));
  std::vector<zw::Cookie> cookies;
  ASSERT_TRUE(zw::ListCookies(L"", cookies));
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].domain, L"www.zuv.example");
  EXPECT_TRUE(cookies[0].hostOnly);
  EXPECT_EQ(cookies[0].expires, 0u) << "a session cookie";
  EXPECT_EQ(cookies[1].domain, L"zuv.example");
  EXPECT_FALSE(cookies[1].hostOnly);
  EXPECT_GT(cookies[1].expires, zp::SystemTimeMs());
  // Given an address, ListCookies keeps only the cookies that would be sent there, so
  // shop.zuv.example gets the domain cookie alone.
  ASSERT_TRUE(zw::ListCookies(L"http://shop.zuv.example/", cookies));
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, L"theme");
}

TEST(CookieDate, TheFormsSitesSend) {
  uint64_t reference = 0;
  ASSERT_TRUE(zw::ParseCookieDate(L"Wed, 09 Jun 2021 10:18:14 GMT", reference));
  // 2021-06-09 is day 153,561 after 1601-01-01 (134,774 to 1970, then 18,787).
  EXPECT_EQ(reference, (153561ULL * 86400 + 10 * 3600 + 18 * 60 + 14) * 1000);
  // The same moment in other forms also parses: weekday names, a two-digit year with hyphens, the
  // asctime layout, no zone, a full month name in capitals, and UTC.
  const wchar_t* same[] = {L"Wednesday, 09-Jun-21 10:18:14 GMT", L"Wed Jun  9 10:18:14 2021",
                           L"09 jun 2021 10:18:14", L"Wed, 09-JUNE-2021 10:18:14 UTC"};
  for (const wchar_t* text : same) {
    uint64_t ms = 0;
    EXPECT_TRUE(zw::ParseCookieDate(text, ms)) << text;
    EXPECT_EQ(ms, reference) << text;
  }
  // Rejected: empty text, words, 31 June, a missing time, a year before 1601 (the start of the
  // count), hour 24 and an unknown month.
  const wchar_t* invalid[] = {L"", L"tomorrow", L"Wed, 31 Jun 2021 10:18:14 GMT", L"09 Jun 2021",
                              L"09 Jun 1600 10:18:14", L"09 Jun 2021 24:00:00", L"09 Foo 2021 10:18:14"};
  for (const wchar_t* text : invalid) {
    uint64_t ms = 0;
    EXPECT_FALSE(zw::ParseCookieDate(text, ms)) << text;
  }
}

// Two processes on one store: each sees what the other wrote, session cookies included while
// both take part in the session.
TEST_F(CookieStoreTest, TwoProcessesSeeEachOthersCookies) {
  Set(kSite, L"parent=1; max-age=600");
  // The signals order the two processes. The parent reads only after the child has written, and
  // the child stays in the session until the parent has checked.
  zuvtest::Signal written, seen;
  zuvtest::Child child([&] {
    if (!InternetSetCookieW(kSite, nullptr, L"child=2; max-age=600") ||
        !InternetSetCookieW(kSite, nullptr, L"childsession=3")) {
      return 1;
    }
    written.Raise();
    return seen.WaitRaised(10000) ? 0 : 2;
  });
  ASSERT_TRUE(written.WaitRaised(10000));
  // The child's session cookie is visible because both processes take part in the session at this
  // point.
  EXPECT_EQ(Get(kSite), L"parent=1; child=2; childsession=3");
  seen.Raise();
  EXPECT_EQ(child.Wait(), 0);

  // A new child reads the same three cookies. childsession survives the first child's exit because
  // the parent still takes part.
  zuvtest::Child reader([&] { return Get(kSite) == L"parent=1; child=2; childsession=3" ? 0 : 1; });
  EXPECT_EQ(reader.Wait(), 0) << "what the parent sees, a new child sees";
}

// Session cookies end when the last process of the session leaves it, not before.
TEST_F(CookieStoreTest, SessionCookiesLiveWhileAProcessTakesPartInTheSession) {
  Set(kSite, L"persistent=1; max-age=600");
  Set(kSite, L"session=2");
  zuvtest::Signal joined, done;
  zuvtest::Child other([&] {
    zw::LeaveCookieSession();  // the inherited part is the parent's; take one of its own
    if (Get(kSite).empty()) return 1;
    joined.Raise();
    return done.WaitRaised(10000) ? 0 : 2;
  });
  ASSERT_TRUE(joined.WaitRaised(10000));
  // The parent leaves first; the session cookie stays because the other process still takes part.
  zw::LeaveCookieSession();
  EXPECT_EQ(Get(kSite), L"persistent=1; session=2") << "the other process still takes part";
  done.Raise();
  EXPECT_EQ(other.Wait(), 0);

  // The parent leaves again after its last Get. With the other process gone, no one takes part, so
  // the session cookie ends.
  zw::LeaveCookieSession();
  EXPECT_EQ(Get(kSite), L"persistent=1") << "alone again: the last session has ended";
}

}  // namespace
