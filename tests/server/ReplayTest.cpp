// A signed request cannot be played again: the service remembers the nonce of every signed
// request per identity, across restarts, for a month, and refuses a request whose nonce that
// identity has already used, as it refuses a bad signature.
#include <gtest/gtest.h>

#include "tests/server/ServerFixture.h"

namespace zuvserver {
namespace {

using namespace servertest;

using Replay = ServerTest;

TEST_F(Replay, EverySignedRequestIsAnsweredOnceAndRefusedWhenPlayedAgain) {
  auto [primary, secondary] = LinkedToDemo();
  Witness witness(secondary);
  struct Case {
    const char* name;
    std::string path;
    bool https;
  } cases[] = {
      {"query", witness.QueryPath(L"example.com"), false},
      {"link", witness.LinkPath(L"example.com/malware.example/"), false},
      {"submit", witness.SubmitPath(L"example.org", L"testimony_0=80"), false},
      {"reload", witness.ReloadPath(primary.id), true},
  };
  auto ask = [&](const Case& c) { return c.https ? Get(Https(c.path), server_->caPath()) : Get(Http(c.path)); };
  for (const Case& c : cases) {
    EXPECT_EQ(ask(c).status, 200) << c.name;
    Reply again = ask(c);
    EXPECT_EQ(again.status, 403) << c.name;
    EXPECT_EQ(again.body, "nonce already used\n") << c.name;
    EXPECT_EQ(again.body.find(primary.key), std::string::npos) << c.name;
  }
  EXPECT_EQ(server_->storage().Testimonies(secondary.id).size(), 1u);

  // A restart does not open the window again.
  server_.reset();
  StartServer(true);
  for (const Case& c : cases) EXPECT_EQ(ask(c).status, 403) << c.name;
  EXPECT_EQ(server_->storage().Testimonies(secondary.id).size(), 1u);
  // The add-on's next request, under a nonce of its own, is answered.
  EXPECT_EQ(Get(Http(witness.QueryPath(L"example.com"))).status, 200);
}

TEST_F(Replay, ASignedRequestWithoutAUsableNonceIsRefused) {
  auto [primary, secondary] = LinkedToDemo();
  Witness witness(secondary);
  const std::wstring reload = L"/0.4/reload?id=" + Widen(secondary.id) + L"&reload=" + Widen(primary.id) +
                              L"&eid=" + Widen(kEid);
  for (const std::wstring& nonce : {std::wstring(L""), std::wstring(L"&nonce="), std::wstring(L"&nonce=n"),
                                    L"&nonce=" + std::wstring(40, L'A'), L"&nonce=" + std::wstring(41, L'a')}) {
    Reply reply = Get(Https(witness.Build(reload + nonce)), server_->caPath());
    EXPECT_EQ(reply.status, 400) << Narrow(nonce);
    EXPECT_EQ(reply.body.find(primary.key), std::string::npos) << Narrow(nonce);
  }
}

class NonceWindow : public zuvtest::ProfileTest {
 protected:
  bool Use(const std::string& identity, const std::string& nonce, int64_t at) {
    bool fresh = false;
    EXPECT_TRUE(storage_->UseNonce(identity, nonce, at, kWindow, fresh));
    return fresh;
  }
  void Open() {
    storage_ = std::make_unique<Storage>();
    bool created = false;
    ASSERT_TRUE(storage_->Open(profile_.dir() + "/nonces.db", created));
  }

  static constexpr int64_t kWindow = 1000;
  std::unique_ptr<Storage> storage_;
};

TEST_F(NonceWindow, ANonceIsRememberedPerIdentityForTheWindowFromItsFirstUse) {
  Open();
  constexpr int64_t t0 = 1'000'000;
  struct Step {
    const char* identity;
    const char* nonce;
    int64_t at;
    bool fresh;
  } steps[] = {
      {"A", "n1", t0, true},
      {"A", "n1", t0 + 1, false},            // played again
      {"B", "n1", t0 + 2, true},             // another identity's nonce is its own
      {"A", "n2", t0 + 3, true},
      {"A", "n1", t0 + kWindow, false},      // the window counts from the first use
      {"A", "n1", t0 + kWindow + 1, true},   // past it the record was let go
      {"B", "n1", t0 + kWindow + 1, false},  // B's is younger
      {"A", "n2", t0 + kWindow + 2, false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Use(s.identity, s.nonce, s.at), s.fresh) << s.identity << " " << s.nonce << " at t0+" << s.at - t0;
  }
  storage_.reset();
  Open();
  EXPECT_FALSE(Use("A", "n1", t0 + kWindow + 2));
  EXPECT_FALSE(Use("B", "n1", t0 + kWindow + 2));
}

}  // namespace
}  // namespace zuvserver
