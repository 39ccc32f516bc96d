// A result page of the reference service's demo search in the stand-in browser: the search
// rule arrives with the update check, the page's rated and unrated results are asked for in
// one link batch, and the printed page shows an icon after every result link with the
// picture of its site's level.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/EndToEnd.h"
#include "tests/e2e/ResultIcons.h"

namespace zuvtest {
namespace {

using SearchTourTest = EndToEndTest;

TEST_F(SearchTourTest, AResultPageGetsItsIconsAfterTheLinkBatch) {
  // The first page brings the search rules; the result page is then annotated.
  HostRun run = Browse(
      "go http://example.org/\nwait-idle\n"
      "go http://localhost/search?q=ample\nwait-idle\nhtml\nquit\n");
  ASSERT_EQ(run.status, 0) << run.output;
  // example.org was rated when the page came; every other result came with the batch.
  EXPECT_EQ(server_->RequestCount("link"), 1u) << run.output;
  const std::string& page = run.output;
  EXPECT_EQ(Count(page, IconOf("example.org", "excellent")), 2u) << page;  // direct and through the redirect
  EXPECT_EQ(Count(page, IconOf("example.com", "excellent")), 2u);
  EXPECT_EQ(Count(page, IconOf("malware.example", "verypoor")), 2u);
  EXPECT_EQ(Count(page, IconOf("phishing.example", "verypoor")), 2u);
  // Every result link has its icon, and nothing else on the page has one.
  size_t links = Count(page, std::regex("<a [^>]*zuvprocessed=\"[^\"]+\""));
  EXPECT_EQ(links, 66u) << "30 matching results and 3 more of the levels not among them";
  EXPECT_EQ(Count(page, std::regex("<div zuvtarget=")), links);
  EXPECT_NE(page.find("<body zuvprocessed=\"true\""), std::string::npos);
}

}  // namespace
}  // namespace zuvtest
