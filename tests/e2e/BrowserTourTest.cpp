// The add-on in the stand-in browser against the reference service: what the button shows for
// well-rated, unrated, poorly rated and excluded sites, switched off, offline, with blocking
// on, when the service fails, and when windows and processes share a record.
#include <gtest/gtest.h>

#include "cache/ZUVCache.h"
#include "tests/e2e/EndToEnd.h"

namespace zuvtest {
namespace {

using BrowserTourTest = EndToEndTest;

constexpr char kVisit[] = "wait-idle\nstatus\n";

std::string Go(const std::string& url) { return "go " + url + "\n" + kVisit; }

TEST_F(BrowserTourTest, DefaultSettingsRateWarnAndExclude) {
  SetSetting(L"norepsfor", L"localhost, .intranet.example");
  HostRun run = Browse(Go("http://www.example.com/") + Go("http://unrated.example/") + Go("http://malware.example/") +
                       Go("http://wiki.intranet.example/"));
  ASSERT_EQ(run.status, 0) << run.output;

  const HostLine& good = run.Last("http://www.example.com/");
  EXPECT_EQ(good.kind, "status") << run.output;
  EXPECT_EQ(good["target"], "example.com");
  EXPECT_EQ(good["status"], "BarRepExcellent");
  EXPECT_EQ(good["icon"], "24_24_NEW_TRUSTED");
  EXPECT_EQ(good["tooltip"], "Excellent");
  EXPECT_EQ(good["warning"], "none");
  EXPECT_EQ(good["page"], "normal");

  const HostLine& unrated = run.Last("http://unrated.example/");
  EXPECT_EQ(unrated["status"], "BarRepUnknown") << run.output;
  EXPECT_EQ(unrated["icon"], "24_24_NO_REP_AVAILABLE");
  EXPECT_EQ(unrated["warning"], "none");

  const HostLine& poor = run.Last("http://malware.example/");
  EXPECT_EQ(poor["status"], "BarRepVeryPoor") << run.output;
  EXPECT_EQ(poor["icon"], "24_24_NEW_DANGER");
  EXPECT_EQ(poor["tooltip"], "Very poor");
  EXPECT_EQ(poor["warning"], "warn");
  EXPECT_EQ(poor["page"], "normal");

  const HostLine& excluded = run.Last("http://wiki.intranet.example/");
  EXPECT_EQ(excluded["status"], "BarNoTarget") << run.output;
  EXPECT_EQ(excluded["icon"], "24_24_NO_REP_CALCULATED");
  EXPECT_EQ(Queries(), 3u);
}

TEST_F(BrowserTourTest, SwitchedOffTheAddOnAsksNothingAndOnAgainRates) {
  SetSetting(L"enabled", 0u);
  HostRun off = Browse(Go("http://malware.example/"));
  const HostLine& line = off.Last("http://malware.example/");
  EXPECT_EQ(line["status"], "BarDisabled") << off.output;
  EXPECT_EQ(line["icon"], "24_24_SOFTWARE_NOT_IN_USE");
  EXPECT_EQ(line["warning"], "none");
  EXPECT_EQ(Queries(), 0u);

  SetSetting(L"enabled", 1u);
  HostRun on = Browse(Go("http://malware.example/"));
  EXPECT_EQ(on.Last("http://malware.example/")["warning"], "warn") << on.output;
  EXPECT_EQ(Queries(), 1u);
}

TEST_F(BrowserTourTest, BlockingShowsTheLoadingPageThenBlocksAndLetsGoodSitesThrough) {
  SetSetting(L"warning_type_0", 2u);
  // The browser loads pages as the message loop gets to them: ratings that come in before the
  // loading page is in send the window straight on. The answers wait a moment so that the
  // loading page shows first however busy the machine is.
  server_->faults().Set("query", zuvserver::Fault{.delayMs = 300, .count = 2});
  HostRun run = Browse(Go("http://phishing.example/login") + Go("http://example.org/"));
  ASSERT_EQ(run.status, 0) << run.output;
  // The navigation the user started is cancelled for the loading page, which the answer
  // replaces by the blocked page.
  ASSERT_GE(run.lines.size(), 4u) << run.output;
  EXPECT_EQ(run.lines[0].kind, "cancel") << run.output;
  EXPECT_EQ(run.lines[1]["location"], "zuv:loading#http://phishing.example/login");
  EXPECT_EQ(run.lines[1]["page"], "loading");
  EXPECT_EQ(run.lines[1]["icon"], "24_24_GETTING_INFO");
  std::vector<const HostLine*> statuses;
  for (const HostLine& line : run.lines) {
    if (line.kind == "status") statuses.push_back(&line);
  }
  ASSERT_EQ(statuses.size(), 2u) << run.output;
  const HostLine& blocked = *statuses[0];
  EXPECT_EQ(blocked["location"], "zuv:blocked?target=phishing.example&0=1#http://phishing.example/login");
  EXPECT_EQ(blocked["page"], "blocked");
  EXPECT_EQ(blocked["warning"], "block");
  EXPECT_EQ(blocked["target"], "phishing.example");
  EXPECT_EQ(blocked["icon"], "24_24_NEW_DANGER");

  const HostLine& through = *statuses[1];
  EXPECT_EQ(through["location"], "http://example.org/") << run.output;
  EXPECT_EQ(through["page"], "normal");
  EXPECT_EQ(through["icon"], "24_24_NEW_TRUSTED");
  EXPECT_EQ(run.Last("zuv:loading#http://example.org/")["page"], "loading") << run.output;
}

TEST_F(BrowserTourTest, AFailedQueryShowsTheProblemAndIsRetriedAfterFiveMinutes) {
  // This process keeps the shared cache, so the browsers started one after the other share it.
  CZUVCache::Destroy();
  ASSERT_NE(CZUVCache::GetInstance(), nullptr);
  server_->faults().Set("query", zuvserver::Fault{.status = 500});
  HostRun failed = Browse(Go("http://example.com/"));
  EXPECT_EQ(failed.Last("http://example.com/")["icon"], "24_24_PROBLEM_WITH_SERVICE") << failed.output;
  EXPECT_EQ(failed.Last("http://example.com/")["status"], "BarFailed");
  EXPECT_EQ(Queries(), 1u);

  HostRun early = Browse(Go("http://example.com/"), "ZUV_CLOCK_OFFSET_MS=299000");
  EXPECT_EQ(early.Last("http://example.com/")["icon"], "24_24_PROBLEM_WITH_SERVICE") << early.output;
  EXPECT_EQ(Queries(), 1u);

  HostRun retried = Browse(Go("http://example.com/"), "ZUV_CLOCK_OFFSET_MS=301000");
  EXPECT_EQ(retried.Last("http://example.com/")["icon"], "24_24_NEW_TRUSTED") << retried.output;
  EXPECT_EQ(Queries(), 2u);
  CZUVCache::Destroy();
}

TEST_F(BrowserTourTest, AnOfflineBrowserShowsOfflineAndAsksNothing) {
  HostRun run = Browse("offline on\n" + Go("http://www.example.com/"));
  const HostLine& line = run.Last("http://www.example.com/");
  EXPECT_EQ(line["status"], "BarOffline") << run.output;
  EXPECT_EQ(line["icon"], "24_24_OFFLINE");
  EXPECT_EQ(Queries(), 0u);
}

TEST_F(BrowserTourTest, WindowsAndProcessesShareOneRecord) {
  CZUVCache::Destroy();
  ASSERT_NE(CZUVCache::GetInstance(), nullptr);
  HostRun first = Browse(Go("http://example.com/") + "newtab http://www.example.com/other\n" + kVisit);
  const HostLine& second = first.Last("http://www.example.com/other");
  EXPECT_EQ(second["window"], "2") << first.output;
  EXPECT_EQ(second["icon"], "24_24_NEW_TRUSTED");
  EXPECT_EQ(Queries(), 1u);

  HostRun other = Browse(Go("http://example.com/again"));
  EXPECT_EQ(other.Last("http://example.com/again")["icon"], "24_24_NEW_TRUSTED") << other.output;
  EXPECT_EQ(Queries(), 1u);
  CZUVCache::Destroy();
}

TEST_F(BrowserTourTest, UnregisteredTheBrowserRunsWithoutTheAddOn) {
  HostRun unregistered = RunHost(std::string("--unregister ") + LIBZUV_PATH);
  ASSERT_EQ(unregistered.status, 0) << unregistered.output;
  HostRun run = Browse(Go("http://www.example.com/"));
  EXPECT_EQ(run.Last("http://www.example.com/")["icon"], "-") << run.output;
  EXPECT_EQ(Queries(), 0u);
}

}  // namespace
}  // namespace zuvtest
