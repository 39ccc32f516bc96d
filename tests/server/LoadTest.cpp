// A burst of 1,000 submissions opened at once, each on a connection of its own that the
// client keeps open after its answer, as the add-on's transfer worker does. Every one must
// be answered and stored well within the add-on's own time-out; the time is the
// benchmark's to measure (bench/server_load.cpp).
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>

#include "tests/server/ServerFixture.h"

namespace zuvserver {
namespace {

using namespace servertest;

constexpr int kSubmissions = 1000;
// Both ends of every connection are in this process.
constexpr rlim_t kFilesNeeded = 2 * kSubmissions + 200;

class Load : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files_), 0);
    rlimit raised = files_;
    raised.rlim_cur = std::max(files_.rlim_cur, std::min(files_.rlim_max, kFilesNeeded));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    if (raised.rlim_cur < kFilesNeeded) GTEST_SKIP() << "too few file descriptors allowed";
  }
  void TearDown() override {
    setrlimit(RLIMIT_NOFILE, &files_);
    ServerTest::TearDown();
  }

  rlimit files_{};
};

TEST_F(Load, AThousandSimultaneousSubmissionsAreAllAnsweredAndStored) {
  Witness witness(Registered());
  std::vector<std::string> urls;
  for (int i = 0; i < kSubmissions; ++i) {
    urls.push_back(Http(witness.SubmitPath(L"load" + std::to_wstring(i) + L".example", L"testimony_0=50")));
  }
  // Far beyond what the burst takes; a server that serves it at a few connections a second
  // or drops connections it cannot take runs into it.
  constexpr long kTimeoutMs = 30000;
  int answered = 0;
  std::map<std::string, int> failures;
  for (const Reply& reply : GetAll(urls, 0, kTimeoutMs)) {
    if (reply.curlCode == CURLE_OK && reply.status == 200 && reply.body == XmlAnswer("<submit/>").body) {
      ++answered;
    } else {
      ++failures[reply.curlCode ? curl_easy_strerror(static_cast<CURLcode>(reply.curlCode))
                                : "HTTP " + std::to_string(reply.status)];
    }
  }
  std::string why;
  for (const auto& [reason, count] : failures) why += std::to_string(count) + " x " + reason + "\n";
  EXPECT_EQ(answered, kSubmissions) << why;
  EXPECT_EQ(server_->storage().Testimonies(witness.id()).size(), static_cast<size_t>(kSubmissions));
}

}  // namespace
}  // namespace zuvserver
