/*
 * Helpers that run the reputation server inside a test and build requests for it. Witness::Build
 * fills a request template with a fresh nonce and the encrypted, escaped secret, then appends the
 * common parameters and the MAC through the inherited client code. ServerTest starts the server in
 * SetUp and derives loopback URLs from its ports, so every other helper needs StartServer to have
 * run first.
 */
#include "tests/server/ServerFixture.h"

namespace servertest {

namespace {

// Each search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string Witness::Build(std::wstring format, const std::wstring& secret, bool sign) {
  std::wstring nonce;
  // Every failure returns an empty string rather than a partial path; lastNonce keeps the nonce so
  // tests can compare it with the one the server echoes.
  if (!GetNonce(nonce)) return {};
  lastNonce = Narrow(nonce);
  if (!secret.empty()) {
    std::wstring encrypted = secret;
    if (!Encrypt(encrypted, nonce) || !Escape(encrypted)) return {};
    // {secret} is filled before {nonce}; without a secret its placeholder stays in the path as
    // written.
    ReplaceAll(format, L"{secret}", encrypted);
  }
  ReplaceAll(format, L"{nonce}", nonce);
  AppendCommonParameters(format);
  // With sign false the path carries no MAC, which the refusal tests rely on.
  if (sign && !AuthenticateQuery(format)) return {};
  return Narrow(format);
}

void ServerTest::StartServer(bool testControl) {
  zuvserver::ServerOptions options;
  options.dataDir = profile_.dir() + "/server";
  options.testControl = testControl;
  server_ = std::make_unique<zuvserver::ReputationServer>(options);
  std::string error;
  ASSERT_TRUE(server_->Start(error)) << error;
}

std::string ServerTest::Http(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server_->httpPort()) + path;
}

std::string ServerTest::Https(const std::string& path) {
  return "https://127.0.0.1:" + std::to_string(server_->httpsPort()) + path;
}

Reply ServerTest::Register() {
  return Get(Https("/0.4/register?nonce=" + std::string(40, 'a') + "&eid=" + kEid + "&lang=en-US&version=msie-20090130"),
             server_->caPath());
}

zuvserver::Identity ServerTest::Registered() {
  Reply reply = Register();
  return zuvserver::Identity{Attribute(reply.body, "register", "id"), Attribute(reply.body, "register", "key")};
}

std::pair<zuvserver::Identity, zuvserver::Identity> ServerTest::LinkedToDemo() {
  zuvserver::Storage& storage = server_->storage();
  zuvserver::Identity primary = Registered(), secondary = Registered();
  std::optional<int64_t> demo = storage.FindUser("demo");
  // EXPECT rather than ASSERT because the function returns a value; the && chain stops at the
  // first failing step.
  EXPECT_TRUE(demo && storage.LinkIdentity(primary.id, *demo) && storage.LinkIdentity(secondary.id, *demo) &&
              storage.SetPrimaryIdentity(*demo, primary.id));
  return {primary, secondary};
}

void ServerTest::Fault(const std::string& query) {
  Reply reply = Post(Http("/_control/fault?" + query));
  ASSERT_EQ(reply.status, 200) << query << ": " << reply.body;
}

}  // namespace servertest
