// End-to-end runs: the add-on registered into a fresh profile, the stand-in browser program
// driven by a script, and the reference service in this process (its demo sites answer for
// every host the browser is routed to it for). Tests check the lines the browser prints, as a
// user would read the button.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/ReputationServer.h"
#include "tests/support/Profile.h"

namespace zuvtest {

// One line of the browser: its first word, then the fields "name=value".
struct HostLine {
  std::string kind;
  std::map<std::string, std::string> fields;
  std::string text;

  const std::string& operator[](const std::string& name) const;
};

struct HostRun {
  int status = -1;  // the exit status
  std::vector<HostLine> lines;
  std::string output;  // everything printed, for failure messages

  // The last line about `location` (by prefix); a line with kind "none" when there is none.
  const HostLine& Last(const std::string& location) const;
};

class EndToEndTest : public ProfileTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs zuvhost with `script` on standard input; `environment` is put before the command
  // ("NAME=value ...").
  HostRun Browse(const std::string& script, const std::string& environment = "");
  // Runs zuvhost with `arguments` alone (registration).
  HostRun RunHost(const std::string& arguments);
  void SetSetting(const wchar_t* name, uint32_t value);
  void SetSetting(const wchar_t* name, const std::wstring& value);
  size_t Queries() { return server_->RequestCount("query"); }

  std::unique_ptr<zuvserver::ReputationServer> server_;
};

}  // namespace zuvtest
