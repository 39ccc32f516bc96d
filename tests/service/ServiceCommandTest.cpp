// zuvctl use-service and register, run as the program against the service in-process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "prefs/ZUVPrefs.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/Child.h"

namespace zuvtest {
namespace {

// Fixture that runs the zuvctl program as a separate process against the in-process server, with
// ZUV_HOME set to the test's profile so the program reads and writes that profile's settings.
class ServiceCommand : public ServiceTest {
 protected:
  // Runs zuvctl with `args` in the test's profile; its exit status and standard output.
  int Run(const std::string& args, std::string& out) {
    return RunCommand("ZUV_HOME='" + profile_.dir() + "' " ZUVCTL_PATH " " + args + " 2>&1", out);
  }
  // The three use-service arguments: the plain address on the server's HTTP port, the secure
  // address on its HTTPS port, then the quoted CA file path.
  std::string UseServiceArgs() {
    return "use-service http://127.0.0.1:" + std::to_string(server_->httpPort()) + " https://127.0.0.1:" +
           std::to_string(server_->httpsPort()) + " '" + server_->caPath() + "'";
  }
};

TEST_F(ServiceCommand, UseServiceThenRegisterOnce) {
  {
    // Clears the two settings first so the checks below pass only if use-service wrote them; the
    // braces end this prefs object before the program runs.
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    prefs.Clear(L"api_host");
    prefs.Clear(L"api_ca_file");
  }
  std::string out;
  ASSERT_EQ(Run(UseServiceArgs(), out), 0) << out;
  EXPECT_EQ(Setting(L"api_host"), L"127.0.0.1");
  // site_host keeps the HTTP port, while api_host holds the bare host.
  EXPECT_EQ(Setting(L"site_host"), L"127.0.0.1:" + std::to_wstring(server_->httpPort()));
  EXPECT_FALSE(Setting(L"api_ca_file").empty());

  ASSERT_EQ(Run("register", out), 0) << out;
  // rfind at position 0 tests for the prefix; the 11 below is the length of "registered ",
  // followed by the 40-character identifier.
  ASSERT_EQ(out.rfind("registered ", 0), 0u) << out;
  std::string id = out.substr(11, 40);
  EXPECT_TRUE(server_->storage().FindIdentity(id));
  ASSERT_EQ(Run("register", out), 0) << out;
  EXPECT_EQ(out, "registered " + id + "\n") << "already registered: nothing sent";
  EXPECT_EQ(Requests("register"), 1u);
}

TEST_F(ServiceCommand, FailuresExitWithOneAndAReason) {
  std::string out;
  ASSERT_EQ(Run(UseServiceArgs(), out), 0) << out;
  // With the server failing register with 500, the program must exit 1 and say why.
  Fault("register", {.status = 500});
  EXPECT_EQ(Run("register", out), 1);
  EXPECT_NE(out.find("did not register"), std::string::npos) << out;

  // In order: a secure scheme for the first address, differing hosts, a path in the address, a
  // missing CA file, and too few arguments; each must exit 1.
  const char* refused[] = {
      "use-service https://127.0.0.1:1 https://127.0.0.1:2 /etc/hostname",
      "use-service http://127.0.0.1:1 https://127.0.0.2:2 /etc/hostname",
      "use-service http://127.0.0.1:1/path https://127.0.0.1:2 /etc/hostname",
      "use-service http://127.0.0.1:1 https://127.0.0.1:2 /nonexistent/ca.pem",
      "use-service http://127.0.0.1:1",
  };
  for (const char* args : refused) EXPECT_EQ(Run(args, out), 1) << args << ": " << out;
  // api_host still holds the value from the successful use-service above.
  EXPECT_EQ(Setting(L"api_host"), L"127.0.0.1") << "settings untouched by a refused command";
}

}  // namespace
}  // namespace zuvtest
