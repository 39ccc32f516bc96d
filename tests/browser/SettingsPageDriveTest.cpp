// The settings page driven as the browser's script commands drive it: inputs changed as a
// person changes them enable the page's save control, and pressing it reaches the binding's
// save handler, which writes the registry and tells the page. Pressed before any change, the
// control saves nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/PageCommands.h"
#include "page/ZUVSettings.h"
#include "prefs/ZUVPrefs.h"
#include "tests/page/PageTestSupport.h"

namespace {

using namespace zuv::host;

class Band : public IZUVSettingsBand {
 public:
  bool IsStatusLevel() override { return false; }
  bool UpdateBar(uint32_t reason) override {
    updates.push_back(reason);
    return true;
  }
  std::vector<uint32_t> updates;
};

// As the page's script leaves it once the values are in: the save control disabled until
// something changes.
constexpr char kPage[] =
    "<html><body><form>"
    "<input id=warning_level_0 type=hidden zuvpref=int value=page>"
    "<input id=warning_unknown_0 type=checkbox zuvpref=bool>"
    "<div id=zuvsearch zuvpref=input></div>"
    "</form><a id=zuvsave class='button disabled'>Save</a></body></html>";

class SettingsPageDriveTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    CZUVPrefs main(ZUV_KEY_MAIN);
    ASSERT_TRUE(main.SetInt(L"warning_level_0", 3));
    CZUVPrefs web(ZUV_KEY_SEARCH L"\\web"), news(ZUV_KEY_SEARCH L"\\news");
    ASSERT_TRUE(web.SetStr(L"display", L"Web"));
    ASSERT_TRUE(news.SetStr(L"display", L"News"));
    ASSERT_TRUE(news.SetBool(L"enabled", false));
    document_ = zuvtest::ParseHtml(kPage, L"zuv:settings");
    ASSERT_TRUE(settings_.Trigger(L"zuv:settings", document_.get()));
  }
  PageSelector Select(const char* text) {
    PageSelector selector;
    EXPECT_TRUE(ParsePageSelector(text, selector)) << text;
    return selector;
  }
  int Calls(const std::wstring& script) {
    auto scripts = zuv::mshtml::ReceivedScripts(document_.get());
    return static_cast<int>(std::count(scripts.begin(), scripts.end(), script));
  }
  static uint32_t Level() {
    uint32_t value = 0;
    CZUVPrefs(ZUV_KEY_MAIN).GetInt(L"warning_level_0", value);
    return value;
  }
  static bool Enabled(const wchar_t* rule) {
    bool value = false;
    CZUVPrefs(std::wstring(ZUV_KEY_SEARCH) + L"\\" + rule).GetBool(L"enabled", value);
    return value;
  }

  Band band_;
  CZUVSettings settings_{&band_};
  ComPtr<IHTMLDocument2> document_;
  std::string error_;
};

TEST_F(SettingsPageDriveTest, ChangesThenTheSaveControlWriteTheSettings) {
  EXPECT_EQ(DescribePageInputs(document_.get())[0], "id=warning_level_0 type=hidden zuvpref=int value=\"3\"");
  EXPECT_EQ(DescribePageInputs(document_.get())[2], "id=search.news.enabled type=checkbox zuvpref=bool checked=0");
  ASSERT_TRUE(SetPageValue(document_.get(), Select("#warning_level_0"), L"59", error_)) << error_;
  ASSERT_TRUE(SetPageChecked(document_.get(), Select("#search.news.enabled"), true, error_)) << error_;
  ASSERT_TRUE(ClickPageElement(document_.get(), Select("#zuvsave"), error_)) << error_;
  EXPECT_EQ(Level(), 59u);
  EXPECT_TRUE(Enabled(L"news"));
  EXPECT_TRUE(Enabled(L"web"));
  EXPECT_EQ(Calls(L"zuvsettings_saved();"), 1);
  EXPECT_EQ(Calls(L"zuvsettings_failed();"), 0);
  EXPECT_EQ(band_.updates, std::vector<uint32_t>{CZUVSettings::kReasonSettingsSaved});
}

TEST_F(SettingsPageDriveTest, PressedBeforeAnyChangeTheControlSavesNothing) {
  // The same text typed again is no change.
  ASSERT_TRUE(SetPageValue(document_.get(), Select("#warning_level_0"), L"3", error_)) << error_;
  CZUVPrefs(ZUV_KEY_MAIN).SetInt(L"warning_level_0", 7);  // would be overwritten by a save
  ASSERT_TRUE(ClickPageElement(document_.get(), Select("#zuvsave"), error_)) << error_;
  EXPECT_EQ(Level(), 7u);
  EXPECT_EQ(Calls(L"zuvsettings_saved();") + Calls(L"zuvsettings_failed();"), 0);
  EXPECT_TRUE(band_.updates.empty());
}

}  // namespace
