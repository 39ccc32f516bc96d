// Arbitrary bytes as the answers to query, link, update and submit requests: the handlers
// must neither crash nor leave a mark behind (a query's nonce or in-progress mark, a held
// document reference), whatever the answer holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "service/ZUVAPI.h"
#include "tests/service/FakeRequest.h"

namespace {

constexpr wchar_t kTarget[] = L"target.example";

class Document : public zuv::com::Object<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }
};

class Client : public CZUVAPI {
 public:
  Client() : CZUVAPI(nullptr, nullptr) {}
  void AddNonce(const std::wstring& key, const std::wstring& target) { nonces_[key] = target; }
  bool HasNonce(const std::wstring& key) const { return nonces_.count(key) != 0; }
  bool NoNonces() const { return nonces_.empty(); }
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Setup() {
  if (!std::getenv("ZUV_HOME")) {
    static char dir[] = "/tmp/zuv-fuzz-answers.XXXXXX";
    if (mkdtemp(dir)) setenv("ZUV_HOME", dir, 1);
  }
  CZUVError::SetSender(nullptr);  // reports stay local: no network while fuzzing
}

ComPtr<IXMLHTTPRequest> Answer(const std::string& body) { return ComPtr<IXMLHTTPRequest>(new zuvtest::FakeRequest(4, 200, body)); }

bool InProgress(const std::wstring& target) {
  CZUVCache::CacheNode record;
  record.Reset();
  return CZUVCache::GetInstance()->Get(target, record) && record.inprogress;
}

void Query(Client& client, const std::string& body) {
  CZUVCache::GetInstance()->Create(kTarget);
  CZUVCache::GetInstance()->SetInprogress(kTarget, 1);
  client.AddNonce(L"n", kTarget);
  Check(client.OnQueryEvent(Answer(body).get(), L"n", nullptr) == 1);
  Check(client.NoNonces());
  Check(!InProgress(kTarget));
}

void Link(Client& client, const std::string& body) {
  ComPtr<Document> document(new Document);
  document->AddRef();  // the request's reference, dropped by the handler
  std::wstring keys;
  for (int k = 0; k < 3; ++k) {
    std::wstring key = L"n-" + std::to_wstring(k), target = L"t" + std::to_wstring(k) + L".example";
    CZUVCache::GetInstance()->Create(target);
    CZUVCache::GetInstance()->SetInprogress(target, 1);
    client.AddNonce(key, target);
    keys += key + L" ";
  }
  Check(client.OnLinkEvent(Answer(body).get(), keys, document.get()) == 1);
  Check(document->AddRef() == 2);  // ours and this one
  document->Release();
  Check(client.NoNonces());  // targets the answer did not name are let go as well
  for (int k = 0; k < 3; ++k) Check(!InProgress(L"t" + std::to_wstring(k) + L".example"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  std::string body(reinterpret_cast<const char*>(data), size);
  Client client;
  Query(client, body);
  Link(client, body);
  Check(client.OnUpdateEvent(Answer(body).get(), std::wstring(), nullptr) == 1);
  Check(client.OnSubmitEvent(Answer(body).get(), L"1", nullptr) == 1);
  return 0;
}
