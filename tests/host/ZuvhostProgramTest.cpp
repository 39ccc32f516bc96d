// The zuvhost program driven by a script, as the end-to-end jobs drive it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/SiteServer.h"
#include "tests/support/Profile.h"

namespace {

// status stays -1 when the process could not be started; lines holds stdout and stderr merged,
// without line ends.
struct ProgramRun {
  int status = -1;
  std::vector<std::string> lines;
};

ProgramRun RunZuvhost(const std::string& arguments) {
  ProgramRun run;
  // Folding stderr into the pipe puts the program's error messages among the compared lines.
  std::string command = std::string(ZUVHOST_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    run.lines.push_back(line);
  }
  // pclose answers the wait status, so 0 means the program exited with 0.
  run.status = pclose(pipe);
  return run;
}

class ZuvhostProgramTest : public zuvtest::ProfileTest {
 protected:
  std::string WriteScript(const std::string& text) {
    std::string path = profile_.dir() + "/script.txt";
    // The temporary stream flushes and closes at the end of this statement, before the program
    // reads the script.
    std::ofstream(path) << text;
    return path;
  }
  // A fresh server per test, so request counts start at zero.
  zuvtest::SiteServer site_;
};

TEST_F(ZuvhostProgramTest, ScriptCommandsPrintTheirLines) {
  // Maps the made-up host name to the loopback port, so the script can use fixed URLs.
  std::string route = "--route site.zuv.invalid=127.0.0.1:" + std::to_string(site_.port());
  std::string script = WriteScript(
      "# a comment\n"
      "go http://site.zuv.invalid/index.html\n"
      "wait-idle\n"
      "status\n"
      "newtab http://site.zuv.invalid/other.html\n"
      "wait-idle\n"
      "tab 1\n"
      "offline on\n"
      "go http://site.zuv.invalid/frame.html\n"
      "wait-idle\n"
      "back\n"
      "wait-idle\n"
      "status\n"
      "quit\n"
      "status\n");
  ProgramRun run = RunZuvhost(route + " --script " + script);
  // The fields every line ends with when the program runs without a band.
  const std::string rest = " target=- status=- icon=- tooltip=- warning=- page=normal";
  // Only go, newtab, back and status print; wait-idle, tab, offline and quit print nothing, and
  // the status after quit prints nothing either.
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "navigate window=1 location=http://site.zuv.invalid/index.html" + rest,
                           "status window=1 location=http://site.zuv.invalid/index.html" + rest,
                           "navigate window=2 location=http://site.zuv.invalid/other.html" + rest,
                           "navigate window=1 location=http://site.zuv.invalid/frame.html" + rest,
                           "navigate window=1 location=http://site.zuv.invalid/index.html" + rest,
                           "status window=1 location=http://site.zuv.invalid/index.html" + rest}));
  EXPECT_EQ(run.status, 0);
  // Two fetches of index.html would mean the back after "offline on" went to the network.
  EXPECT_EQ(site_.Requests("/index.html"), 1) << "offline: going back does not fetch again";
}

TEST_F(ZuvhostProgramTest, BadCommandsAreReportedWithTheirLineAndFailTheRun) {
  // One faulty command per line; all three are reported, so the run goes on past an error but
  // still ends with a nonzero status.
  std::string script = WriteScript("tab 7\nfly away\nwait-idle now\n");
  ProgramRun run = RunZuvhost("--script " + script);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"zuvhost: line 1: no window 7",
                                                 "zuvhost: line 2: unknown command: fly",
                                                 "zuvhost: line 3: wait-idle: no argument expected"}));
  EXPECT_NE(run.status, 0);
}

TEST_F(ZuvhostProgramTest, UrlsOnTheCommandLineAreOpenedInTurn) {
  // Two URL arguments are opened one after the other in the same window 1.
  ProgramRun run = RunZuvhost(site_.Url("/other.html") + " zuv:settings");
  ASSERT_EQ(run.lines.size(), 2u);
  // rfind from position 0 is a prefix test: only the start of the line is fixed.
  EXPECT_EQ(run.lines[0].rfind("navigate window=1 location=" + site_.Url("/other.html") + " ", 0), 0u);
  EXPECT_EQ(run.lines[1].rfind("navigate window=1 location=zuv:settings ", 0), 0u);
  EXPECT_EQ(run.status, 0);
}

TEST_F(ZuvhostProgramTest, RegisterReportsAModuleWithoutEntryPoints) {
  // The module lacks the export, so registration must fail and say which entry point is absent.
  ProgramRun run = RunZuvhost(std::string("--register ") + ZUV_HOST_NO_ENTRY_MODULE_PATH);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_NE(run.lines[0].find("does not export DllRegisterServer"), std::string::npos) << run.lines[0];
  EXPECT_NE(run.status, 0);
  // A route without host=address form also makes the run fail.
  run = RunZuvhost("--route nonsense");
  EXPECT_NE(run.status, 0);
}

}  // namespace
