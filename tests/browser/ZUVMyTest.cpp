// The my-site synchroniser against the cookie store and the reference service: which hosts
// start an update, the identity cookies the site accepts, a reload of another identity and of
// the current one, the "my_cookies" switch, and the age at which the cookies are written again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/ZUVMy.h"
#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Text.h"
#include "platform/wininet/Wininet.h"
#include "prefs/ZUVPrefs.h"
#include "server/SiteCookies.h"
#include "server/Tokens.h"
#include "tests/browser/BarFixture.h"
#include "tests/service/ServiceFixture.h"

namespace zp = zuv::platform;
namespace zw = zuv::wininet;

namespace zuvtest {
namespace {

constexpr wchar_t kHome[] = L"http://www.zuv.example/";

// The site's cookies as a page of the site receives them, by name.
std::map<std::wstring, std::wstring> SiteCookies(const std::wstring& url = kHome) {
  std::vector<zw::Cookie> cookies;
  EXPECT_TRUE(zw::ListCookies(url, cookies));
  std::map<std::wstring, std::wstring> byName;
  for (const zw::Cookie& cookie : cookies) byName[cookie.name] = cookie.value;
  return byName;
}

uint64_t QIntSetting(const wchar_t* name) {
  uint64_t value = 0;
  EXPECT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).GetQInt(name, value));
  return value;
}

class MyTest : public ServiceTest {
 protected:
  void TearDown() override {
    my_.reset();
    api_.reset();
    zw::LeaveCookieSession();
    ServiceTest::TearDown();
  }

  // A registered client and a synchroniser over it.
  void Start() {
    api_ = std::make_unique<TestAPI>(&bar_);
    api_->SetSharedCache(&cache_);
    ASSERT_TRUE(api_->Register());
    ASSERT_TRUE(Pump([&] { return api_->Idle(); }));
    ASSERT_TRUE(api_->IsReady());
    my_ = std::make_unique<CZUVMy>(api_.get());
  }

  // What the site answers a page request carrying the store's cookies and a signed-in
  // session of `user`: its Set-Cookie headers, stored as the browser stores them.
  std::vector<std::string> VisitSite(int64_t user) {
    std::string token = "session-" + std::to_string(user);
    EXPECT_TRUE(server_->storage().AddSession(token, user));
    std::wstring header;
    EXPECT_TRUE(zw::CookieHeaderFor(kHome, header));
    std::vector<std::string> set =
        zuvserver::ExchangeCookies(server_->storage(), zp::WideToUtf8(header) + "; session=" + token);
    for (const std::string& cookie : set) EXPECT_TRUE(zw::StoreSetCookieHeader(kHome, zp::Utf8ToWide(cookie)));
    return set;
  }

  std::unique_ptr<TestAPI> api_;
  std::unique_ptr<CZUVMy> my_;
};

TEST_F(MyTest, TheSiteAndItsSubdomainsTriggerAnUpdateOtherHostsDoNot) {
  struct Case {
    const wchar_t* host;
    bool updates;
  };
  const Case cases[] = {
      {L"www.zuv.example", true},        {L"zuv.example", true},           {L"a.b.zuv.example", true},
      {L"notzuv.example", false},        {L"zuv.example.evil.test", false}, {L"www.zuv.example.org", false},
      {L"zuvXexample", false},           {L"", false},
  };
  TestAPI unregistered(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    ScopedProfile fresh;  // a store of its own: the update writes "accessible" first
    CZUVMy my(&unregistered);
    my.Trigger(c.host);
    EXPECT_EQ(SiteCookies().count(L"accessible"), c.updates ? 1u : 0u);
    zw::LeaveCookieSession();
  }
}

TEST_F(MyTest, TheIdentityCookiesAreOnesTheSiteAccepts) {
  zp::FreezeClock();
  CZUVPrefs(ZUV_KEY_MAIN).SetBool(L"accessible", true);
  Start();
  ASSERT_TRUE(my_->Update(true));
  const std::wstring id = Setting(L"witness_id");
  auto cookies = SiteCookies();
  EXPECT_EQ(cookies[L"id"], id);
  EXPECT_EQ(cookies[L"nonce"].size(), 40u);
  EXPECT_EQ(cookies[L"accessible"], L"true");
  EXPECT_EQ(QIntSetting(L"my_cookies_updated"), ZUVGetTime());
  EXPECT_EQ(SiteCookies(L"http://shop.zuv.example/"), cookies) << "written for the whole domain";

  auto user = server_->storage().AddUser("alice");
  ASSERT_TRUE(user);
  EXPECT_EQ(VisitSite(*user), std::vector<std::string>{"authid=" + zp::WideToUtf8(id) + "; Path=/"})
      << "the site proves the identity with its own check";
}

// The site asks for the account's identity: a different one is loaded once; once it is the
// add-on's own, nothing more is asked of the service.
TEST_F(MyTest, AReloadOfAnotherIdentityIsAskedOnceAndNotForTheCurrentOne) {
  Start();
  ASSERT_TRUE(my_->Update(true));
  zuvserver::Storage& storage = server_->storage();
  zuvserver::Identity primary = zuvserver::NewIdentity();
  auto user = storage.AddUser("alice");
  ASSERT_TRUE(user);
  ASSERT_TRUE(storage.AddIdentity(primary, std::string(40, 'e'), std::nullopt));
  ASSERT_TRUE(storage.LinkIdentity(primary.id, *user));
  ASSERT_TRUE(storage.SetPrimaryIdentity(*user, primary.id));
  ASSERT_EQ(VisitSite(*user).size(), 2u) << "authid and reload";
  ASSERT_EQ(SiteCookies()[L"reload"], zp::Utf8ToWide(primary.id));

  EXPECT_TRUE(my_->Update(false));
  ASSERT_TRUE(Pump([&] { return bar_.myUpdates == 1 && api_->Idle(); }));
  EXPECT_EQ(Requests("reload"), 1u);
  EXPECT_EQ(zp::WideToUtf8(Setting(L"witness_id")), primary.id);

  // Past the client's own five-minute throttle, so only the synchroniser can hold it back.
  zp::SetClockOffsetMs(zp::ClockOffsetMs() + 300001);
  EXPECT_TRUE(my_->Update(false));
  EXPECT_TRUE(my_->Reload(zp::Utf8ToWide(primary.id), L"authid=" + std::wstring(40, L'a') + L"; reload=" +
                                                            zp::Utf8ToWide(primary.id)));
  PumpFor(200);
  EXPECT_EQ(Requests("reload"), 1u) << "already the current identity";
  EXPECT_TRUE(api_->Idle());
}

TEST_F(MyTest, WithMyCookiesOffNothingIsWrittenNotEvenAccessible) {
  Start();
  CZUVPrefs(ZUV_KEY_MAIN).SetBool(L"my_cookies", false);
  EXPECT_TRUE(my_->Initialize());
  EXPECT_TRUE(my_->Trigger(L"www.zuv.example"));
  EXPECT_TRUE(my_->Update(true));
  std::vector<zw::Cookie> all;
  ASSERT_TRUE(zw::ListCookies(L"", all));
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(QIntSetting(L"my_cookies_updated"), 0u);
}

// With the site's "authid" in place, the identity cookies are written again only once they
// are more than 23 hours 59 minutes old.
TEST_F(MyTest, CookiesAreRefreshedOnlyWhenOlderThan86340000Ms) {
  Start();
  ASSERT_TRUE(my_->Update(true));
  auto user = server_->storage().AddUser("alice");
  ASSERT_TRUE(user);
  ASSERT_EQ(VisitSite(*user).size(), 1u) << "authid";
  zp::FreezeClock();
  struct Case {
    uint64_t ageMs;
    bool refreshed;
  };
  const Case cases[] = {{0, false}, {86340000, false}, {86340001, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ageMs);
    const uint64_t now = ZUVGetTime();
    ASSERT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).SetQInt(L"my_cookies_updated", now - c.ageMs));
    const std::wstring nonce = SiteCookies()[L"nonce"];
    EXPECT_TRUE(my_->Update(false));
    EXPECT_EQ(QIntSetting(L"my_cookies_updated"), c.refreshed ? now : now - c.ageMs);
    EXPECT_EQ(SiteCookies()[L"nonce"] != nonce, c.refreshed);
  }
}

TEST_F(MyTest, InitializeWritesUntilTheFirstSuccessOnly) {
  TestAPI unregistered(nullptr);
  {
    CZUVMy my(&unregistered);
    EXPECT_FALSE(my.Initialize()) << "no identity yet";
  }
  Start();
  zp::FreezeClock();
  EXPECT_TRUE(my_->Initialize());
  const uint64_t first = QIntSetting(L"my_cookies_updated");
  EXPECT_EQ(first, ZUVGetTime());
  zp::SetClockOffsetMs(zp::ClockOffsetMs() + 1000);
  EXPECT_TRUE(my_->Initialize());
  EXPECT_EQ(QIntSetting(L"my_cookies_updated"), first) << "written once per synchroniser";
}

TEST_F(MyTest, TheSiteFollowsTheSiteHostSetting) {
  CZUVPrefs(ZUV_KEY_MAIN).SetStr(L"site_host", L"127.0.0.1:8080");
  Start();
  EXPECT_EQ(my_->home(), L"http://127.0.0.1:8080/");
  EXPECT_EQ(my_->cookieDomain(), L".127.0.0.1");
  EXPECT_TRUE(my_->Trigger(L"127.0.0.1"));
  EXPECT_EQ(SiteCookies(L"http://127.0.0.1:9999/")[L"id"], Setting(L"witness_id"));
  EXPECT_TRUE(SiteCookies().empty());
}

// The trace of a process, once its trace file is closed.
std::string TraceOf(const std::string& dir) {
  ZUVResetTraceForTesting();
  std::string trace;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("trace.", 0) == 0) trace += ReadFile(entry.path().string());
  }
  return trace;
}

TEST_F(MyTest, EachFailureLeavesItsTraceLine) {
  CZUVPrefs(ZUV_KEY_MAIN).SetStr(L"trace", zp::Utf8ToWide(profile_.dir() + "/trace"));
  ZUVResetTraceForTesting();
  {
    TestAPI unregistered(nullptr);
    CZUVMy my(&unregistered);
    EXPECT_FALSE(my.Update(true));
  }
  CZUVPrefs(ZUV_KEY_MAIN).SetStr(L"site_host", L"no such host");  // an address no cookie goes with
  {
    TestAPI unregistered(nullptr);
    CZUVMy my(&unregistered);
    EXPECT_FALSE(my.Update(true));
    const std::wstring own(40, L'b');
    EXPECT_TRUE(my.Reload(own, L"authid=" + own + L"; reload=" + own));
  }
  const std::string trace = TraceOf(profile_.dir());
  const char* lines[] = {
      ": CZUVMy::CZUVMy()\n",
      ": CZUVMy::Update(1)\n",
      ": CZUVMy::SetCookie()\n",
      ": CZUVMy::GetCookie()\n",
      ": CZUVMy::Update: Authenticate failed\n",
      ": CZUVMy::SetCookie: InternetSetCookie failed for accessible=false; domain=.no such host\n",
      ": CZUVMy::GetCookie: InternetGetCookie failed with 12005\n",
      ": CZUVMy::Update: GetCookie failed\n",
      ": CZUVMy::Reload: already reloaded \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"\n",
      ": CZUVMy::~CZUVMy()\n",
  };
  for (const char* line : lines) EXPECT_NE(trace.find(line), std::string::npos) << line;
}

// The band's own parts: a navigation of a new band writes the identity cookies.
class MyBandTest : public BarTest {
 protected:
  void TearDown() override {
    BarTest::TearDown();
    zw::LeaveCookieSession();
  }
};

TEST_F(MyBandTest, TheBandsNavigationWritesTheIdentityCookies) {
  bar_ = ComPtr<CZUVBar>(new CZUVBar());
  ASSERT_TRUE(SUCCEEDED(bar_->SetSite(static_cast<IServiceProvider*>(site_.get()))));
  ASSERT_TRUE(Pump([&] { return bar_->api()->IsReady() && bar_->api()->OutstandingRequests() == 0; }));
  ASSERT_TRUE(BeforeNavigate(static_cast<IWebBrowser2*>(browser_.get()), L"http://example.org/"));
  auto cookies = SiteCookies();
  EXPECT_EQ(cookies[L"id"], Setting(L"witness_id"));
  EXPECT_EQ(cookies[L"accessible"], L"false");
}

}  // namespace
}  // namespace zuvtest
