// The update check: when it is due (on the moved clock), what its answer stores, that it
// travels over HTTPS, and the answers that store nothing but the check time.
#include <gtest/gtest.h>

#include "page/ZUVSearch.h"
#include "platform/kernel/Clock.h"
#include "prefs/ZUVPrefs.h"
#include "tests/service/FakeRequest.h"
#include "tests/service/QueryFixture.h"

namespace zp = zuv::platform;

namespace zuvtest {
namespace {

// The value starts at 0 and the getter's result is ignored, so a setting that was never stored
// reads as 0.
uint64_t QSetting(const wchar_t* name) {
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  uint64_t value = 0;
  prefs.GetQInt(name, value);
  return value;
}

uint32_t IntSetting(const wchar_t* name) {
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  uint32_t value = 0;
  prefs.GetInt(name, value);
  return value;
}

// The level text is used as the value's name, so "2" and "02" are separate entries.
std::wstring SharedLevel(const std::wstring& level) {
  CZUVPrefs prefs(ZUV_KEY_SHARED);
  std::wstring value;
  prefs.GetStr(level, value);
  return value;
}

class Updates : public RegisteredTest {
 protected:
  // Update() and, when it sent, the answer; the number of checks the service saw.
  size_t Check() {
    // Update answers true whether or not a check was due; only the request count tells whether one
    // was sent.
    EXPECT_TRUE(api_->Update());
    EXPECT_TRUE(WaitIdle());
    return Requests("update");
  }
};

TEST_F(Updates, FirstCheckStoresVersionUrlAndSharedLists) {
  // The time is taken before the check, so the stored stamp is at least this value.
  const uint64_t before = ZUVGetTime();
  EXPECT_EQ(Check(), 1u);
  EXPECT_GE(QSetting(L"update_checked"), before);
  EXPECT_EQ(IntSetting(L"last_version"), CZUVAPI::kVersion);
  EXPECT_EQ(IntSetting(L"update_version"), 20090130u);
  EXPECT_NE(Setting(L"update_url").find(L"download"), std::wstring::npos);
  EXPECT_EQ(SharedLevel(L"1"), L"home.example,people.example");
  EXPECT_EQ(SharedLevel(L"2"), L"hosting.example/sites");
}

TEST_F(Updates, CheckGoesOverHttpsOnly) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    // Port 1 on plain HTTP means a check sent over HTTP would fail, so a stored answer proves that
    // HTTPS was used.
    ASSERT_TRUE(prefs.SetInt(L"api_http_port", 1));  // nothing listens on plain HTTP
  }
  EXPECT_EQ(Check(), 1u);
  EXPECT_EQ(SharedLevel(L"1"), L"home.example,people.example");
}

// The offsets are set, not added, each measured from the real clock: 0 checks, 0 again and 2 h 59
// min wait, 3 h checks, and -21 h lies before the last stamp and checks again.
TEST_F(Updates, DueEveryThreeHoursOrWhenTheClockWentBack) {
  struct Step {
    int64_t offsetMs;
    size_t checks;  // seen by the service after the step
  } steps[] = {
      {0, 1},
      {0, 1},                                   // just checked
      {2 * 3600000 + 59 * 60000, 1},            // 2 h 59 min later
      {3 * 3600000, 2},                         // 3 h later
      {3 * 3600000 - 24 * 3600000, 3},          // the clock set back a day
  };
  for (const Step& step : steps) {
    zp::SetClockOffsetMs(step.offsetMs);
    EXPECT_EQ(Check(), step.checks) << step.offsetMs;
  }
}

TEST_F(Updates, NewAddOnVersionChecksAtOnce) {
  EXPECT_EQ(Check(), 1u);
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    // A stored last version that differs from kVersion makes the next Update check at once, inside
    // the three hours.
    ASSERT_TRUE(prefs.SetInt(L"last_version", 20080101));
  }
  EXPECT_EQ(Check(), 2u);
}

TEST_F(Updates, FailedCheckKeepsThePredatedStamp) {
  zuvserver::Fault fault;
  fault.status = 500;
  Fault("update", fault);
  const uint64_t before = ZUVGetTime();
  EXPECT_EQ(Check(), 1u);
  const uint64_t checked = QSetting(L"update_checked");
  // After a failure the stamp is set back by kUpdatePredateMs: it lies before the check but within
  // that margin.
  EXPECT_GE(checked + CZUVAPI::kUpdatePredateMs, before);
  EXPECT_LT(checked, before);
  EXPECT_TRUE(SharedLevel(L"1").empty());
  // Repeated after 2 h 50 min.
  zp::SetClockOffsetMs(2 * 3600000 + 49 * 60000);
  EXPECT_EQ(Check(), 1u);
  zp::SetClockOffsetMs(2 * 3600000 + 51 * 60000);
  EXPECT_EQ(Check(), 2u);
}

TEST_F(Updates, SearchRulesReachTheAnnotator) {
  CZUVSearch search(Cache());
  EXPECT_EQ(search.urlMap().count(L"zuvdemo"), 0u);
  // The subclass exposes requests_, so Pump can wait until this client's own requests are done;
  // the real CZUVSearch receives the rules.
  struct Client : CZUVAPI {
    explicit Client(CZUVSearch* s) : CZUVAPI(nullptr, s) {}
    bool Idle() const { return requests_.empty(); }
  } client(&search);
  ASSERT_TRUE(client.Update());
  ASSERT_TRUE(Pump([&] { return client.Idle(); }));
  EXPECT_EQ(search.urlMap().count(L"zuvdemo"), 1u);
  std::wstring rule;
  ASSERT_TRUE(search.FindSearchRule(L"http://127.0.0.1/search?q=x", rule));
  EXPECT_EQ(rule, L"zuvdemo");
}

// Handler cases on given answers.
int g_ruleHandOvers = 0;
int32_t g_ruleCount = 0;
// Stands in for the search-rules handler: it counts the hand-overs and records the length of the
// last list passed in.
bool CountRules(CZUVSearch*, IXMLDOMNodeList* rules) {
  ++g_ruleHandOvers;
  rules->get_length(g_ruleCount);
  return true;
}

class UpdateAnswers : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    g_ruleHandOvers = 0;
    g_ruleCount = 0;
    // The handler is static client state, so it is set per test and cleared in TearDown so that it
    // never outlives the fixture.
    CZUVAPI::SetSearchRulesHandler(&CountRules);
  }
  void TearDown() override {
    CZUVAPI::SetSearchRulesHandler(nullptr);
    ServiceTest::TearDown();
  }
  void Answer(const std::string& body) {
    int token = 0;  // the annotator is opaque to the client: any non-null pointer serves
    CZUVAPI api(nullptr, reinterpret_cast<CZUVSearch*>(&token));
    ComPtr<IXMLHTTPRequest> request(new FakeRequest(4, 200, body));
    // Feeds the body straight to the update handler, with no network involved; the handler must
    // answer 1.
    EXPECT_EQ(api.OnUpdateEvent(request.get(), std::wstring(), nullptr), 1);
  }
};

// Two msie elements make the whole answer store nothing but the check time: no version, URL or
// shared list, and no rules handed over.
TEST_F(UpdateAnswers, TwoMsieElementsChangeOnlyTheCheckTime) {
  const uint64_t before = ZUVGetTime();
  Answer(R"(<update><msie version="20100101" url="http://a/"/><msie version="1" url="http://b/"/>)"
         R"(<search name="x"/><shared level="1" domains="a.example"/></update>)");
  EXPECT_GE(QSetting(L"update_checked"), before);
  EXPECT_EQ(IntSetting(L"update_version"), 0u);
  EXPECT_TRUE(Setting(L"update_url").empty());
  EXPECT_TRUE(SharedLevel(L"1").empty());
  EXPECT_EQ(g_ruleHandOvers, 0);
}

TEST_F(UpdateAnswers, SharedListsPerLevelAndRulesHandedOver) {
  Answer(R"(<update><msie version="-3" url=""/><search name="a"/><search name="b"/>)"
         R"(<shared level="2" domains=" a.example,b.example "/><shared level="2" domains="c.example/x"/>)"
         R"(<shared level="02" domains="d.example"/><shared level="0" domains="e.example"/>)"
         R"(<shared level="10" domains="f.example"/><shared level="3" domains=""/></update>)");
  // Lists for the same level are joined with commas and trimmed of spaces; level 0, level 10 and
  // an empty domain list store nothing.
  EXPECT_EQ(SharedLevel(L"2"), L"a.example,b.example,c.example/x");
  EXPECT_EQ(SharedLevel(L"02"), L"d.example");
  for (const wchar_t* level : {L"0", L"10", L"3"}) EXPECT_TRUE(SharedLevel(level).empty()) << level;
  EXPECT_EQ(IntSetting(L"update_version"), 0u) << "a negative version is not stored";
  EXPECT_TRUE(Setting(L"update_url").empty());
  // Both search elements arrive in one list, handed over once.
  EXPECT_EQ(g_ruleHandOvers, 1);
  EXPECT_EQ(g_ruleCount, 2);
}

}  // namespace
}  // namespace zuvtest
