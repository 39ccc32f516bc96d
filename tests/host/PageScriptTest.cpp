// The browser script's page commands as a script gives them: their words, what they print, and
// the errors of a wrong use, each reported with its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "host/Host.h"
#include "host/ScriptRunner.h"
#include "platform/mshtml/Mshtml.h"
#include "tests/host/SiteServer.h"
#include "tests/support/Profile.h"

namespace {

using zuv::host::Host;
using zuv::host::HostOptions;
using zuv::host::ScriptRunner;

// Rewinds before reading, so each call returns everything written to the file so far, not only
// what came since the last call. It reads in 4096-byte pieces until fread gives 0.
std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

// Each test gets its own pair of temporary files: the host prints to out_, and the runner writes
// each wrong-use report to errors_.
class PageScriptTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    errors_ = std::tmpfile();
    ASSERT_TRUE(out_ && errors_);
    HostOptions options;
    options.out = out_;
    host_ = std::make_unique<Host>(options);
    // The runner is given the host by reference, so it is made after the host and must be reset
    // before it.
    runner_ = std::make_unique<ScriptRunner>(*host_, errors_);
  }
  void TearDown() override {
    // The runner goes first, then the host, then the files. Both write into out_ or errors_, so
    // the files are closed only once neither is left.
    runner_.reset();
    host_.reset();
    std::fclose(out_);
    std::fclose(errors_);
  }
  // The tests expect 0 when every line succeeds. When lines fail, they expect the count of failed
  // lines, such as 14 for the fourteen wrong lines of WrongUseIsReportedWithItsLine.
  int Run(const std::string& script) {
    std::istringstream input(script);
    return runner_->Run(input);
  }
  // Replaces what the current window shows by `html`, as a page with inputs.
  void Show(const std::string& html) {
    // A window must first show a loaded page. The navigation is waited for before its document is
    // taken and its content is replaced by `html`.
    ASSERT_EQ(Run("go " + site_.Url("/other.html") + "\nwait-idle\n"), 0);
    host_->Current()->Call([&] {
      ComPtr<IDispatch> dispatch;
      ComPtr<IHTMLDocument2> document;
      ASSERT_EQ(host_->Current()->browser()->get_Document(dispatch.Receive()), S_OK);
      ASSERT_EQ(dispatch.As(document), S_OK);
      ASSERT_EQ(zuv::mshtml::LoadDocument(document.get(), html, L"zuv:settings"), S_OK);
    });
  }
  // What the script printed, without the navigation lines.
  std::string Printed() {
    // Navigation lines are dropped because Show's "go" prints them into the same out_ as the page
    // commands.
    std::istringstream lines(ReadAll(out_));
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("navigate ", 0) != 0) kept += line + "\n";
    }
    return kept;
  }

  zuvtest::SiteServer site_;
  std::FILE* out_ = nullptr;
  std::FILE* errors_ = nullptr;
  std::unique_ptr<Host> host_;
  std::unique_ptr<ScriptRunner> runner_;
};

TEST_F(PageScriptTest, SetClickAndRead) {
  Show("<html><body><p id=\"hello\">Hello <b>\"you\"</b></p>"
       "<input id=\"name\" type=\"text\" value=\"old\"><input id=\"box\" type=\"checkbox\">"
       "<a id=\"zuvsave\" class=\"disabled\">Save</a></body></html>");
  // Only page-inputs and page-text print. page-set, page-click and page-hover print nothing, so
  // the second page-inputs shows checked=1 from the page-set two lines before it, filtered to the
  // checkbox alone.
  EXPECT_EQ(Run("page-inputs\n"
                "page-set #name value two  words \n"
                "page-set #box checked 1\n"
                "page-click #zuvsave\n"
                "page-hover #hello\n"
                "page-hover b 60 -20\n"
                "page-inputs [type=checkbox]\n"
                "page-text #hello\n"),
            0)
      << ReadAll(errors_);
  // The double quotes inside the paragraph come out as single quotes inside the quoted text=
  // field.
  EXPECT_EQ(Printed(),
            "input window=1 id=name type=text value=\"old\"\n"
            "input window=1 id=box type=checkbox checked=0\n"
            "input window=1 id=box type=checkbox checked=1\n"
            "text window=1 selector=#hello text=\"Hello 'you'\"\n");
}

TEST_F(PageScriptTest, WrongUseIsReportedWithItsLine) {
  EXPECT_EQ(Run("page-text #other\n"), 1) << "no window yet";
  Show("<html><body><p id=\"other\">x</p><input id=\"name\"></body></html>");
  const char* script =
      "page-set #name\n"
      "page-set #name checked 2\n"
      "page-set #name size 3\n"
      "page-click\n"
      "page-text #other extra\n"
      "page-inputs now more\n"
      "page-click a[b\n"
      "page-click #none\n"
      "page-set #other value x\n"
      "page-hover #other 5\n"
      "page-hover #other 5 y\n"
      "page-hover #other 5 40000\n"
      "page-hover #none\n"
      "page-fly #other\n";
  // Each of the fourteen lines fails for its own reason: a missing value, checked other than 0|1,
  // an unknown property, missing or extra words, a bad selector, no match, a non-input, a missing
  // or non-numeric Y, an offset of 40000, or an unknown command.
  EXPECT_EQ(Run(script), 14);
  EXPECT_EQ(ReadAll(errors_),
            "zuvhost: line 1: page-text: no window\n"
            "zuvhost: line 4: page-set: SELECTOR value TEXT | SELECTOR checked 0|1\n"
            "zuvhost: line 5: page-set: SELECTOR value TEXT | SELECTOR checked 0|1\n"
            "zuvhost: line 6: page-set: SELECTOR value TEXT | SELECTOR checked 0|1\n"
            "zuvhost: line 7: page-click: SELECTOR\n"
            "zuvhost: line 8: page-text: SELECTOR\n"
            "zuvhost: line 9: page-inputs: [SELECTOR]\n"
            "zuvhost: line 10: page-click: not a selector: a[b\n"
            "zuvhost: line 11: page-click #none: no element matches\n"
            "zuvhost: line 12: page-set #other: not an input\n"
            "zuvhost: line 13: page-hover: SELECTOR [X Y]\n"
            "zuvhost: line 14: page-hover: SELECTOR [X Y]\n"
            "zuvhost: line 15: page-hover: SELECTOR [X Y]\n"
            "zuvhost: line 16: page-hover #none: no element matches\n"
            "zuvhost: line 17: unknown command: page-fly\n");
}

}  // namespace
