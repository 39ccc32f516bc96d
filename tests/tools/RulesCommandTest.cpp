// zuvctl rules: an update answer's search elements loaded into the profile, listed, and used
// to pick the rule for a page and the targets of its links.
#include <gmock/gmock.h>

#include <fstream>

#include "tests/tools/Zuvctl.h"

namespace {

using testing::ElementsAre;

// Two search elements, and the second carries remove="true", so the load below reports it as read
// but not usable. The &amp; entities in the pre pattern come back as plain & in the ls output.
constexpr char kAnswer[] =
    R"xml(<update><msie version="1" url="u"/>
      <search name="eng" display="Engine" url="^https?://eng\.example/search" style="div{}">
        <pre re="[?&amp;]q=([^&amp;]+)" match="1"/></search>
      <search name="gone" display="Gone" url="^x" remove="true"/></update>)xml";

class RulesCommandTest : public zuvtest::ProfileTest {
 protected:
  // Each call runs zuvctl with "rules" put before the given arguments, against this test's profile
  // folder.
  zuvtest::ToolRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"rules"};
    all.insert(all.end(), args.begin(), args.end());
    return zuvtest::RunZuvctl(profile_.dir(), all);
  }
};

TEST_F(RulesCommandTest, LoadListMatch) {
  const std::string file = profile_.dir() + "/answer.xml";
  std::ofstream(file) << kAnswer;
  zuvtest::ToolRun load = Run({"load", file});
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_THAT(load.Lines(), ElementsAre("2 search elements read, 1 rules usable"));

  zuvtest::ToolRun ls = Run({"ls"});
  ASSERT_EQ(ls.status, 0);
  // Each usable rule is one tab-separated line: the name first, then its attributes, then each pre
  // element as preN=/pattern/group.
  EXPECT_THAT(ls.Lines(), ElementsAre("eng\tdisplay=Engine\turl=^https?://eng\\.example/search\tstyle=div{}"
                                      "\tpre0=/[?&]q=([^&]+)/1"));

  zuvtest::ToolRun match =
      Run({"match", "https://eng.example/search?q=a", "https://eng.example/r?q=http%3A%2F%2Fsite.example%2F",
           "mailto:x@site.example"});
  ASSERT_EQ(match.status, 0);
  EXPECT_THAT(match.Lines(), ElementsAre("rule\teng", "https://eng.example/r?q=http%3A%2F%2Fsite.example%2F\tsite.example",
                                         "mailto:x@site.example\tno target"));

  // With no rule for the page, even a plain http link gets no target.
  zuvtest::ToolRun none = Run({"match", "https://other.example/", "http://site.example/"});
  EXPECT_THAT(none.Lines(), ElementsAre("rule\t(none)", "http://site.example/\tno target"));
}

TEST_F(RulesCommandTest, BadInputFails) {
  const std::string file = profile_.dir() + "/broken.xml";
  // Unfinished XML, a missing file and an unknown subcommand each end with exit status 1.
  std::ofstream(file) << "<update><search";
  EXPECT_EQ(Run({"load", file}).status, 1);
  EXPECT_EQ(Run({"load", profile_.dir() + "/missing.xml"}).status, 1);
  EXPECT_EQ(Run({"frobnicate"}).status, 1);
}

}  // namespace
