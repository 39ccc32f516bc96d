// Error reports: each place once among the last ten reported, file codes, the sender and
// the problem text in the trace.
#include <gmock/gmock.h>

#include <mutex>
#include <thread>

#include "foundation/ZUVFoundation.h"
#include "tests/support/Tracing.h"

namespace {

// One sender call; the defaulted equality lets ElementsAre compare whole reports.
struct Report {
  std::wstring function;
  int fileCode;
  int line;
  bool operator==(const Report&) const = default;
};

// The sender can be called from several threads at once, as in the threads test, so every access
// to g_sent goes through this mutex.
std::mutex g_sentMutex;
std::vector<Report> g_sent;  // guarded by g_sentMutex

// Installed as the sender, it keeps only the function, file code and line, which is all these
// tests compare.
void RecordReport(const std::wstring& function, int fileCode, int line) {
  std::lock_guard lock(g_sentMutex);
  g_sent.push_back({function, fileCode, line});
}

class ErrorTest : public zuvtest::TracingTest {
 protected:
  // Each test starts with no recorded reports and its own sender; TearDown removes the sender so
  // later reports don't land in g_sent.
  void SetUp() override {
    g_sent.clear();
    CZUVError::SetSender(RecordReport);
  }
  void TearDown() override { CZUVError::SetSender(nullptr); }

  static size_t Sent() {
    std::lock_guard lock(g_sentMutex);
    return g_sent.size();
  }
  // Also counts overlapping occurrences, since each search resumes one character after the start
  // of the previous match.
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// The code is the plain sum of UTF-16 units: "./a" gives 46 + 47 + 97 = 190, a character outside
// the BMP adds both of its surrogates, and an empty or null path gives 0.
TEST_F(ErrorTest, FileCodeSumsUtf16CodeUnits) {
  EXPECT_EQ(CZUVError::FileCode(L"./a"), '.' + '/' + 'a');
  EXPECT_EQ(CZUVError::FileCode(L"\U0001D11E"), 0xD834 + 0xDD1E);
  EXPECT_EQ(CZUVError::FileCode(L""), 0);
  EXPECT_EQ(CZUVError::FileCode(nullptr), 0);
}

// A different condition text at the same function, file and line still counts as the same place,
// so only one report is sent and traced.
TEST_F(ErrorTest, SamePlaceTwiceIsReportedOnce) {
  StartTracing();
  CZUVError::ReportError(L"0", L"CZUVTest::Twice", L"./a.cpp", 10);
  CZUVError::ReportError(L"x != 0", L"CZUVTest::Twice", L"./a.cpp", 10);
  EXPECT_EQ(Sent(), 1u);
  EXPECT_EQ(Count(TraceText(), "CZUVError::ReportError:\n"), 1u);
}

TEST_F(ErrorTest, PlaceIsReportedAgainAfterTenOthers) {
  CZUVError::ReportError(L"0", L"CZUVTest::Again", L"./a.cpp", 1);
  for (int line = 2; line <= 10; ++line) CZUVError::ReportError(L"0", L"CZUVTest::Other", L"./a.cpp", line);
  CZUVError::ReportError(L"0", L"CZUVTest::Again", L"./a.cpp", 1);
  EXPECT_EQ(Sent(), 10u) << "nine others keep the place in the ring";
  CZUVError::ReportError(L"0", L"CZUVTest::Other", L"./a.cpp", 11);
  CZUVError::ReportError(L"0", L"CZUVTest::Again", L"./a.cpp", 1);
  EXPECT_EQ(Sent(), 12u);
}

TEST_F(ErrorTest, SameLineInOtherFilesIsAnotherPlace) {
  CZUVError::ReportError(L"0", L"CZUVTest::F", L"./a.cpp", 5);
  CZUVError::ReportError(L"0", L"CZUVTest::F", L"./b.cpp", 5);
  // Only the file code tells files apart: two paths with the same characters collide.
  CZUVError::ReportError(L"0", L"CZUVTest::F", L"./.bcpp", 5);
  std::lock_guard lock(g_sentMutex);
  // Exactly these two, in this order; the third is a repeat by sum and line, so it is not sent.
  EXPECT_THAT(g_sent, testing::ElementsAre(Report{L"CZUVTest::F", CZUVError::FileCode(L"./a.cpp"), 5},
                                           Report{L"CZUVTest::F", CZUVError::FileCode(L"./b.cpp"), 5}));
}

// Sending, and dropping repeats, don't depend on tracing, and nothing is written to trace files
// while tracing is off.
TEST_F(ErrorTest, SenderIsCalledWhileTracingIsOff) {
  ASSERT_FALSE(ZUVIsTracing());
  CZUVError::ReportError(L"0", L"CZUVTest::Silent", L"./a.cpp", 3);
  CZUVError::ReportError(L"0", L"CZUVTest::Silent", L"./a.cpp", 3);
  EXPECT_EQ(Sent(), 1u);
  EXPECT_TRUE(TraceFiles().empty());
}

TEST_F(ErrorTest, TraceHoldsTheProblemText) {
  StartTracing();
  CZUVError::ReportError(L"0", L"CZUVTest::Method", L"./a.cpp", 42);
  int code = CZUVError::FileCode(L"./a.cpp");
  std::string expected =
      ": CZUVError::ReportError:\n"
      "The ZUV add-on encountered a problem.\n"
      "\n"
      "Please contact support@zuv.example with the following information:\n"
      "\n"
      "Version:\tmsie-20090130\n"
      "Location:\tCZUVTest::Method @ " + std::to_string(code) + ":42\n"
      "\n"
      "You can also report the problem at https://www.zuv.example/problem\n";
  // Only the end is matched, so whatever the trace writes before ": CZUVError::ReportError:" is
  // free; the location shows the file code, not the path.
  EXPECT_THAT(TraceText(), testing::EndsWith(expected));
}

int Throws() {
  try {
    throw std::runtime_error("unexpected");
  }
  // The macro supplies the handler: per the test below, the thrown exception makes Throws return
  // -1 and sends one report for the given function.
  ZUV_CATCH_ALL(L"CZUVTest::Throws", -1)
}

TEST_F(ErrorTest, CatchAllReportsTheFunctionAndThisSourceFile) {
  EXPECT_EQ(Throws(), -1);
  std::lock_guard lock(g_sentMutex);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].function, L"CZUVTest::Throws");
  // The path as the build names it, whatever folder the tree was checked out in.
  EXPECT_EQ(g_sent[0].fileCode, CZUVError::FileCode(L"./tests/foundation/ErrorTest.cpp"));
}

TEST_F(ErrorTest, AssertionReportsOnlyWhenTheConditionFails) {
  int evaluated = 0;
  // The condition is evaluated once per use: it holds the first time, so nothing is sent, and
  // fails the second time, when evaluated becomes 2.
  ZUV_ASSERT(++evaluated == 1, L"CZUVTest::Assert");
  EXPECT_EQ(Sent(), 0u);
  ZUV_ASSERT(++evaluated == 1, L"CZUVTest::Assert");
  EXPECT_EQ(evaluated, 2);
  EXPECT_EQ(Sent(), 1u);
}

TEST_F(ErrorTest, ThreadsReportingAtOnceKeepTheRingConsistent) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int round = 0; round < 200; ++round) {
        // Four threads send 800 reports over five lines, 100 to 104. All five places fit in the
        // ring of ten, so each is sent exactly once whatever the interleaving.
        CZUVError::ReportError(L"0", L"CZUVTest::Shared", L"./a.cpp", 100 + round % 5);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Sent(), 5u);
}

}  // namespace
