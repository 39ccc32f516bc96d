// zuvctl cache: every command run as its own process against the one shared block of the
// profile, which a background "cache keep" holds open between them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace {

struct Result {
  int status = -1;
  std::string out;
};

// Joins the arguments into one shell command line, so the shell splits them on spaces. Standard
// error is dropped, so a failing command leaves only its status and any standard output.
Result Zuvctl(const std::string& args) {
  Result result;
  result.status = zuvtest::RunCommand(std::string(ZUVCTL_PATH) + " " + args + " 2>/dev/null", result.out);
  return result;
}

// zuvctl running in the background until killed; started once it printed its first line.
class Background {
 public:
  // The constructor blocks until the child writes a newline or its end of the pipe closes. A child
  // that fails to start (execv failing exits with 127) or exits early therefore leaves line()
  // empty or partial, and tests check line() to know it is running. If pipe() fails, nothing is
  // started and pid_ stays -1.
  explicit Background(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child's standard output becomes the pipe's write end. Both original ends are then
      // closed, so the duplicate is the only writer left.
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv{const_cast<char*>(ZUVCTL_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ZUVCTL_PATH, argv.data());
      // _exit skips the atexit handlers and stdio flushing that the forked copy would otherwise
      // run a second time.
      _exit(127);
    }
    // The parent must drop its write end, or read() would never see end of file when the child
    // dies before printing a line.
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line_ += c;
    close(fds[0]);
  }
  // Ends it as a user would (SIGTERM), so that it lets the block go.
  ~Background() {
    // pid_ is -1 when fork or pipe failed or after Kill, and kill(-1, ...) would signal every
    // process the test may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // SIGKILL ends it with no chance to release anything itself, unlike the destructor's SIGTERM.
  // waitpid makes sure it is gone before Kill returns, and resetting pid_ keeps the destructor
  // from signalling again.
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  const std::string& line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

// Splits one tab-separated line, and the last field stops at the first newline. "a\tb\n" gives
// {"a", "b"}; an empty string gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start, line.find('\n', start) - start));
  return fields;
}

class CacheCommandTest : public zuvtest::ProfileTest {
 protected:
  // keeper_ is built with the fixture, before SetUp runs, so the "cache keep" process has already
  // printed its first line here. Every test therefore runs while it holds the block open, and it
  // gets SIGTERM when the fixture is destroyed.
  void SetUp() override { ASSERT_EQ(keeper_.line(), "keeping"); }
  Background keeper_{{"cache", "keep", "60"}};
};

TEST_F(CacheCommandTest, PutGetTestifyAndListAcrossProcesses) {
  // The domain is stored lower-cased. The reply has twelve tab-separated fields, of which fields 7
  // and 9 are not checked.
  ASSERT_EQ(Zuvctl("cache put Example.COM 2 80 50 60 40 -5 150 1 1 90 45 200 -7").status, 0);
  Result got = Zuvctl("cache get example.com");
  ASSERT_EQ(got.status, 0);
  std::vector<std::string> f = Fields(got.out);
  ASSERT_EQ(f.size(), 12u);
  EXPECT_EQ(f[0], "example.com");
  EXPECT_EQ(f[1], "2");                  // status
  EXPECT_EQ(f[2] + f[3] + f[4], "000");  // inprogress, changed, warned
  EXPECT_NE(f[5], "0");                  // updated
  EXPECT_EQ(f[6], "80/50/-1");
  EXPECT_EQ(f[8], "-1/100/-1");  // -5 -> -1, 150 -> 100
  EXPECT_EQ(f[10], "90/45/-1");
  EXPECT_EQ(f[11], "100/-1/-1");

  // After a testify the record reads as changed, and the third value of field 10 goes from -1 to
  // 100 (120 given). A second testify and a put on the same record then both exit with 1.
  ASSERT_EQ(Zuvctl("cache testify example.com 4 120").status, 0);
  f = Fields(Zuvctl("cache get example.com").out);
  EXPECT_EQ(f[3], "1");
  EXPECT_EQ(f[10], "90/45/100");
  EXPECT_EQ(Zuvctl("cache testify example.com 6 50").status, 1);
  EXPECT_EQ(Zuvctl("cache put example.com 2 1 1 1 1 1 1 1 1 1 1 1 1").status, 1);  // change pending

  ASSERT_EQ(Zuvctl("cache put b.example 1 10 10 10 10 10 10 10 10 10 10 10 10").status, 0);
  Result list = Zuvctl("cache ls");
  ASSERT_EQ(list.status, 0);
  // b.example must open the listing, and example.com must start a later line.
  EXPECT_EQ(list.out.rfind("b.example\t1\t", 0), 0u) << list.out;
  EXPECT_NE(list.out.find("\nexample.com\t2\t"), std::string::npos) << list.out;

  // An unknown domain gives status 1 and prints nothing.
  EXPECT_EQ(Zuvctl("cache get absent.example").status, 1);
  EXPECT_EQ(Zuvctl("cache get absent.example").out, "");
}

TEST_F(CacheCommandTest, InvalidateSparesTheChangedRecord) {
  ASSERT_EQ(Zuvctl("cache put a.example 2 1 1 1 1 1 1 1 1 1 1 1 1").status, 0);
  ASSERT_EQ(Zuvctl("cache put b.example 2 1 1 1 1 1 1 1 1 1 1 1 1").status, 0);
  ASSERT_EQ(Zuvctl("cache testify b.example 0 5").status, 0);
  // Invalidate moves the untouched record to status 3 and leaves the testified one at 2.
  ASSERT_EQ(Zuvctl("cache invalidate").status, 0);
  EXPECT_EQ(Fields(Zuvctl("cache get a.example").out)[1], "3");
  EXPECT_EQ(Fields(Zuvctl("cache get b.example").out)[1], "2");
}

// "cache hold" keeps the lock: this process's cache (short wait) fails until it is gone.
TEST_F(CacheCommandTest, HoldKeepsOthersOut) {
  ASSERT_EQ(Zuvctl("cache put h.example 2 1 1 1 1 1 1 1 1 1 1 1 1").status, 0);
  CZUVCache cache(true, 200);
  // GetAttempt() being 1 shows this process's cache got in before the holder starts.
  ASSERT_EQ(cache.GetAttempt(), 1u);
  Background holder({"cache", "hold", "60"});
  ASSERT_EQ(holder.line(), "holding");
  // While "cache hold" runs, Invalidate gives up. Once the holder is killed with SIGKILL it
  // succeeds, so the lock does not outlive its process, and the record written earlier is still
  // there.
  EXPECT_FALSE(cache.Invalidate());
  holder.Kill();
  EXPECT_TRUE(cache.Invalidate());
  CZUVCache::CacheNode node;
  EXPECT_TRUE(cache.Get(L"h.example", node));
}

TEST_F(CacheCommandTest, BadArgumentsFail) {
  // A missing subcommand, too few numbers, a word for a number, testify without values, an unknown
  // subcommand and a non-numeric keep argument must each exit non-zero.
  for (const char* args : {"cache", "cache put x 2 1", "cache put x two 1 1 1 1 1 1 1 1 1 1 1 1",
                           "cache testify x", "cache frob", "cache keep soon"}) {
    EXPECT_NE(Zuvctl(args).status, 0) << args;
  }
}

}  // namespace
