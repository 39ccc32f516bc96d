// Reputation queries and link batches against the reference service on loopback: what is
// stored, what is sent, the batch limits, and how every failed answer undoes its marks.
#include <gtest/gtest.h>

#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "tests/service/FakeRequest.h"
#include "tests/service/QueryFixture.h"

namespace zp = zuv::platform;

namespace zuvtest {
namespace {

using Status = CZUVCache::Status;

class Queries : public RegisteredTest {
 protected:
  bool Answered() {
    return Pump([&] { return api_->Outstanding() == 0 && !toolbar_.reasons.empty(); });
  }
};

TEST_F(Queries, QueryStoresRatingsAndNotices) {
  zuvserver::Message message{"news", "info", "msie", "http://127.0.0.1/news", "", "", "Hello"};
  ASSERT_TRUE(server_->storage().AddMessage(message));

  ASSERT_TRUE(api_->Query(L"example.com"));
  CZUVCache::CacheNode sent = Record(L"example.com");
  EXPECT_EQ(sent.inprogress, 1u);
  EXPECT_EQ(sent.status, Status::StatusSent);
  EXPECT_NE(sent.updated, 0u);
  // Asked for already: nothing more is sent, and the caller shows "loading".
  EXPECT_TRUE(api_->Query(L"example.com"));

  ASSERT_TRUE(Answered());
  EXPECT_EQ(Requests("query"), 1u);
  CZUVCache::CacheNode stored = Record(L"example.com");
  EXPECT_EQ(stored.status, Status::StatusQuery);
  EXPECT_EQ(stored.inprogress, 0u);
  EXPECT_EQ(stored.reputation[0], 93);
  EXPECT_EQ(stored.confidence[0], 67);
  EXPECT_EQ(stored.reputation[4], 95);
  EXPECT_EQ(stored.reputation[3], -1) << "an application the answer leaves out stays unknown";
  EXPECT_EQ(toolbar_.reasons, (std::vector<uint32_t>{ReasonQueryAnswered}));
  EXPECT_EQ(toolbar_.message.text, L"Hello");
  EXPECT_EQ(toolbar_.message.id, L"news");
  EXPECT_EQ(Setting(L"status_level").size(), 40u);
  EXPECT_TRUE(api_->nonces().empty());
}

TEST_F(Queries, RecordWithUnsentTestimoniesIsNotAsked) {
  ASSERT_TRUE(Cache().Create(L"example.org"));
  ASSERT_TRUE(Cache().SetTestimony(L"example.org", 40, 0));
  EXPECT_TRUE(api_->Query(L"example.org"));
  EXPECT_EQ(api_->Outstanding(), 0u);
  EXPECT_FALSE(api_->Query(L""));
}

std::map<std::wstring, std::wstring> Hosts(size_t count, size_t length) {
  std::map<std::wstring, std::wstring> hosts;
  for (size_t i = 0; i < count; ++i) {
    std::wstring host = zp::Utf8ToWide(std::to_string(1000 + i)) + L".ex";  // 8 with its "/": 100 fit
    host.insert(0, length > host.size() ? length - host.size() : 0, L'h');
    hosts[host] = host;
  }
  return hosts;
}

TEST_F(Queries, LinkBatchSendsAtMostHundredTargets) {
  auto hosts = Hosts(150, 0);
  ComPtr<FakeDocument> document(new FakeDocument);
  ASSERT_TRUE(api_->Link(document.get(), hosts));
  EXPECT_EQ(api_->nonces().size(), 100u);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Requests("link"), 1u);
  size_t linked = 0, absent = 0;
  for (const auto& [host, target] : hosts) {
    uint32_t status = Record(target).status;
    linked += status == Status::StatusLink;
    absent += status == static_cast<uint32_t>(-1);
  }
  EXPECT_EQ(linked, 100u);
  EXPECT_EQ(absent, 50u);
  ASSERT_EQ(toolbar_.searches.size(), 1u);
  EXPECT_EQ(toolbar_.searches[0].first, document.get());
  EXPECT_TRUE(api_->nonces().empty());
  EXPECT_EQ(document->AddRef(), 2u) << "the request's reference was dropped";
  document->Release();

  // Rated now: a second batch has nothing to ask.
  EXPECT_TRUE(api_->Link(document.get(), {{L"1000.ex", L"1000.ex"}}));
  EXPECT_EQ(api_->Outstanding(), 0u);
}

TEST_F(Queries, LinkBatchIsCutBeforeTheHostPassing1024Characters) {
  auto hosts = Hosts(30, 60);  // 61 characters each with its "/": 16 fit in 1024
  ComPtr<FakeDocument> document(new FakeDocument);
  ASSERT_TRUE(api_->Link(document.get(), hosts));
  ASSERT_TRUE(WaitIdle());
  size_t index = 0;
  for (const auto& [host, target] : hosts) {
    uint32_t status = Record(target).status;
    if (index++ < 16) {
      EXPECT_EQ(status, Status::StatusLink) << index;
    } else {
      EXPECT_EQ(status, static_cast<uint32_t>(-1)) << index;
    }
  }
}

TEST_F(Queries, LinkAnswerNeverOverwritesQueryAnswer) {
  ComPtr<FakeDocument> document(new FakeDocument);
  ASSERT_TRUE(api_->Link(document.get(), {{L"example.net", L"example.net"}, {L"example.com", L"example.com"}}));
  // A query answer for one of them arrives first.
  int32_t seven[6] = {7, 7, 7, 7, 7, 7}, none[6] = {-1, -1, -1, -1, -1, -1}, zero[6] = {};
  ASSERT_TRUE(Cache().SetData(L"example.net", seven, seven, none, zero, zero, Status::StatusQuery));
  ASSERT_TRUE(WaitIdle());
  CZUVCache::CacheNode kept = Record(L"example.net");
  EXPECT_EQ(kept.status, Status::StatusQuery);
  EXPECT_EQ(kept.reputation[0], 7);
  EXPECT_EQ(kept.inprogress, 0u);
  EXPECT_EQ(Record(L"example.com").status, Status::StatusLink);
  EXPECT_EQ(Record(L"example.com").reputation[0], 93);
  // Already answered: neither is asked again.
  EXPECT_TRUE(api_->Link(document.get(), {{L"example.net", L"example.net"}, {L"example.com", L"example.com"}}));
  EXPECT_EQ(Requests("link"), 1u);
}

// An answer that names only the first of three targets: the others are let go once it is
// handled (mark and nonce-table entry), as after a failed request.
TEST_F(Queries, LinkAnswerForPartOfItsTargetsLetsTheOthersGo) {
  Fault("link", {.delayMs = 1000});  // the service's own answer comes after ours
  ComPtr<FakeDocument> document(new FakeDocument);
  const std::map<std::wstring, std::wstring> hosts = {
      {L"a.example", L"a.example"}, {L"b.example", L"b.example"}, {L"c.example", L"c.example"}};
  ASSERT_TRUE(api_->Link(document.get(), hosts));
  const std::wstring keys = OutstandingContext();
  ASSERT_EQ(keys.size(), 3 * 43u) << zp::WideToUtf8(keys);  // nonce, "-", index, blank
  const std::string nonce = zp::WideToUtf8(keys.substr(0, 40));
  const std::string answer = "<link nonce=\"" + nonce +
                             "\"><target index=\"0\"><application name=\"0\" r=\"80\" c=\"50\"/></target></link>";
  document->AddRef();  // the reference the handler drops; the late answer drops the request's
  ComPtr<IXMLHTTPRequest> request(new FakeRequest(4, 200, answer));
  EXPECT_EQ(api_->OnLinkEvent(request.get(), keys, document.get()), 1);

  EXPECT_EQ(Record(L"a.example").status, Status::StatusLink);
  EXPECT_EQ(Record(L"a.example").reputation[0], 80);
  for (const wchar_t* target : {L"b.example", L"c.example"}) {
    CZUVCache::CacheNode record = Record(target);
    EXPECT_EQ(record.inprogress, 0u) << target;
    EXPECT_EQ(record.status, Status::StatusSent) << target;
  }
  EXPECT_TRUE(api_->nonces().empty());
  ASSERT_EQ(toolbar_.searches.size(), 1u);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(document->AddRef(), 2u) << "every reference taken was dropped";
  document->Release();
}

// A window closed with a query and a link batch out: the marks go, the records ask to be
// asked again at once (not "failed" for minutes), and the page document is let go.
TEST_F(Queries, DestroyingAClientWithRequestsOutUndoesTheirMarks) {
  Fault("query", {.delayMs = 1000});
  Fault("link", {.delayMs = 1000});
  ComPtr<FakeDocument> document(new FakeDocument);
  ASSERT_TRUE(api_->Query(L"example.com"));
  ASSERT_TRUE(api_->Link(document.get(), {{L"a.example", L"a.example"}, {L"b.example", L"b.example"}}));
  ASSERT_EQ(api_->Outstanding(), 2u);
  ASSERT_EQ(Record(L"a.example").inprogress, 1u);
  // Another window's mark on a target this client never asked for stays.
  ASSERT_TRUE(Cache().Create(L"other.example"));
  ASSERT_TRUE(Cache().SetInprogress(L"other.example", 1));

  api_.reset();
  for (const wchar_t* target : {L"example.com", L"a.example", L"b.example"}) {
    CZUVCache::CacheNode record = Record(target);
    EXPECT_EQ(record.inprogress, 0u) << target;
    EXPECT_EQ(record.status, Status::StatusInvalid) << target;
  }
  EXPECT_EQ(Record(L"other.example").inprogress, 1u);
  EXPECT_EQ(document->AddRef(), 2u) << "the link batch's reference was dropped";
  document->Release();
  EXPECT_TRUE(toolbar_.reasons.empty()) << "no handler ran";

  // The next window asks at once.
  api_ = std::make_unique<TestAPI>(&toolbar_);
  ASSERT_TRUE(api_->Query(L"example.com"));
  EXPECT_EQ(api_->Outstanding(), 1u);
}

// Each failed answer: the marks go, the record keeps StatusSent, the toolbar re-reads.
struct FailureCase {
  const char* name;
  zuvserver::Fault fault;
  bool timeout;
};

class FailedAnswers : public Queries, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void Arm(const char* endpoint) {
    zuvserver::Fault fault = GetParam().fault;
    if (GetParam().timeout) {
      zuv::msxml::SetRequestTimeoutMs(300);
      fault.delayMs = 1500;
    }
    Fault(endpoint, fault);
  }
};

TEST_P(FailedAnswers, QueryUndoesItsMarks) {
  Arm("query");
  ASSERT_TRUE(api_->Query(L"example.com"));
  ASSERT_TRUE(Answered());
  CZUVCache::CacheNode record = Record(L"example.com");
  EXPECT_EQ(record.inprogress, 0u);
  EXPECT_EQ(record.status, Status::StatusSent);
  EXPECT_EQ(record.reputation[0], -1);
  EXPECT_EQ(toolbar_.reasons, (std::vector<uint32_t>{ReasonQueryAnswered}));
  EXPECT_TRUE(api_->nonces().empty());
  if (GetParam().fault.noNonce) {
    EXPECT_FALSE(Setting(L"status_level").empty()) << "notices are still read";
  }
}

TEST_P(FailedAnswers, LinkUndoesItsMarks) {
  Arm("link");
  ComPtr<FakeDocument> document(new FakeDocument);
  ASSERT_TRUE(api_->Link(document.get(), {{L"example.com", L"example.com"}, {L"example.org", L"example.org"}}));
  ASSERT_TRUE(WaitIdle());
  for (const wchar_t* target : {L"example.com", L"example.org"}) {
    CZUVCache::CacheNode record = Record(target);
    EXPECT_EQ(record.inprogress, 0u) << target;
    EXPECT_EQ(record.status, Status::StatusSent) << target;
  }
  EXPECT_TRUE(toolbar_.searches.empty());
  EXPECT_TRUE(api_->nonces().empty());
  EXPECT_EQ(document->AddRef(), 2u);
  document->Release();
}

zuvserver::Fault Make(int status, bool drop, bool malformed, bool noNonce) {
  zuvserver::Fault fault;
  fault.status = status;
  fault.drop = drop;
  fault.malformed = malformed;
  fault.noNonce = noNonce;
  return fault;
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedAnswers,
                         ::testing::Values(FailureCase{"Status500", Make(500, false, false, false), false},
                                           FailureCase{"Malformed", Make(0, false, true, false), false},
                                           FailureCase{"NoNonce", Make(0, false, false, true), false},
                                           FailureCase{"Dropped", Make(0, true, false, false), false},
                                           FailureCase{"TimedOut", Make(0, false, false, false), true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zuvtest
