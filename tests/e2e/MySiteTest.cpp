// The service's web site and the add-on through the browser's cookies: the add-on's identity
// cookies reach the site with the browser's page requests, the site links them to the account
// of a user who logs in and from then on signs that user in with the add-on alone; the
// "reload" the site sets is read by the add-on, which loads the account's own identity.
#include <gtest/gtest.h>

#include "prefs/ZUVPrefs.h"
#include "server/Storage.h"
#include "server/Tokens.h"
#include "tests/e2e/EndToEnd.h"

namespace zuvtest {
namespace {

class MySiteTest : public EndToEndTest {
 protected:
  // The texts the browser printed with page-text, in order.
  static std::vector<std::string> Texts(const HostRun& run) {
    std::vector<std::string> texts;
    for (const HostLine& line : run.lines) {
      if (line.kind == "text") texts.push_back(line["text"]);
    }
    return texts;
  }
  static std::string WitnessId() {
    std::wstring id;
    CZUVPrefs(ZUV_KEY_MAIN).GetStr(L"witness_id", id);
    return std::string(id.begin(), id.end());
  }
};

// The first visit registers the add-on, so that it has an identity to write.
constexpr char kRegister[] = "go http://www.example.com/\nwait-idle\n";
constexpr char kAccountPage[] = "go http://www.zuv.example/my\nwait-idle\npage-text #signin\n";

TEST_F(MySiteTest, AfterOneLoginTheAddOnAloneSignsTheUserIn) {
  HostRun first = Browse(std::string(kRegister) + kAccountPage + "go http://www.zuv.example/login?user=demo\nwait-idle\n" +
                         kAccountPage);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(Texts(first), (std::vector<std::string>{
                              "Your add-on is known here but not linked to an account: sign in once, and it signs you "
                              "in from then on.",
                              "You are signed in with your add-on as demo."}))
      << first.output;
  const std::string id = WitnessId();
  ASSERT_EQ(id.size(), 40u);
  EXPECT_EQ(server_->storage().UserOfIdentity(id), server_->storage().FindUser("demo"));

  // A new browser: its session cookies, the site's login among them, are gone.
  HostRun second = Browse(std::string(kRegister) + kAccountPage);
  EXPECT_EQ(Texts(second), std::vector<std::string>{"You are signed in with your add-on as demo."}) << second.output;
}

TEST_F(MySiteTest, TheAddOnLoadsTheIdentityTheSiteAsksFor) {
  zuvserver::Storage& storage = server_->storage();
  std::optional<int64_t> demo = storage.FindUser("demo");
  ASSERT_TRUE(demo);
  zuvserver::Identity primary = zuvserver::NewIdentity();
  ASSERT_TRUE(storage.AddIdentity(primary, std::string(40, 'e'), *demo));
  ASSERT_TRUE(storage.SetPrimaryIdentity(*demo, primary.id));

  // The account page sets "reload"; the status update that follows on the site's page loads
  // the account's identity, and the next visit comes with it.
  HostRun run = Browse(std::string(kRegister) + "go http://www.zuv.example/login?user=demo\nwait-idle\n" +
                       kAccountPage + "wait-idle\n" + kAccountPage);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(WitnessId(), primary.id);
  EXPECT_EQ(Texts(run), (std::vector<std::string>{"You are signed in with your add-on as demo.",
                                                  "You are signed in with your add-on as demo."}))
      << run.output;
  EXPECT_EQ(server_->RequestCount("reload"), 1u);
}

}  // namespace
}  // namespace zuvtest
