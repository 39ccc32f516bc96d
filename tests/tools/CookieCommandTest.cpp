// zuvctl cookies ls: the browser's cookie store as a tool beside the browser sees it, all of it
// or what goes with one address, without ending or keeping the browser's session.
#include <gmock/gmock.h>

#include "platform/wininet/Wininet.h"
#include "tests/tools/Zuvctl.h"

namespace {

namespace wi = zuv::wininet;

// Cookies are written in this process through the platform cookie layer and read back by a
// separate zuvctl run on the same profile.
class CookieCommandTest : public zuvtest::ProfileTest {
 protected:
  // Leaving the session after each test keeps session state from reaching the next one.
  void TearDown() override { wi::LeaveCookieSession(); }
  zuvtest::ToolRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"cookies"};
    all.insert(all.end(), args.begin(), args.end());
    return zuvtest::RunZuvctl(profile_.dir(), all);
  }
  // This is a static helper, so its ASSERT only returns from Set: a failed write is reported, but
  // the test goes on.
  static void Set(const wchar_t* url, const wchar_t* text) {
    ASSERT_EQ(wi::SetCookieText(url, nullptr, text), zuv::platform::ERROR_SUCCESS) << text;
  }
};

TEST_F(CookieCommandTest, EveryCookieOrThoseOfAnAddress) {
  Set(L"http://www.zuv.example/", L"id=abc; domain=.zuv.example");
  Set(L"http://www.zuv.example/", L"authid=xyz; path=/");
  Set(L"https://shop.test/cart/x", L"k=v; secure; HttpOnly; path=/cart; expires=Wed, 01 Jan 2031 00:00:00 GMT");
  zuvtest::ToolRun all = Run({"ls"});
  ASSERT_EQ(all.status, 0) << all.err;
  // The exact order is required. A cookie with an expiry shows it in UTC along with its secure and
  // httponly flags; the others show "session".
  EXPECT_THAT(all.Lines(), testing::ElementsAre("shop.test\t/cart\tk=v\t2031-01-01 00:00:00 UTC secure httponly",
                                                "www.zuv.example\t/\tauthid=xyz\tsession",
                                                ".zuv.example\t/\tid=abc\tsession"));
  // The ".zuv.example" domain cookie goes to another host under that domain; the host-only cookie
  // of www does not.
  EXPECT_THAT(Run({"ls", "http://shop.zuv.example/page"}).Lines(),
              testing::ElementsAre(".zuv.example\t/\tid=abc\tsession"));
  EXPECT_THAT(Run({"ls", "http://shop.test/cart"}).Lines(), testing::IsEmpty()) << "secure: https only";
  // The same path over https gives the one secure cookie.
  EXPECT_THAT(Run({"ls", "https://shop.test/cart"}).Lines(), testing::SizeIs(1));
}

TEST_F(CookieCommandTest, LookingAtAnEndedSessionKeepsItsCookies) {
  Set(L"http://www.zuv.example/", L"id=abc");
  // After leaving, two runs in a row both show the cookie as "session-ended", so looking does not
  // remove it.
  wi::LeaveCookieSession();  // the browser has gone
  for (int look = 0; look < 2; ++look) {
    EXPECT_THAT(Run({"ls"}).Lines(), testing::ElementsAre("www.zuv.example\t/\tid=abc\tsession-ended")) << look;
  }
}

TEST_F(CookieCommandTest, LongValuesAreShownByTheirStartAndLengthOnly) {
  Set(L"http://www.zuv.example/", L"a=12345678");
  // The 8-character value is shown whole. The 40-character one is shown only by its first four
  // characters and its length, and the check after the listing makes sure no later part of it
  // appears anywhere in the output.
  Set(L"http://www.zuv.example/", L"auth=3ab3836b55252f05b71f4c14d0471b655cf202fd");
  zuvtest::ToolRun run = Run({"ls"});
  EXPECT_THAT(run.Lines(), testing::UnorderedElementsAre("www.zuv.example\t/\ta=12345678\tsession",
                                                         "www.zuv.example\t/\tauth=3ab3...(40 characters)\tsession"));
  EXPECT_EQ(run.out.find("836b"), std::string::npos) << run.out;
}

TEST_F(CookieCommandTest, BadUse) {
  // No subcommand, an unknown one, too many arguments, and ftp and zuv: addresses must each exit
  // with exactly 1 and name the cookies command on standard error.
  const std::vector<std::string> cases[] = {{}, {"rm"}, {"ls", "a", "b"}, {"ls", "ftp://x.test/"}, {"ls", "zuv:settings"}};
  for (const auto& args : cases) {
    zuvtest::ToolRun run = Run(args);
    EXPECT_EQ(run.status, 1) << testing::PrintToString(args);
    EXPECT_THAT(run.err, testing::StartsWith("zuvctl: cookies")) << run.err;
  }
}

}  // namespace
