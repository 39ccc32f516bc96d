// The service in-process on ephemeral ports, spoken to over real HTTP and HTTPS the way the
// add-on speaks to it: registration, reload, error reports, signatures that fail, TLS that
// is checked, and the fault injection tests rely on.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>

#include "server/DemoSites.h"
#include "tests/server/ServerFixture.h"

namespace zuvserver {
namespace {

using namespace servertest;

using ReputationServerTest = ServerTest;

// The ready line gives both ports and the CA path in one line. The demo ratings must already be
// loaded once the fixture has a server: over 100 rated targets, with example.com among them.
TEST_F(ReputationServerTest, ReadyLineNamesBothListenersAndTheCa) {
  EXPECT_EQ(server_->ReadyLine(), "zuv-server ready http://127.0.0.1:" + std::to_string(server_->httpPort()) +
                                      " https://127.0.0.1:" + std::to_string(server_->httpsPort()) +
                                      " ca=" + server_->caPath());
  EXPECT_GT(server_->storage().CountRatedTargets(), 100u);
  EXPECT_FALSE(server_->storage().Ratings("example.com").empty());
}

// The id and key come back as attributes of the register element, and storage must hold the same
// key. A second registration must get another id.
TEST_F(ReputationServerTest, RegisterIssuesAndStoresAnIdentity) {
  Reply reply = Register();
  ASSERT_EQ(reply.curlCode, 0);
  ASSERT_EQ(reply.status, 200);
  std::string id = Attribute(reply.body, "register", "id"), key = Attribute(reply.body, "register", "key");
  EXPECT_EQ(id.size(), 40u);
  EXPECT_TRUE(IsLowerHex(key, 40)) << key;
  std::optional<Identity> stored = server_->storage().FindIdentity(id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->key, key);
  EXPECT_NE(Registered().id, id);
}

// One defect per case: plain HTTP, where registration does not exist, a missing eid, a missing
// nonce, a wrong eid, an unknown path, and a nonce that is not valid percent-encoding. None of
// them may store an identity.
TEST_F(ReputationServerTest, RegisterRefusesBadRequestsAndPlainHttp) {
  struct Case {
    bool https;
    std::string path;
    long status;
  } cases[] = {
      {false, "/0.4/register?nonce=n&eid=" + kEid, 404},
      {true, "/0.4/register?nonce=n", 400},
      {true, "/0.4/register?eid=" + kEid, 400},
      {true, "/0.4/register?nonce=n&eid=ABC", 400},
      {true, "/0.4/nothing", 404},
      {true, "/0.4/register?nonce=%zz", 400},
  };
  for (const auto& c : cases) {
    Reply reply = Get(c.https ? Https(c.path) : Http(c.path), server_->caPath());
    EXPECT_EQ(reply.status, c.status) << c.path;
  }
  EXPECT_EQ(server_->storage().CountIdentities(), 0u);
}

// Six threads register four times each, 24 in all, while the mutex guards only the set. An empty
// id would mean a failed answer; 24 distinct ids and 24 stored show that no registration was lost
// or doubled.
TEST_F(ReputationServerTest, ConcurrentRegistrationsAllLand) {
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::set<std::string> ids;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        std::string id = Attribute(Register().body, "register", "id");
        std::lock_guard lock(mutex);
        ids.insert(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ids.size(), 24u);
  EXPECT_EQ(ids.count(""), 0u);
  EXPECT_EQ(server_->storage().CountIdentities(), 24u);
}

TEST_F(ReputationServerTest, TlsIsCheckedAgainstTheTestCa) {
  // Without the test CA the system store does not know the server: verification fails.
  Reply reply = Get(Https("/0.4/register?nonce=n&eid=" + kEid));
  EXPECT_NE(reply.curlCode, 0);
  // The handshake is refused before any handler runs, so nothing is stored.
  EXPECT_EQ(server_->storage().CountIdentities(), 0u);
}

TEST_F(ReputationServerTest, ReloadHandsThePrimaryIdentityToLinkedIdentitiesOnly) {
  auto [primary, secondary] = LinkedToDemo();
  Reply reply = Get(Https(Witness(secondary).ReloadPath(primary.id)), server_->caPath());
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(Attribute(reply.body, "reload", "id"), primary.id);
  EXPECT_EQ(Attribute(reply.body, "reload", "key"), primary.key);
  // The primary identity may reload itself.
  EXPECT_EQ(Get(Https(Witness(primary).ReloadPath(primary.id)), server_->caPath()).status, 200);

  // Not the primary identity, or a caller of no account, gets nothing.
  Identity stranger = Registered();
  // This loop refuses three requests: the secondary asking for itself rather than the primary, a
  // registered stranger who is not linked, and an id of 40 'Q's that names no identity. The
  // refusal must not carry the primary key.
  for (const std::string& path : {Witness(secondary).ReloadPath(secondary.id), Witness(stranger).ReloadPath(primary.id),
                                  Witness(secondary).ReloadPath(std::string(40, 'Q'))}) {
    Reply refused = Get(Https(path), server_->caPath());
    EXPECT_EQ(refused.status, 403) << path;
    EXPECT_EQ(refused.body.find(primary.key), std::string::npos);
  }
  // Never over plain HTTP.
  EXPECT_EQ(Get(Http(Witness(secondary).ReloadPath(primary.id))).status, 404);
}

TEST_F(ReputationServerTest, ReloadWithABadSignatureChangesNothing) {
  auto [primary, secondary] = LinkedToDemo();
  size_t identities = server_->storage().CountIdentities();
  std::string good = Witness(secondary).ReloadPath(primary.id);

  Identity wrongKey = secondary;
  wrongKey.key = std::string(40, 'f');
  Identity unknown{std::string(40, 'Z'), secondary.key};
  std::string tampered = good;
  // The first character of the nonce is changed after signing, so the signature no longer matches
  // the request.
  tampered.replace(tampered.find("nonce=") + 6, 1, "X");
  for (const std::string& path : {Witness(wrongKey).ReloadPath(primary.id), Witness(unknown).ReloadPath(primary.id),
                                  tampered, good.substr(0, good.find("&auth="))}) {
    Reply reply = Get(Https(path), server_->caPath());
    EXPECT_EQ(reply.status, 403) << path;
    EXPECT_EQ(reply.body.find(primary.key), std::string::npos);
  }
  EXPECT_EQ(server_->storage().CountIdentities(), identities);
  // The first listed user must still map to the primary identity.
  EXPECT_EQ(server_->storage().ListUsers().at(0).second, primary.id);
}

TEST_F(ReputationServerTest, ErrorReportsAreRecorded) {
  // file is a number and may be negative. A non-numeric file or a missing function gets 400, so
  // exactly one report is stored.
  Reply reply = Get(Http("/error?function=CZUVAPI::Encrypt&file=-3012&line=77&lang=en-US&version=msie-20090130"));
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(Get(Http("/error?function=f&file=x&line=1")).status, 400);
  EXPECT_EQ(Get(Http("/error?file=1&line=1")).status, 400);
  std::vector<ErrorReport> errors = server_->storage().Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].function, "CZUVAPI::Encrypt");
  EXPECT_EQ(errors[0].file, -3012);
  EXPECT_EQ(errors[0].line, 77);
  EXPECT_EQ(errors[0].lang, "en-US");
  EXPECT_EQ(errors[0].version, "msie-20090130");
}

// count=2 makes the next two registrations fail with 500 before any identity exists, and the third
// succeeds.
TEST_F(ReputationServerTest, FaultsBeforeTheWorkChangeNothing) {
  Fault("endpoint=register&status=500&count=2");
  EXPECT_EQ(Register().status, 500);
  EXPECT_EQ(Register().status, 500);
  EXPECT_EQ(server_->storage().CountIdentities(), 0u);
  EXPECT_EQ(Register().status, 200);  // the count ran out

  // drop=1 closes the connection without an answer, so curlCode is set and status stays 0. The
  // identity count stays at 1, so the dropped request registered nothing. RequestCount counts all
  // four requests, failed ones included.
  Fault("endpoint=register&drop=1");
  Reply dropped = Register();
  EXPECT_NE(dropped.curlCode, 0);
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(server_->storage().CountIdentities(), 1u);
  EXPECT_EQ(server_->RequestCount("register"), 4u);
}

TEST_F(ReputationServerTest, FaultsOnTheAnswer) {
  // A malformed answer is still a 200, but its body lacks the "/>" that closes the element.
  Fault("endpoint=register&malformed=1");
  Reply malformed = Register();
  EXPECT_EQ(malformed.status, 200);
  EXPECT_EQ(malformed.body.find("/>"), std::string::npos);

  // endpoint=* with count=-1 empties every endpoint's answers until /_control/reset clears the
  // faults.
  Fault("endpoint=*&empty=1&count=-1");
  EXPECT_TRUE(Register().body.empty());
  EXPECT_TRUE(Get(Http("/error?function=f&file=1&line=1")).body.empty());
  ASSERT_EQ(Post(Http("/_control/reset")).status, 200);
  EXPECT_FALSE(Register().body.empty());
}

TEST_F(ReputationServerTest, DelayHoldsTheAnswer) {
  Fault("endpoint=error&delay_ms=300");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(Http("/error?function=f&file=1&line=1")).status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(ReputationServerTest, StopDoesNotWaitOutADelay) {
  Fault("endpoint=error&delay_ms=60000");
  std::thread client([this] { Get(Http("/error?function=f&file=1&line=1")); });
  while (server_->RequestCount("error") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto start = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  client.join();
}

TEST_F(ReputationServerTest, ControlRefusesBadFaults) {
  // The cases are a missing endpoint, a non-numeric status, an unknown key, and a status of 42.
  for (const char* query : {"status=500", "endpoint=register&status=abc", "endpoint=register&bogus=1",
                            "endpoint=register&status=42"}) {
    EXPECT_EQ(Post(Http(std::string("/_control/fault?") + query)).status, 400) << query;
  }
}

TEST_F(ReputationServerTest, ControlExistsOnlyWhenAskedFor) {
  server_.reset();
  // A server started with false has no control endpoints: the fault request gets 404 and
  // registration is unaffected.
  StartServer(false);
  EXPECT_EQ(Post(Http("/_control/fault?endpoint=register&status=500")).status, 404);
  EXPECT_EQ(Register().status, 200);
}

TEST_F(ReputationServerTest, RestartKeepsDataAndCertificates) {
  Identity identity = Registered();
  std::string ca = server_->caPath();
  std::string before = zuvtest::ReadFile(ca);
  server_.reset();
  StartServer(true);
  // The same CA path and content after a restart keep clients' CA files valid.
  EXPECT_EQ(server_->caPath(), ca);
  EXPECT_EQ(zuvtest::ReadFile(ca), before);
  EXPECT_TRUE(server_->storage().FindIdentity(identity.id));
  EXPECT_EQ(server_->storage().ListUsers().size(), 1u);  // the demo data is not loaded again
}

}  // namespace
}  // namespace zuvserver

namespace zuvserver {
namespace {

// The stand-in browser routes every host to the server: other sites get their demo pages.
TEST(DemoSites, OtherHostsGetTheirDemoPagesAndTheServiceStaysItself) {
  struct Case {
    const char* host;
    bool service;
  };
  // Hosts are given as a Host header carries them, with a port or IPv6 brackets. The empty host
  // counts as the service; zuv.example.com, which only begins with the service's name, does not.
  const Case cases[] = {{"127.0.0.1:80", true},     {"localhost", true},        {"[::1]:8080", true},
                        {"api.zuv.example", true},   {"", true},                 {"malware.example", false},
                        {"www.example.com:81", false}, {"zuv.example.com", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsServiceHost(HostName(c.host)), c.service) << c.host;
  }
  // Host and path are HTML-escaped into the page: <, > and " become entities.
  std::string page = DemoSitePage("a<b>.example", "/x?\"y\"");
  EXPECT_NE(page.find("<h1>a&lt;b&gt;.example</h1>"), std::string::npos);
  EXPECT_NE(page.find("/x?&quot;y&quot;"), std::string::npos);
}

TEST_F(ReputationServerTest, ADemoSiteIsServedWhereTheServiceListens) {
  httplib::Client client("127.0.0.1", server_->httpPort());
  // The port is the same for both requests, and only the Host header decides between a demo page
  // and the service. A false Result means no answer came.
  httplib::Result page = client.Get("/index.html", {{"Host", "malware.example"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<h1>malware.example</h1>"), std::string::npos);
  httplib::Result service = client.Get("/index.html", {{"Host", "127.0.0.1"}});
  ASSERT_TRUE(service);
  EXPECT_EQ(service->body.find("<h1>malware.example</h1>"), std::string::npos);
}

}  // namespace
}  // namespace zuvserver
