// The service in-process on ephemeral ports, spoken to over real HTTP and HTTPS the way the
// add-on speaks to it: registration, reload, error reports, signatures that fail, TLS that
// is checked, and the fault injection tests rely on.
#include <gtest/gtest.h>

#include <chrono>

#include "server/ReputationServer.h"
#include "service/ZUVAPI.h"
#include "tests/server/Http.h"
#include "tests/support/Profile.h"

namespace zuvserver {
namespace {

using servertest::Attribute;
using servertest::Get;
using servertest::Post;
using servertest::Reply;

const std::string kEid = "0123456789abcdef0123456789abcdef01234567";

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Signs as the add-on does, with a given identity.
class Witness : public CZUVAPI {
 public:
  explicit Witness(const Identity& identity) : CZUVAPI(nullptr, nullptr) {
    witnessId_ = Widen(identity.id);
    witnessKey_ = Widen(identity.key);
  }
  std::string ReloadPath(const std::string& reload) {
    std::wstring nonce;
    GetNonce(nonce);
    std::wstring path = L"/0.4/reload?id=" + witnessId_ + L"&nonce=" + nonce + L"&reload=" + Widen(reload) +
                        L"&eid=" + Widen(kEid);
    AppendCommonParameters(path);
    return AuthenticateQuery(path) ? Narrow(path) : std::string();
  }
};

class ReputationServerTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override { StartServer(true); }

  void StartServer(bool testControl) {
    ServerOptions options;
    options.dataDir = profile_.dir() + "/server";
    options.testControl = testControl;
    server_ = std::make_unique<ReputationServer>(options);
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
  }

  std::string Http(const std::string& path) { return "http://127.0.0.1:" + std::to_string(server_->httpPort()) + path; }
  std::string Https(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(server_->httpsPort()) + path;
  }
  Reply Register() {
    return Get(Https("/0.4/register?nonce=" + std::string(40, 'a') + "&eid=" + kEid +
                     "&lang=en-US&version=msie-20090130"),
               server_->caPath());
  }
  Identity Registered() {
    Reply reply = Register();
    return Identity{Attribute(reply.body, "register", "id"), Attribute(reply.body, "register", "key")};
  }
  void Fault(const std::string& query) {
    Reply reply = Post(Http("/_control/fault?" + query));
    ASSERT_EQ(reply.status, 200) << query << ": " << reply.body;
  }
  std::string DemoReload() { return server_->storage().ListUsers().at(0).second; }

  std::unique_ptr<ReputationServer> server_;
};

TEST_F(ReputationServerTest, ReadyLineNamesBothListenersAndTheCa) {
  EXPECT_EQ(server_->ReadyLine(), "zuv-server ready http://127.0.0.1:" + std::to_string(server_->httpPort()) +
                                      " https://127.0.0.1:" + std::to_string(server_->httpsPort()) +
                                      " ca=" + server_->caPath());
  EXPECT_GT(server_->storage().CountRatedTargets(), 100u);
  EXPECT_FALSE(server_->storage().Ratings("example.com").empty());
}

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

TEST_F(ReputationServerTest, TlsIsCheckedAgainstTheTestCa) {
  // Without the test CA the system store does not know the server: verification fails.
  Reply reply = Get(Https("/0.4/register?nonce=n&eid=" + kEid));
  EXPECT_NE(reply.curlCode, 0);
  EXPECT_EQ(server_->storage().CountIdentities(), 0u);
}

TEST_F(ReputationServerTest, ReloadAnswersTheIdentityBoundToTheAccount) {
  Witness witness(Registered());
  Reply first = Get(Https(witness.ReloadPath(DemoReload())), server_->caPath());
  ASSERT_EQ(first.status, 200) << first.body;
  Identity bound{Attribute(first.body, "reload", "id"), Attribute(first.body, "reload", "key")};
  EXPECT_EQ(bound.id.size(), 40u);
  EXPECT_TRUE(IsLowerHex(bound.key, 40));

  // Another installation of the same user gets the same pair.
  Witness other(Registered());
  Reply second = Get(Https(other.ReloadPath(DemoReload())), server_->caPath());
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(Attribute(second.body, "reload", "id"), bound.id);
  EXPECT_EQ(Attribute(second.body, "reload", "key"), bound.key);
  // And the bound pair signs requests itself.
  Witness rebound(bound);
  EXPECT_EQ(Get(Https(rebound.ReloadPath(DemoReload())), server_->caPath()).status, 200);
}

TEST_F(ReputationServerTest, ReloadWithABadSignatureChangesNothing) {
  Identity identity = Registered();
  size_t identities = server_->storage().CountIdentities();
  std::string good = Witness(identity).ReloadPath(DemoReload());

  Identity wrongKey = identity;
  wrongKey.key = std::string(40, 'f');
  Identity unknown{std::string(40, 'Z'), identity.key};
  std::string tampered = good;
  tampered.replace(tampered.find("nonce=") + 6, 1, "X");
  for (const std::string& path : {Witness(wrongKey).ReloadPath(DemoReload()), Witness(unknown).ReloadPath(DemoReload()),
                                  tampered, good.substr(0, good.find("&auth="))}) {
    Reply reply = Get(Https(path), server_->caPath());
    EXPECT_EQ(reply.status, 403) << path;
    EXPECT_EQ(Attribute(reply.body, "reload", "key"), "");
  }
  EXPECT_EQ(server_->storage().CountIdentities(), identities);
  EXPECT_FALSE(server_->storage().IdentityOfUser(1));
  // An unknown reload value is refused as well, signed or not.
  EXPECT_EQ(Get(Https(Witness(identity).ReloadPath("nobody")), server_->caPath()).status, 403);
  EXPECT_EQ(server_->storage().CountIdentities(), identities);
}

TEST_F(ReputationServerTest, ErrorReportsAreRecorded) {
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

TEST_F(ReputationServerTest, FaultsBeforeTheWorkChangeNothing) {
  Fault("endpoint=register&status=500&count=2");
  EXPECT_EQ(Register().status, 500);
  EXPECT_EQ(Register().status, 500);
  EXPECT_EQ(server_->storage().CountIdentities(), 0u);
  EXPECT_EQ(Register().status, 200);  // the count ran out

  Fault("endpoint=register&drop=1");
  Reply dropped = Register();
  EXPECT_NE(dropped.curlCode, 0);
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(server_->storage().CountIdentities(), 1u);
  EXPECT_EQ(server_->RequestCount("register"), 4u);
}

TEST_F(ReputationServerTest, FaultsOnTheAnswer) {
  Fault("endpoint=register&malformed=1");
  Reply malformed = Register();
  EXPECT_EQ(malformed.status, 200);
  EXPECT_EQ(malformed.body.find("/>"), std::string::npos);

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

TEST_F(ReputationServerTest, ControlRefusesBadFaults) {
  for (const char* query : {"status=500", "endpoint=register&status=abc", "endpoint=register&bogus=1",
                            "endpoint=register&status=42"}) {
    EXPECT_EQ(Post(Http(std::string("/_control/fault?") + query)).status, 400) << query;
  }
}

TEST_F(ReputationServerTest, ControlExistsOnlyWhenAskedFor) {
  server_.reset();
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
  EXPECT_EQ(server_->caPath(), ca);
  EXPECT_EQ(zuvtest::ReadFile(ca), before);
  EXPECT_TRUE(server_->storage().FindIdentity(identity.id));
  EXPECT_EQ(server_->storage().ListUsers().size(), 1u);
}

}  // namespace
}  // namespace zuvserver
