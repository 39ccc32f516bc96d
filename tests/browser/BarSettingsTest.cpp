// The band and its settings page: the "registered" status level the service sends, and the
// band's own parts binding the settings page when its top document completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

#include "platform/mshtml/Mshtml.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "tests/browser/BarFixture.h"

namespace zuvtest {
namespace {

template <typename I, typename From>
ComPtr<I> QueryAs(From* from) {
  ComPtr<I> out;
  if (from) ComPtr<IUnknown>(from).As(out);
  return out;
}

class BarSettingsTest : public BarTest {
 protected:
  static std::wstring StoredStatusLevel() {
    std::wstring level;
    CZUVPrefs(ZUV_KEY_MAIN).GetStr(L"status_level", level);
    return level;
  }
  static std::string WitnessId() {
    std::wstring id;
    CZUVPrefs(ZUV_KEY_MAIN).GetStr(L"witness_id", id);
    return zuv::platform::WideToUtf8(id);
  }
};

// The level the service sends decides, against the service's own registered and unregistered
// values.
TEST_F(BarSettingsTest, TheServiceSaysWhetherTheUserIsRegistered) {
  ASSERT_TRUE(SiteBand());
  EXPECT_FALSE(bar_->IsStatusLevel());  // nothing sent yet
  ASSERT_TRUE(Visit(L"http://example.com/"));
  ASSERT_TRUE(WaitIdle());
  ASSERT_FALSE(StoredStatusLevel().empty());
  EXPECT_FALSE(bar_->IsStatusLevel());

  ASSERT_TRUE(server_->storage().LinkIdentity(WitnessId(), *server_->storage().FindUser("demo")));
  ASSERT_TRUE(Visit(L"http://example.org/"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(bar_->IsStatusLevel());

  std::wstring level = StoredStatusLevel();
  std::transform(level.begin(), level.end(), level.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); });
  SetStr(L"status_level", level);  // the comparison is exact
  EXPECT_FALSE(bar_->IsStatusLevel());
}

// The band's own parts bind the settings page on its document-complete and save it on a click.
TEST_F(BarSettingsTest, TheBandBindsTheSettingsPage) {
  bar_ = ComPtr<CZUVBar>(new CZUVBar());
  ASSERT_EQ(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())), S_OK);
  ASSERT_TRUE(Pump([&] { return bar_->api()->IsReady() && bar_->api()->OutstandingRequests() == 0; }));
  ComPtr<IHTMLDocument2> page;
  ASSERT_EQ(zuv::mshtml::ParseDocument("<html><body><input id=norepsfor type=hidden zuvpref=string value=x>"
                                       "<a id=zuvsave>Save</a></body></html>",
                                       L"zuv:settings", page),
            S_OK);
  browser_->document = ComPtr<IDispatch>(static_cast<IDispatch*>(page.get()));
  SetStr(L"norepsfor", L"intranet.test");
  ASSERT_TRUE(Visit(L"zuv:settings"));
  auto scripts = zuv::mshtml::ReceivedScripts(page.get());
  ASSERT_EQ(scripts, std::vector<std::wstring>{L"zuvsettings_ready();"});

  ComPtr<IHTMLElement> save, input;
  auto d3 = QueryAs<IHTMLDocument3>(page.get());
  d3->getElementById(L"zuvsave", save.Receive());
  d3->getElementById(L"norepsfor", input.Receive());
  std::wstring value;
  QueryAs<IHTMLInputElement>(input.get())->get_value(value);
  EXPECT_EQ(value, L"intranet.test");
  QueryAs<IHTMLInputElement>(input.get())->put_value(L"lan.test");
  ASSERT_EQ(zuv::mshtml::Click(save.get(), 1, 1), S_OK);
  EXPECT_EQ(zuv::mshtml::ReceivedScripts(page.get()).back(), L"zuvsettings_saved();");
  std::wstring stored;
  CZUVPrefs(ZUV_KEY_MAIN).GetStr(L"norepsfor", stored);
  EXPECT_EQ(stored, L"lan.test");
  zuv::mshtml::TearDownDocument(page.get());  // the page lets go of the save handler
}

}  // namespace
}  // namespace zuvtest
