// The zuv-server program itself, once: it starts, prints its ready line first, answers over
// HTTPS with the CA it names, refuses a wrong MAC, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "service/ZUVAPI.h"
#include "tests/server/Http.h"
#include "tests/support/Profile.h"

namespace {

class ServerProcess {
 public:
  explicit ServerProcess(const std::string& dataDir) {
    // The child's standard output goes into this pipe so the test can read the ready line; if pipe
    // fails, pid_ and out_ stay -1 and FirstLine yields an empty line.
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execl(ZUV_SERVER_PATH, ZUV_SERVER_PATH, "--data", dataDir.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit skips the copied parent's exit handlers, and 127
      // marks the failed start.
      _exit(127);
    }
    // The parent drops the write end so a read reports end of file once the child exits.
    close(fds[1]);
    out_ = fds[0];
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      // Still running because StopWith never reaped it: kill it hard so no server outlives the
      // test.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The first line of standard output, waiting up to `timeoutMs`.
  std::string FirstLine(int timeoutMs) {
    std::string line;
    char c;
    // One byte per read so nothing past the first line is consumed; the timeout applies to each
    // byte's wait, and a timeout or end of file returns the partial line without a newline.
    while (line.empty() || line.back() != '\n') {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) != 1 || read(out_, &c, 1) != 1) return line;
      line += c;
    }
    line.pop_back();
    return line;
  }

  // The exit status after `sig`, or -1 when it did not end within `timeoutMs`.
  int StopWith(int sig, int timeoutMs) {
    kill(pid_, sig);
    // Polls every 10 ms and waited counts those sleeps, so 10000 gives about a thousand checks.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // Clearing pid_ keeps the destructor from killing a reaped pid; death by a signal reports
        // -1, the same as a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class Witness : public CZUVAPI {
 public:
  Witness(const std::string& id, const std::string& key) : CZUVAPI(nullptr, nullptr) {
    witnessId_.assign(id.begin(), id.end());
    witnessKey_.assign(key.begin(), key.end());
  }
  std::string Signed(const std::wstring& path) {
    std::wstring text = path;
    AppendCommonParameters(text);
    AuthenticateQuery(text);
    return std::string(text.begin(), text.end());
  }
};

class ServerProgram : public zuvtest::ProfileTest {};

TEST_F(ServerProgram, StartsServesRefusesAndStops) {
  ServerProcess server(profile_.dir() + "/data");
  std::string line = server.FirstLine(20000);
  std::smatch m;
  // Captures the HTTP base, the HTTPS base and the absolute CA path that the later requests use.
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(zuv-server ready (http://127\.0\.0\.1:\d+) (https://127\.0\.0\.1:\d+) ca=(/\S+))")))
      << line;
  const std::string http = m[1], https = m[2], ca = m[3];

  servertest::Reply reg = servertest::Get(
      https + "/0.4/register?nonce=00&eid=0123456789abcdef0123456789abcdef01234567&version=msie-20090130", ca);
  ASSERT_EQ(reg.curlCode, 0);
  ASSERT_EQ(reg.status, 200);
  std::string id = servertest::Attribute(reg.body, "register", "id");
  std::string key = servertest::Attribute(reg.body, "register", "key");
  ASSERT_EQ(key.size(), 40u);

  std::wstring path = L"/0.4/reload?id=" + std::wstring(id.begin(), id.end()) + L"&nonce=00&reload=x&eid=e";
  // A well-formed 40-character key that is not the registered one, so the 403 comes from the MAC
  // check alone.
  std::string wrong = Witness(id, std::string(40, '0')).Signed(path);
  EXPECT_EQ(servertest::Get(https + wrong, ca).status, 403);
  // The error report endpoint answers over plain HTTP without any MAC.
  EXPECT_EQ(servertest::Get(http + "/error?function=f&file=1&line=1").status, 200);

  EXPECT_EQ(server.StopWith(SIGTERM, 10000), 0);
}

}  // namespace
