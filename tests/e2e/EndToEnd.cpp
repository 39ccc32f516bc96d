/*
 * Implements the end-to-end fixture. SetUp starts the reference server with its data under the
 * profile directory, hands it to UseServer and registers the library with the host program before
 * any test runs. Browse writes the script to a file, runs the host routed to the server's port and
 * splits its output into HostLine records through ParseLine. Last and operator[] return static
 * placeholders instead of failing, so a missing line shows up as a readable mismatch.
 */
#include "tests/e2e/EndToEnd.h"

#include <fstream>
#include <sstream>

#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Child.h"
#include "tests/support/UseServer.h"

namespace zuvtest {

namespace {

// For `status target=example.com tooltip="Very poor"` the kind is "status", and the fields are
// target and tooltip, with "Very poor" stored without its quotes.
HostLine ParseLine(const std::string& text) {
  HostLine line;
  line.text = text;
  std::istringstream words(text);
  words >> line.kind;
  std::string rest;
  std::getline(words, rest);
  // Fields are "name=value" separated by blanks; a quoted value may hold blanks.
  size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    size_t eq = rest.find('=', at);
    // A word with no '=' stops parsing, and the rest of the line is dropped.
    if (eq == std::string::npos) break;
    std::string name = rest.substr(at, eq - at);
    size_t end;
    std::string value;
    // A quoted value runs to the next quote, or to the line's end if none; ++end steps past the
    // closing quote.
    if (eq + 1 < rest.size() && rest[eq + 1] == '"') {
      end = rest.find('"', eq + 2);
      if (end == std::string::npos) end = rest.size();
      value = rest.substr(eq + 2, end - eq - 2);
      ++end;
    } else {
      end = rest.find(' ', eq + 1);
      if (end == std::string::npos) end = rest.size();
      value = rest.substr(eq + 1, end - eq - 1);
    }
    // A repeated name keeps its last value.
    line.fields[name] = value;
    at = end;
  }
  return line;
}

}  // namespace

const std::string& HostLine::operator[](const std::string& name) const {
  static const std::string none = "(none)";
  auto it = fields.find(name);
  return it == fields.end() ? none : it->second;
}

const HostLine& HostRun::Last(const std::string& location) const {
  static const HostLine none{"none", {}, ""};
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->fields.count("location") && it->fields.at("location").rfind(location, 0) == 0) return *it;
  }
  return none;
}

void EndToEndTest::SetUp() {
  zuvserver::ServerOptions options;
  options.dataDir = profile_.dir() + "/server";
  server_ = std::make_unique<zuvserver::ReputationServer>(options);
  std::string error;
  ASSERT_TRUE(server_->Start(error)) << error;
  UseServer(*server_);
  HostRun registered = RunHost(std::string("--register ") + LIBZUV_PATH);
  ASSERT_EQ(registered.status, 0) << registered.output;
}

void EndToEndTest::TearDown() {
  if (server_) server_->Stop();
}

HostRun EndToEndTest::RunHost(const std::string& arguments) {
  HostRun run;
  run.status = RunCommand(std::string(ZUVHOST_PATH) + " " + arguments + " 2>&1", run.output);
  return run;
}

HostRun EndToEndTest::Browse(const std::string& script, const std::string& environment) {
  std::string path = profile_.dir() + "/script.txt";
  std::ofstream(path) << script;
  HostRun run;
  std::string route = "'*=127.0.0.1:" + std::to_string(server_->httpPort()) + "'";
  // Quoting '*' keeps the shell from expanding it. Merging stderr into the captured output makes
  // failure messages show everything.
  run.status = RunCommand(environment + " " + ZUVHOST_PATH + " --route " + route + " <" + path + " 2>&1", run.output);
  std::istringstream lines(run.output);
  std::string text;
  while (std::getline(lines, text)) run.lines.push_back(ParseLine(text));
  return run;
}

void EndToEndTest::SetSetting(const wchar_t* name, uint32_t value) { CZUVPrefs(ZUV_KEY_MAIN).SetInt(name, value); }

void EndToEndTest::SetSetting(const wchar_t* name, const std::wstring& value) {
  CZUVPrefs(ZUV_KEY_MAIN).SetStr(name, value);
}

}  // namespace zuvtest
