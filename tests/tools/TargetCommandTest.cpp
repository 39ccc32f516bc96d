// zuvctl target: one tab-separated line per URL (URL, target, normalized target, display
// text), or "URL<TAB>error: reason"; exit status 1 when any URL had no target.
#include <gmock/gmock.h>

#include "prefs/ZUVPrefs.h"
#include "tests/tools/Zuvctl.h"

namespace {

using testing::ElementsAre;
using testing::MatchesRegex;

class TargetCommandTest : public zuvtest::ProfileTest {
 protected:
  // Each call runs zuvctl with "target" put before the URLs.
  zuvtest::ToolRun Run(const std::vector<std::string>& urls) {
    std::vector<std::string> args = {"target"};
    args.insert(args.end(), urls.begin(), urls.end());
    return zuvtest::RunZuvctl(profile_.dir(), args);
  }
};

TEST_F(TargetCommandTest, PrintsTargetNormalizedAndDisplayText) {
  {
    CZUVPrefs prefs(ZUV_KEY_SHARED);
    ASSERT_TRUE(prefs.SetStr(L"1", L"example.com"));
  }
  zuvtest::ToolRun run = Run({"http://WWW.Example.COM./", "http://example.com/Alice/index.html",
                              "https://B\xc3\xbc" "cher.example/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.Lines(),
              ElementsAre("http://WWW.Example.COM./\texample.com\texample.com\texample.com",
                          "http://example.com/Alice/index.html\t_p_ifwgsy3f.example.com\t"
                          "_p_ifwgsy3f.example.com\texample.com/Alice",
                          "https://B\xc3\xbc" "cher.example/\tb\xc3\xbc" "cher.example\t"
                          "xn--bcher-kva.example\tb\xc3\xbc" "cher.example"));
}

TEST_F(TargetCommandTest, UrlWithoutTargetIsAnErrorLineAndStatusOne) {
  // Error lines and a good line can be mixed in one run: example.org still prints its full line,
  // yet the status is 1.
  zuvtest::ToolRun run = Run({"about:blank", "http://example.org/", "http://.../", "http://a..b/"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.Lines(), ElementsAre(MatchesRegex("about:blank\terror: .+"),
                                       "http://example.org/\texample.org\texample.org\texample.org",
                                       MatchesRegex("http://\\.\\.\\./\terror: .+"),
                                       MatchesRegex("http://a\\.\\.b/\terror: .+")));
}

TEST_F(TargetCommandTest, NoUrlIsAUsageError) {
  zuvtest::ToolRun run = Run({});
  EXPECT_EQ(run.status, 1);
  // Without URLs nothing goes to stdout, and the complaint goes to stderr with the tool's "zuvctl:
  // " prefix.
  EXPECT_TRUE(run.out.empty());
  EXPECT_THAT(run.err, testing::StartsWith("zuvctl: "));
}

}  // namespace
