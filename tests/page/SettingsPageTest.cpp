// The module's own settings page (SETTINGS_HTML) under CZUVSettings in the DOM stand-in, as
// zuvhost shows it: every input the page marks is filled from the registry and its defaults,
// the page's save control starts disabled, and once the page's script would have enabled it a
// press writes the inputs back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/ZUVResource.h"
#include "page/ZUVSettings.h"
#include "tests/page/PageTestSupport.h"

namespace {

using zuvtest::ElementById;
using zuvtest::QueryAs;

class NoBand : public IZUVSettingsBand {
 public:
  bool IsStatusLevel() override { return registered; }
  bool UpdateBar(uint32_t) override { return true; }
  bool registered = false;
};

class SettingsPageTest : public zuvtest::TracedTest {
 protected:
  void SetUp() override {
    TracedTest::SetUp();
    CZUVResource page;
    ASSERT_TRUE(page.Open(L"SETTINGS_HTML"));
    document_ = zuvtest::ParseHtml(std::string(reinterpret_cast<const char*>(page.Data()), page.Size()),
                                   L"zuv:settings");
    ASSERT_TRUE(document_);
  }

  ComPtr<IHTMLInputElement> Input(const std::wstring& id) {
    return QueryAs<IHTMLInputElement>(ElementById(document_.get(), id).get());
  }
  std::wstring Value(const std::wstring& id) {
    std::wstring value = L"(none)";
    if (auto input = Input(id)) input->get_value(value);
    return value;
  }
  bool Checked(const std::wstring& id) {
    bool checked = false;
    if (auto input = Input(id)) input->get_checked(checked);
    return checked;
  }
  int Calls(const std::wstring& script) {
    int n = 0;
    for (const auto& s : zuv::mshtml::ReceivedScripts(document_.get())) n += s == script;
    return n;
  }
  void ClickSave() { ASSERT_EQ(zuv::mshtml::Click(ElementById(document_.get(), L"zuvsave").get(), 1, 1), S_OK); }

  NoBand band_;
  CZUVSettings settings_{&band_};
  ComPtr<IHTMLDocument2> document_;
};

}  // namespace

TEST_F(SettingsPageTest, EveryMarkedInputIsFilledFromTheSettings) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetInt(L"warning_level_0", 19));
    ASSERT_TRUE(prefs.SetInt(L"warning_type_4", 2));
    ASSERT_TRUE(prefs.SetBool(L"show_application_2", false));
    ASSERT_TRUE(prefs.SetStr(L"norepsfor", L"intranet.test"));
  }
  band_.registered = true;
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings#warnings", document_.get()));
  EXPECT_EQ(Calls(L"zuvsettings_ready();"), 1);
  // Every marked input of the page has a setting with a value or a default.
  EXPECT_EQ(Trace().find("LoadPref failed"), std::string::npos) << Trace();
  EXPECT_EQ(Value(L"warning_level_0"), L"19");
  EXPECT_EQ(Value(L"warning_type_4"), L"2");
  EXPECT_EQ(Value(L"warning_level_1"), L"39");
  EXPECT_EQ(Value(L"warning_level_4"), L"0");
  EXPECT_EQ(Value(L"search_type"), L"0");
  EXPECT_EQ(Value(L"norepsfor"), L"intranet.test");
  EXPECT_FALSE(Checked(L"show_application_2"));
  EXPECT_TRUE(Checked(L"show_application_1"));
  EXPECT_TRUE(Checked(L"search_ignore_4"));
  EXPECT_FALSE(Checked(L"accessible"));
  VARIANT level;
  ASSERT_EQ(ElementById(document_.get(), L"zuvlevel")->getAttribute(L"level", 0, level), S_OK);
  EXPECT_EQ(level.GetBSTR(), L"registered");
}

TEST_F(SettingsPageTest, TheSaveControlSavesOnlyOnceThePageMarkedAChange) {
  ASSERT_TRUE(settings_.Trigger(L"zuv:settings", document_.get()));
  Input(L"warning_level_0")->put_value(L"59");
  ClickSave();
  EXPECT_EQ(Calls(L"zuvsettings_saved();"), 0) << "the page starts with its save control disabled";
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    uint32_t value = 0;
    ASSERT_TRUE(prefs.GetInt(L"warning_level_0", value));
    EXPECT_EQ(value, 39u);
  }
  // What the page's script does on a change: the control loses its "disabled" class.
  auto save = ElementById(document_.get(), L"zuvsave");
  std::wstring classes;
  ASSERT_EQ(save->get_className(classes), S_OK);
  ASSERT_EQ(classes, L"button disabled");
  ASSERT_EQ(save->put_className(L"button"), S_OK);
  ClickSave();
  EXPECT_EQ(Calls(L"zuvsettings_saved();"), 1);
  EXPECT_EQ(Calls(L"zuvsettings_failed();"), 0);
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  uint32_t value = 0;
  ASSERT_TRUE(prefs.GetInt(L"warning_level_0", value));
  EXPECT_EQ(value, 59u);
}
