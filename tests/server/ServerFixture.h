// The service in-process for a test: a fresh data folder in the test's profile, ephemeral
// ports, the control endpoints on, and a witness that signs and encrypts as the add-on does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/ReputationServer.h"
#include "service/ZUVAPI.h"
#include "tests/server/Http.h"
#include "tests/support/Profile.h"

namespace servertest {

inline const std::string kEid = "0123456789abcdef0123456789abcdef01234567";

inline std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
inline std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Builds requests with the add-on's own signing code under a given identity.
class Witness : public CZUVAPI {
 public:
  explicit Witness(const zuvserver::Identity& identity) : CZUVAPI(nullptr, nullptr) {
    witnessId_ = Widen(identity.id);
    witnessKey_ = Widen(identity.key);
  }
  std::string id() const { return Narrow(witnessId_); }

  // `format` holds "{nonce}" and, when `secret` is given, "{secret}" for its encrypted form.
  std::string Build(std::wstring format, const std::wstring& secret = L"", bool sign = true);
  std::string ReloadPath(const std::string& reload) {
    return Build(L"/0.4/reload?id=" + witnessId_ + L"&nonce={nonce}&reload=" + Widen(reload) + L"&eid=" +
                 Widen(kEid));
  }
  std::string QueryPath(const std::wstring& target) {
    return Build(L"/0.4/query?id=" + witnessId_ + L"&nonce={nonce}&target={secret}", target);
  }
  std::string LinkPath(const std::wstring& batch) {
    return Build(L"/0.4/link?id=" + witnessId_ + L"&nonce={nonce}&hosts={secret}", batch);
  }
  std::string SubmitPath(const std::wstring& target, const std::wstring& testimonies) {
    return Build(L"/0.4/submit?id=" + witnessId_ + L"&nonce={nonce}&target={secret}&" + testimonies, target);
  }
  std::string lastNonce;
};

class ServerTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override { StartServer(true); }
  void StartServer(bool testControl);

  std::string Http(const std::string& path);
  std::string Https(const std::string& path);
  Reply Register();
  zuvserver::Identity Registered();
  void Fault(const std::string& query);
  // Two registered identities linked to the demo user, the first its primary one.
  std::pair<zuvserver::Identity, zuvserver::Identity> LinkedToDemo();

  std::unique_ptr<zuvserver::ReputationServer> server_;
};

}  // namespace servertest
