// zuvctl dom and css, run as a program over a page written to the test's profile folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace {

// Each test writes the same page afresh: two links with class l around a b element, text between
// them, and a comment.
class DomCommandTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    page_ = profile_.dir() + "/page.html";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any Run.
    std::ofstream(page_) << "<div id=res class='r main'><a class=l href='http://a.com/'>A</a> | <b>x</b>"
                            "<a class='x l' href='/rel'>B</a><!--c--></div>";
  }
  // Standard output of zuvctl with `arguments`, and its exit status.
  std::string Run(const std::string& arguments, int& status) {
    std::string out;
    // The line goes through the shell, so the single quotes around a rule keep it as one argument.
    // Standard error is dropped.
    status = zuvtest::RunCommand(std::string(ZUVCTL_PATH) + " " + arguments + " 2>/dev/null", out);
    return out;
  }
  std::string page_;
};

}  // namespace

TEST_F(DomCommandTest, CssPrintsTheParsedRuleAndTheMatchesInDocumentOrder) {
  int status = 0;
  std::string out = Run("css 'div#res > a.l, b { color: red }' " + page_, status);
  EXPECT_EQ(status, 0);
  // Each selector is printed in normalised form, with id and class turned into attribute tests.
  // Matches come in document order, not grouped by selector, which is why the b element sits
  // between the two links.
  EXPECT_EQ(out,
            "selector: div[id=\"res\"] > a[class~=\"l\"]\n"
            "selector: b\n"
            "declarations: color: red\n"
            "match: html/body/div#res.r.main/a.l\n"
            "match: html/body/div#res.r.main/b\n"
            "match: html/body/div#res.r.main/a.x.l\n");
  // Only the second link has an element (the b) right before it. The first link has no element
  // before it, so "a.l" must not appear.
  out = Run("css '* + a {}' " + page_, status);
  EXPECT_NE(out.find("match: html/body/div#res.r.main/a.x.l\n"), std::string::npos) << "after the b element";
  EXPECT_EQ(out.find("a.l\n"), std::string::npos);
}

TEST_F(DomCommandTest, ARuleThatDoesNotParseIsAnError) {
  int status = 0;
  // A rule whose parts are not separated by spaces, or one without braces, is refused on standard
  // output with status 1.
  EXPECT_EQ(Run("css 'a>b {}' " + page_, status), "error: the selector \"a>b\" does not parse\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Run("css 'a' " + page_, status).rfind("error: ", 0), 0u);
  EXPECT_EQ(status, 1);
}

TEST_F(DomCommandTest, DomPrintsOneIndentedNodePerLine) {
  int status = 0;
  std::string out = Run("dom " + page_, status);
  EXPECT_EQ(status, 0);
  // Each level indents two more spaces. head and body appear even though the page has neither tag,
  // and text such as " | " between elements is kept.
  EXPECT_NE(out.find("<html>\n  <head>\n  <body>\n    <div id=\"res\" class=\"r main\">\n"
                     "      <a class=\"l\" href=\"http://a.com/\">\n        #text \"A\"\n      #text \" | \"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("      #comment \"c\"\n"), std::string::npos) << out;
}
