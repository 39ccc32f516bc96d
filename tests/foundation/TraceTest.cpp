// The trace switch and the trace file: decided once per process from the "trace" value,
// one file per process named after the prefix and the time, whole lines "time: thread: text".
#include <gmock/gmock.h>

#include <latch>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Process.h"
#include "tests/support/Tracing.h"

namespace {

using zuvtest::TracingTest;

// Checks when tracing turns on and what it writes. The first ZUVIsTracing or ZUVTrace call decides
// from the trace value, and that decision holds for the rest of the process. A prefix in a missing
// folder, or a link already sitting at the file's name, turns tracing off. An on decision creates
// a single 0600 file named prefix.time.txt. Lines are checked whole, with time, thread id and
// UTF-8 text, under both racing first calls and concurrent writers.
TEST_F(TracingTest, NoValueMeansOffForTheWholeProcess) {
  EXPECT_FALSE(ZUVIsTracing());
  // Setting a value after the first query is too late, because the off decision already stands.
  SetTraceValue(WidePrefix());
  EXPECT_FALSE(ZUVIsTracing());
  ZUVTrace(L"dropped\n");
  EXPECT_TRUE(TraceFiles().empty());
}

TEST_F(TracingTest, EmptyValueMeansOffForTheWholeProcess) {
  SetTraceValue(L"");
  EXPECT_FALSE(ZUVIsTracing());
  SetTraceValue(WidePrefix());
  EXPECT_FALSE(ZUVIsTracing());
  EXPECT_TRUE(TraceFiles().empty());
}

TEST_F(TracingTest, PrefixInAMissingFolderMeansOff) {
  std::string missing = profile_.dir() + "/missing/trace";
  SetTraceValue(std::wstring(missing.begin(), missing.end()));
  EXPECT_FALSE(ZUVIsTracing());
  struct stat st;
  // Trying to open the file does not create the missing folder.
  EXPECT_NE(stat((profile_.dir() + "/missing").c_str(), &st), 0);
  // Off stays off: creating the folder now changes nothing in this process.
  ASSERT_EQ(mkdir((profile_.dir() + "/missing").c_str(), 0700), 0);
  EXPECT_FALSE(ZUVIsTracing());
}

// A link planted at the file's name (predictable from the prefix and the time): the trace
// is not written through it.
TEST_F(TracingTest, LinkInPlaceOfTheFileMeansOff) {
  // Frozen so that ZUVGetTime here returns the same stamp the tracer puts in the file name.
  zuv::platform::FreezeClock();
  const std::string target = profile_.dir() + "/elsewhere";
  const std::string name = Prefix() + "." + std::to_string(ZUVGetTime()) + ".txt";
  ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
  SetTraceValue(WidePrefix());
  EXPECT_FALSE(ZUVIsTracing());
  struct stat st;
  // lstat does not follow links, so its failure shows that the target was never created through
  // the link.
  EXPECT_NE(lstat(target.c_str(), &st), 0) << "nothing made through the link";
}

TEST_F(TracingTest, FileIsNamedAfterPrefixAndTime) {
  uint64_t before = ZUVGetTime();
  StartTracing();
  uint64_t after = ZUVGetTime();
  std::vector<std::string> files = TraceFiles();
  ASSERT_EQ(files.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(files[0], m, std::regex(R"(trace\.(\d+)\.txt)"))) << files[0];
  uint64_t stamp = std::stoull(m[1]);
  // The stamp is the time at which tracing started, so it falls between the two readings taken
  // around StartTracing.
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  struct stat st;
  ASSERT_EQ(stat((profile_.dir() + "/" + files[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the trace names the sites visited";
}

TEST_F(TracingTest, LinesCarryTimeThreadAndUtf8Message) {
  StartTracing();
  uint64_t before = ZUVGetTime();
  ZUVTrace(L"first \u00e9\u20ac\n");
  ZUV_TRACE(L"CZUVTest::Method(\"%s\", %i)\n", std::wstring(L"x"), 7);
  // A null message writes nothing, which is why only two lines are matched below.
  ZUVTrace(nullptr);
  uint64_t after = ZUVGetTime();
  std::string text = TraceText();
  std::regex line(R"((\d+): (\d+): (.*)\n)");
  std::vector<std::string> messages;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    uint64_t time = std::stoull((*it)[1]);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    // The thread field is the id of the thread that wrote the line, here the test's own.
    EXPECT_EQ(std::stoul((*it)[2]), zuv::platform::CurrentThreadId());
    messages.push_back((*it)[3]);
  }
  EXPECT_THAT(messages, testing::ElementsAre("first \xc3\xa9\xe2\x82\xac",
                                             "CZUVTest::Method(\"x\", 7)"));
}

TEST_F(TracingTest, ThreadsAskingAtOnceGetOneDecisionAndOneFile) {
  SetTraceValue(WidePrefix());
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> on{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // The latch releases all eight threads together, so their first ZUVIsTracing calls race to
      // make the decision.
      start.arrive_and_wait();
      if (ZUVIsTracing()) ++on;
      ZUVTrace(L"hello\n");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(on.load(), kThreads);
  ASSERT_EQ(TraceFiles().size(), 1u);
  std::string text = TraceText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kThreads);
}

TEST_F(TracingTest, LinesOfConcurrentThreadsNeverInterleave) {
  StartTracing();
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Long lines, so that a write split in two would show.
      std::wstring body(300, static_cast<wchar_t>(L'a' + t));
      for (int i = 0; i < kLines; ++i) ZUV_TRACE(L"%i %i %s\n", t, i, body);
    });
  }
  for (auto& thread : threads) thread.join();
  std::string text = TraceText();
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  // Each line must match whole, with a body of one letter repeated 300 times; a line that was
  // split or merged with another thread's line would fail here.
  std::regex line(R"(\d+: \d+: (\d) \d+ ([a-z]+))");
  int count = 0;
  std::istringstream in(text);
  for (std::string one; std::getline(in, one); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(one, m, line)) << "line " << count << ": " << one;
    // The letter must belong to the thread number given earlier on the same line.
    EXPECT_EQ(m[2], std::string(300, static_cast<char>('a' + std::stoi(m[1]))));
  }
  // No line may be lost: 4 threads times 200 lines gives 800.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
