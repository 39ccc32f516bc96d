// The web site's cookie exchange: a logged-in visitor whose add-on cookies prove its identity
// gets "authid", and "reload" naming the account's primary identity when that is another;
// the reload that follows hands over the primary identity. The account page: cookies that
// prove a linked identity sign the visitor in without a password; forged ones sign no one in.
#include <gtest/gtest.h>

#include "server/SiteCookies.h"
#include "tests/server/ServerFixture.h"

namespace zuvserver {
namespace {

using namespace servertest;

TEST(SiteCookies, ParseCookies) {
  auto cookies = ParseCookies(" a=1;b = two ;c=; =x; flag; a=3 ;d=e=f");
  EXPECT_EQ(cookies["a"], "1");
  EXPECT_EQ(cookies["b"], "two");
  EXPECT_EQ(cookies["c"], "");
  EXPECT_EQ(cookies["d"], "e=f");
  EXPECT_EQ(cookies.count("flag"), 0u);
  EXPECT_TRUE(ParseCookies("").empty());
}

class SiteCookieExchange : public ServerTest {
 protected:
  std::string Login(const std::string& user) {
    Reply reply = Get(Https("/login?user=" + user), server_->caPath());
    EXPECT_EQ(reply.status, 200);
    return reply.setCookies.empty() ? std::string() : reply.setCookies[0];
  }
  // The cookies the add-on writes for `identity`, as the add-on's signing code makes them.
  std::string AddonCookies(const Identity& identity, bool validAuth = true) {
    Witness witness(identity);
    std::wstring nonce, auth;
    EXPECT_TRUE(witness.GetNonce(nonce));
    EXPECT_TRUE(witness.Authenticate(Widen(CookieAuthText(identity.id, Narrow(nonce))), auth));
    if (!validAuth) auth[0] = auth[0] == L'0' ? L'1' : L'0';
    return "id=" + identity.id + "; nonce=" + Narrow(nonce) + "; auth=" + Narrow(auth) + "; accessible=false";
  }
  std::vector<std::string> Visit(const std::string& cookies) {
    Reply reply = Get(Https("/scorecard/example.com"), server_->caPath(), cookies);
    EXPECT_EQ(reply.status, 200);
    return reply.setCookies;
  }
  // The account page over plain HTTP, as the browser visits the site.
  Reply My(const std::string& cookies) {
    Reply reply = Get(Http("/my"), "", cookies);
    EXPECT_EQ(reply.status, 200);
    return reply;
  }
  static bool Has(const std::string& body, const std::string& text) { return body.find(text) != std::string::npos; }
};

TEST_F(SiteCookieExchange, FirstIdentityBecomesPrimaryAndLaterOnesAreAskedToReload) {
  std::string session = Login("demo");
  ASSERT_EQ(session.rfind("session=", 0), 0u);
  Identity first = Registered(), second = Registered();

  EXPECT_EQ(Visit(session + "; " + AddonCookies(first)), (std::vector<std::string>{"authid=" + first.id}));
  EXPECT_EQ(Visit(session + "; " + AddonCookies(second)),
            (std::vector<std::string>{"authid=" + second.id, "reload=" + first.id}));

  Reply reload = Get(Https(Witness(second).ReloadPath(first.id)), server_->caPath());
  ASSERT_EQ(reload.status, 200);
  EXPECT_EQ(Attribute(reload.body, "reload", "key"), first.key);
}

TEST_F(SiteCookieExchange, UnprovenOrAnonymousVisitsChangeNothing) {
  std::string session = Login("demo");
  Identity identity = Registered();
  Identity forged{identity.id, std::string(40, '7')};
  for (const std::string& cookies : {session + "; " + AddonCookies(identity, false), AddonCookies(identity),
                                     "session=unknown; " + AddonCookies(identity), session + "; " + AddonCookies(forged),
                                     session}) {
    EXPECT_TRUE(Visit(cookies).empty()) << cookies;
  }
  EXPECT_FALSE(server_->storage().UserOfIdentity(identity.id));
  EXPECT_EQ(Get(Https("/login?user=nobody"), server_->caPath()).status, 403);
}

TEST_F(SiteCookieExchange, TheAddonSignsALinkedVisitorInWithoutAPassword) {
  Identity identity = Registered();
  Reply before = My(AddonCookies(identity));
  EXPECT_TRUE(Has(before.body, "known here but not linked to an account")) << before.body;
  EXPECT_TRUE(before.setCookies.empty());

  std::string session = Login("demo");
  Reply password = My(session);
  EXPECT_TRUE(Has(password.body, "signed in as <b id=\"user\">demo</b> with your password")) << password.body;
  Visit(session + "; " + AddonCookies(identity));  // links the identity to the account

  Reply my = My(AddonCookies(identity));  // no session: the add-on alone
  EXPECT_TRUE(Has(my.body, "You are signed in with your add-on as <b id=\"user\">demo</b>.")) << my.body;
  EXPECT_TRUE(Has(my.body, "demo (signed in with your add-on)")) << "every page shows it";
  EXPECT_FALSE(Has(my.body, "id=\"reload\""));
  EXPECT_EQ(my.setCookies, (std::vector<std::string>{"authid=" + identity.id}));
}

TEST_F(SiteCookieExchange, ForgedCookiesSignNoOneIn) {
  auto [primary, identity] = LinkedToDemo();
  Identity otherKey{identity.id, primary.key}, unknown{std::string(40, 'Q'), identity.key};
  // Cookies of one refresh with the nonce of another: "auth" covers the nonce.
  std::string genuine = AddonCookies(identity), again = AddonCookies(identity);
  std::string mixedNonce = genuine.substr(0, genuine.find("nonce=")) + again.substr(again.find("nonce="), 46) +
                           genuine.substr(genuine.find("; auth="));
  const std::string cases[] = {
      AddonCookies(identity, false),
      AddonCookies(otherKey),
      AddonCookies(unknown),
      mixedNonce,
      "id=" + identity.id + "; auth=" + std::string(40, '0'),
      "id=" + identity.id + "; nonce=; auth=" + std::string(40, '0'),
      "id=" + identity.id + "; nonce=abc; auth=not-hex",
  };
  ASSERT_TRUE(Has(My(genuine).body, "signed in with your add-on")) << "the genuine cookies do";
  for (const std::string& cookies : cases) {
    Reply my = My(cookies);
    EXPECT_TRUE(Has(my.body, "You are not signed in.")) << cookies << "\n" << my.body;
    EXPECT_TRUE(my.setCookies.empty()) << cookies;
  }
}

TEST_F(SiteCookieExchange, AnotherIdentityOfTheAccountIsAskedToReload) {
  auto [primary, secondary] = LinkedToDemo();
  Reply my = My(AddonCookies(secondary));
  EXPECT_TRUE(Has(my.body, "signed in with your add-on as <b id=\"user\">demo</b>")) << my.body;
  EXPECT_TRUE(Has(my.body, "id=\"reload\"")) << my.body;
  EXPECT_EQ(my.setCookies, (std::vector<std::string>{"authid=" + secondary.id, "reload=" + primary.id}));
  EXPECT_EQ(My(AddonCookies(primary)).setCookies, (std::vector<std::string>{"authid=" + primary.id}));
}

}  // namespace
}  // namespace zuvserver
