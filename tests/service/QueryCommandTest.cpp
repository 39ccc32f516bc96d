// zuvctl query, rate, pending, submit and update, run as the program against the service
// in-process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "prefs/ZUVPrefs.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/Child.h"

namespace zuvtest {
namespace {

class QueryCommand : public ServiceTest {
 protected:
  int Run(const std::string& args, std::string& out) {
    return RunCommand("ZUV_HOME='" + profile_.dir() + "' " ZUVCTL_PATH " " + args + " 2>&1", out);
  }
};

TEST_F(QueryCommand, QueryPrintsEachRecordWithItsRatings) {
  std::string out;
  ASSERT_EQ(Run("query http://www.example.com/ http://malware.example/", out), 0) << out;
  // target, status 2 (query answer), not in progress, then application 0's r/c/t.
  EXPECT_NE(out.find("example.com\t2\t0\t0\t0\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\t93/67/-1\t"), std::string::npos) << out;
  EXPECT_NE(out.find("malware.example\t2\t0"), std::string::npos) << out;
  EXPECT_EQ(Requests("query"), 2u);
}

TEST_F(QueryCommand, RateSubmitsAndLeavesNothingPending) {
  std::string out;
  ASSERT_EQ(Run("rate http://example.net/ 0=80 4=90", out), 0) << out;
  EXPECT_TRUE(out.empty()) << out;
  auto testimonies = server_->storage().AllTestimonies();
  ASSERT_EQ(testimonies.size(), 2u);
  EXPECT_EQ(testimonies[0].target, "example.net");
  ASSERT_EQ(Run("pending ls", out), 0);
  EXPECT_TRUE(out.empty()) << out;
  EXPECT_NE(Run("rate http://example.net/ 9=1", out), 0);
}

TEST_F(QueryCommand, UnconfirmedRatingIsListedAndSubmittedLater) {
  zuvserver::Fault fault;
  fault.status = 503;
  Fault("submit", fault);
  std::string out;
  ASSERT_EQ(Run("rate http://example.org/ 2=35", out), 0) << out;
  EXPECT_NE(out.find("\texample.org\ttestimony_2=35\t1\t"), std::string::npos) << out;
  ASSERT_EQ(Run("submit", out), 0) << out;  // not due for five minutes
  EXPECT_NE(out.find("\texample.org\t"), std::string::npos) << out;
  EXPECT_EQ(Requests("submit"), 1u);
}

TEST_F(QueryCommand, UpdatePrintsWhatWasStored) {
  std::string out;
  ASSERT_EQ(Run("update", out), 0) << out;
  EXPECT_NE(out.find("update_version\t20090130"), std::string::npos) << out;
  EXPECT_NE(out.find("shared 1\thome.example,people.example"), std::string::npos) << out;
  // The check counts as done, so a browser would wait a day for these: they are stored now.
  std::wstring url;
  EXPECT_TRUE(CZUVPrefs(ZUV_KEY_SEARCH L"\\zuvdemo").GetStr(L"url", url)) << "the search rules";
  EXPECT_FALSE(url.empty());
  ASSERT_EQ(Run("update", out), 0) << out;
  EXPECT_EQ(Requests("update"), 2u) << "forced whatever the last check";
}

}  // namespace
}  // namespace zuvtest
