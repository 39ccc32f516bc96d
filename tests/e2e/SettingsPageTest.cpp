// The settings page in the stand-in browser, driven by a script as a person drives it: the
// inputs show the stored settings, changed inputs and the save control write them, and the
// page shows them again the next time it opens.
#include <gtest/gtest.h>

#include "prefs/ZUVPrefs.h"
#include "tests/e2e/EndToEnd.h"

namespace zuvtest {
namespace {

class SettingsPageTest : public EndToEndTest {
 protected:
  // The value or checked state page-inputs printed for the input `id`; "(none)" without one.
  static std::string Shown(const HostRun& run, const std::string& id) {
    for (const HostLine& line : run.lines) {
      if (line.kind == "input" && line["id"] == id) return line.fields.count("checked") ? line["checked"] : line["value"];
    }
    return "(none)";
  }
};

constexpr char kShow[] = "go zuv:settings\nwait-idle\npage-inputs [zuvpref]\n";
// The add-on binds the page only once it is registered, which its first visit does.
constexpr char kRegister[] = "go http://www.example.com/\nwait-idle\n";

TEST_F(SettingsPageTest, AScriptChangesTheInputsAndSavesThem) {
  SetSetting(L"warning_level_0", 39u);
  HostRun loaded = Browse(std::string(kRegister) + kShow);
  ASSERT_EQ(loaded.status, 0) << loaded.output;
  EXPECT_EQ(Shown(loaded, "warning_level_0"), "39") << loaded.output;
  EXPECT_EQ(Shown(loaded, "my_cookies"), "1");

  HostRun saved = Browse(std::string(kShow) +
                         "page-set #warning_level_0 value 59\n"
                         "page-set #my_cookies checked 0\n"
                         "page-click #zuvsave\n"
                         "wait-idle\n");
  ASSERT_EQ(saved.status, 0) << saved.output;
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);  // holds the key's lock while it lives
    uint32_t level = 0;
    bool cookies = true;
    EXPECT_TRUE(prefs.GetInt(L"warning_level_0", level) && level == 59u) << level;
    EXPECT_TRUE(prefs.GetBool(L"my_cookies", cookies) && !cookies);
  }

  HostRun again = Browse(kShow);
  EXPECT_EQ(Shown(again, "warning_level_0"), "59") << again.output;
  EXPECT_EQ(Shown(again, "my_cookies"), "0");
}

}  // namespace
}  // namespace zuvtest
