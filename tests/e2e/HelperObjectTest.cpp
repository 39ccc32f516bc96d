// The helper object in the stand-in browser: after the user closed the band, a new window
// shows it again while "create_button" is on, and only the first window ever shows it while
// it is off.
#include <gtest/gtest.h>

#include "prefs/ZUVPrefs.h"
#include "tests/e2e/EndToEnd.h"

namespace zuvtest {
namespace {

using HelperObjectTest = EndToEndTest;

// A first window with the band, closed by the user, then a second window.
constexpr char kScript[] =
    "go http://www.example.com/\nwait-idle\nstatus\n"
    "toolbar off\n"
    "newtab http://www.example.com/\nwait-idle\nstatus\n";

uint32_t ShownOnce() {
  uint32_t value = 0;
  if (!CZUVPrefs(ZUV_KEY_HELPER).GetInt(L"shownonce", value)) return 0;
  return value;
}

TEST_F(HelperObjectTest, ANewWindowShowsTheBandAgainOnlyWithCreateButton) {
  struct Case {
    const char* name;
    uint32_t createButton;
    const char* secondWindowTarget;
  } cases[] = {
      {"create_button on", 1, "example.com"},
      {"create_button off", 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CZUVPrefs(ZUV_KEY_HELPER).SetInt(L"shownonce", 0));
    SetSetting(L"create_button", c.createButton);
    HostRun run = Browse(kScript);
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<const HostLine*> statuses;
    for (const HostLine& line : run.lines) {
      if (line.kind == "status") statuses.push_back(&line);
    }
    ASSERT_EQ(statuses.size(), 2u) << run.output;
    EXPECT_EQ((*statuses[0])["target"], "example.com") << "the first window shows the band\n" << run.output;
    EXPECT_EQ((*statuses[1])["target"], c.secondWindowTarget) << run.output;
    EXPECT_EQ(ShownOnce(), 1u);
  }
}

}  // namespace
}  // namespace zuvtest
