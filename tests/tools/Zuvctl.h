// Test support for the zuvctl tests: runs the built tool in a child process against the
// test's profile ($ZUV_HOME is inherited) and collects what it printed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace zuvtest {

struct ToolRun {
  int status = -1;
  std::string out, err;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

inline ToolRun RunZuvctl(const std::string& folder, const std::vector<std::string>& args) {
  const std::string outPath = folder + "/zuvctl.out", errPath = folder + "/zuvctl.err";
  Child child([&] {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) return 126;
    std::vector<char*> argv = {const_cast<char*>(ZUVCTL_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZUVCTL_PATH, argv.data());
    return 127;
  });
  ToolRun run;
  run.status = child.Wait();
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

}  // namespace zuvtest
