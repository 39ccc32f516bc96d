// The helper object: when it shows the band, what it remembers, and what it does without a
// browser, against a browser that records ShowBrowserBar.
#include "browser/ZUVBHO.h"

#include <gtest/gtest.h>

#include <optional>

#include "browser/ZUVBar.h"
#include "prefs/ZUVPrefs.h"
#include "tests/browser/BarFixture.h"
#include "tests/support/Tracing.h"

namespace {

namespace zp = zuv::platform;

// A browser whose ShowBrowserBar answers `answer`.
ComPtr<zuvtest::FakeBrowser> Browser(HRESULT answer) {
  ComPtr<zuvtest::FakeBrowser> browser(new zuvtest::FakeBrowser());
  // Every ShowBrowserBar call on this fake returns barAnswer, so a failing HRESULT lets a case
  // take the refused path. The fake also records the call count and arguments that the tests read
  // back.
  browser->barAnswer = answer;
  return browser;
}

// A site that is not a browser.
class PlainSite final : public zuv::com::Object<IServiceProvider> {
 public:
  // Every service request is answered with E_NOINTERFACE, so the helper finds no browser behind
  // this site; the tests expect SetSite with it to return E_FAIL and to write nothing.
  HRESULT QueryService(REFIID, REFIID, void**) override { return E_NOINTERFACE; }
};

class ZUVBHOTest : public zuvtest::TracingTest {
 protected:
  // Creates the helper through its class's CreateInstance with no outer object. EXPECT rather than
  // ASSERT lets a failure return an empty pointer, which the callers then check.
  static ComPtr<IObjectWithSite> MakeHelper() {
    ComPtr<IObjectWithSite> helper;
    EXPECT_EQ(CZUVBHO::CreateInstance(nullptr, IObjectWithSite::kIID, reinterpret_cast<void**>(helper.Receive())),
              S_OK);
    return helper;
  }
  // A nullopt value writes nothing, so a case can leave the setting absent instead of storing 0.
  // The DWORD goes under the current-user hive, and the key is created if it is missing.
  static void SetSetting(const wchar_t* key, const wchar_t* name, std::optional<uint32_t> value) {
    if (!value) return;
    zp::RegKey handle;
    ASSERT_EQ(handle.Create(zp::Hive::CurrentUser, key), zp::ERROR_SUCCESS);
    ASSERT_EQ(handle.SetDWORD(name, *value), zp::ERROR_SUCCESS);
  }
  // Returns nullopt when either the helper key or the shownonce value is absent, so "never
  // written" stays distinct from a stored 0.
  static std::optional<uint32_t> ShownOnce() {
    zp::RegKey key;
    uint32_t value = 0;
    if (key.Open(zp::Hive::CurrentUser, ZUV_KEY_HELPER) != zp::ERROR_SUCCESS ||
        key.QueryDWORD(L"shownonce", value) != zp::ERROR_SUCCESS) {
      return std::nullopt;
    }
    return value;
  }
};

TEST_F(ZUVBHOTest, SettingsDecideWhetherTheBandIsShown) {
  // Each row gives create_button and shownonce before siting (nullopt means absent), the browser's
  // answer, SetSite's expected result, the ShowBrowserBar count and shownonce afterwards. For
  // example, "shown once before" has create_button 0 and shownonce 1, so there is no show and
  // shownonce stays 1. In "browser refuses", E_ACCESSDENIED becomes E_FAIL and shownonce stays
  // absent.
  struct Case {
    const char* name;
    std::optional<uint32_t> createButton, shownOnce;
    HRESULT browserAnswer;
    HRESULT result;
    int shows;
    std::optional<uint32_t> shownOnceAfter;
  } cases[] = {
      {"defaults show and remember", std::nullopt, std::nullopt, S_OK, S_OK, 1, 1},
      {"create_button shows every time", 1, 1, S_OK, S_OK, 1, 1},
      {"shown once before", 0, 1, S_OK, S_OK, 0, 1},
      {"first time without create_button", 0, std::nullopt, S_OK, S_OK, 1, 1},
      {"shownonce 0 counts as never", 0, 0, S_OK, S_OK, 1, 1},
      {"browser refuses", 1, std::nullopt, E_ACCESSDENIED, E_FAIL, 1, std::nullopt},
      {"browser refuses the first time", 0, std::nullopt, E_NOTIMPL, E_FAIL, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A profile scoped to the loop body gives each case its own settings. Without it, shownonce
    // written by one case would reach the next, and the nullopt expectations would fail.
    zuvtest::ScopedProfile profile;
    SetSetting(ZUV_KEY_MAIN, L"create_button", c.createButton);
    SetSetting(ZUV_KEY_HELPER, L"shownonce", c.shownOnce);
    ComPtr<zuvtest::FakeBrowser> browser = Browser(c.browserAnswer);
    ComPtr<IObjectWithSite> helper = MakeHelper();
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->SetSite(static_cast<IWebBrowser2*>(browser.get())), c.result);
    EXPECT_EQ(browser->barCalls, c.shows);
    EXPECT_EQ(ShownOnce(), c.shownOnceAfter);
    // Checked only when a show happened: the bar's class id as a string, show set to true and an
    // empty size.
    if (c.shows) {
      EXPECT_EQ(browser->barClsid, VARIANT(GuidToString(CZUVBar::kCLSID)));
      EXPECT_EQ(browser->barShow, VARIANT(true));
      EXPECT_TRUE(browser->barSize.IsEmpty());
    }
  }
}

// Nothing is written to the registry here, yet the second SetSite still shows the bar after the
// first has set shownonce. The absent create_button therefore behaves like the "create_button
// shows every time" row.
TEST_F(ZUVBHOTest, EveryNewSitingShowsAgainWithCreateButton) {
  ComPtr<zuvtest::FakeBrowser> browser = Browser(S_OK);
  ComPtr<IObjectWithSite> helper = MakeHelper();
  ASSERT_EQ(helper->SetSite(static_cast<IWebBrowser2*>(browser.get())), S_OK);
  ASSERT_EQ(helper->SetSite(static_cast<IWebBrowser2*>(browser.get())), S_OK);
  EXPECT_EQ(browser->barCalls, 2);
}

TEST_F(ZUVBHOTest, WithoutABrowserNothingIsShownOrWritten) {
  StartTracing();
  ComPtr<IObjectWithSite> helper = MakeHelper();
  EXPECT_EQ(helper->SetSite(nullptr), S_OK);
  ComPtr<PlainSite> site(new PlainSite);
  EXPECT_EQ(helper->SetSite(site.get()), E_FAIL);
  EXPECT_EQ(ShownOnce(), std::nullopt);
  ComPtr<IUnknown> got;
  EXPECT_EQ(helper->GetSite(IUnknown::kIID, reinterpret_cast<void**>(got.Receive())), E_FAIL);
  // Dropping the only reference runs FinalRelease and the destructor, so their lines are in the
  // trace before it is read.
  helper.Reset();
  std::string trace = TraceText();
  for (const char* line : {"CZUVBHO::CZUVBHO()\n", "CZUVBHO::FinalConstruct()\n", "CZUVBHO::SetSite(0x",
                           "CZUVBHO::SetSite: Failed to query IWebBrowser2\n", "CZUVBHO::FinalRelease()\n",
                           "CZUVBHO::~CZUVBHO()\n"}) {
    // The ": " prefix matches each name only where a trace message begins, not inside another
    // message. "CZUVBHO::SetSite(0x" matches only the start of the logged pointer.
    EXPECT_NE(trace.find(std::string(": ") + line), std::string::npos) << line << trace;
  }
}

// The temporary helper from the first MakeHelper() is released at the end of its statement.
// Because the refused show left shownonce unwritten, the next window with create_button 0 still
// counts as a first time: it shows once and stores 1.
TEST_F(ZUVBHOTest, FailedShowIsTracedAndTriedAgainByTheNextWindow) {
  StartTracing();
  ComPtr<zuvtest::FakeBrowser> refusing = Browser(E_FAIL);
  EXPECT_EQ(MakeHelper()->SetSite(static_cast<IWebBrowser2*>(refusing.get())), E_FAIL);
  EXPECT_NE(TraceText().find(": CZUVBHO::SetSite: ShowBrowserBar failed\n"), std::string::npos);
  SetSetting(ZUV_KEY_MAIN, L"create_button", 0);
  ComPtr<zuvtest::FakeBrowser> next = Browser(S_OK);
  EXPECT_EQ(MakeHelper()->SetSite(static_cast<IWebBrowser2*>(next.get())), S_OK);
  EXPECT_EQ(next->barCalls, 1);
  EXPECT_EQ(ShownOnce(), 1u);
}

}  // namespace
