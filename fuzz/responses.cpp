// Arbitrary bytes as the service's answer documents: the register and reload handlers and
// the notice readers must neither crash nor leave a mark behind (the request mutex held, a
// completion object or a nonce entry left over).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Text.h"
#include "service/ZUVAPI.h"
#include "tests/service/FakeRequest.h"

namespace {

class Toolbar : public IZUVToolbar {
 public:
  bool UpdateBar(uint32_t) override { return true; }
  bool UpdateMy() override { return true; }
  void SetServerMessage(const ZUVServerMessage&) override {}
  void ClearUserInfo() override {}
  bool AddUserInfo(const ZUVUserInfo&) override { return true; }
};

class Cache : public IZUVSharedCache {
 public:
  bool NormalizeTarget(const std::wstring&, std::wstring&) override { return false; }
  bool Create(const std::wstring&) override { return false; }
  bool Get(const std::wstring&, CZUVCache::CacheNode&) override { return false; }
  bool SetInprogress(const std::wstring&, int) override { return true; }
  bool SetStatus(const std::wstring&, uint32_t) override { return false; }
  bool SetUpdated(const std::wstring&, uint64_t) override { return false; }
  bool SetData(const std::wstring&, const int32_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
               uint32_t) override {
    return false;
  }
  bool Invalidate() override { return true; }
};

class Client : public CZUVAPI {
 public:
  explicit Client(IZUVToolbar* bar) : CZUVAPI(bar, nullptr) {}
  using CZUVAPI::TryTakeReMutex;
  bool Clean() const { return !HoldsReMutex() && requests_.empty() && nonces_.empty(); }
  void AddNonce(const std::wstring& nonce) { nonces_[nonce] = L"target.example"; }
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Setup() {
  if (!std::getenv("ZUV_HOME")) {
    static char dir[] = "/tmp/zuv-fuzz-responses.XXXXXX";
    if (mkdtemp(dir)) setenv("ZUV_HOME", dir, 1);
  }
  CZUVError::SetSender(nullptr);  // reports stay local: no network while fuzzing
}

// The handler on an answer, as after sending: the mutex is taken first.
void Answer(Client& client, const std::string& body, bool reload) {
  Check(client.CreateReMutex() && client.TryTakeReMutex());
  ComPtr<IXMLHTTPRequest> request(new zuvtest::FakeRequest(4, 200, body));
  int result = reload ? client.OnReloadEvent(request.get(), L"r", nullptr)
                      : client.OnRegisterEvent(request.get(), std::wstring(), nullptr);
  Check(result == 1);
  Check(client.Clean());
}

void Notices(Client& client, const std::string& body) {
  ComPtr<IXMLDOMDocument> document;
  if (!zuv::msxml::ParseXmlDocument(body, document)) return;
  for (const wchar_t* tag : {L"message", L"user", L"status"}) {
    ComPtr<IXMLDOMNodeList> list;
    if (FAILED(document->getElementsByTagName(tag, list))) continue;
    if (tag[0] == L'm') client.ParseMessages(list.get());
    if (tag[0] == L'u') client.ParseUsers(list.get());
    if (tag[0] == L's') client.ParseStatus(list.get());
  }
}

// Every blank-separated token added as a nonce, then the same text cleared: nothing is left.
void Nonces(Client& client, const std::string& body) {
  std::wstring text = zuv::platform::Utf8ToWide(body);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L' ', start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) client.AddNonce(text.substr(start, end - start));
    start = end + 1;
  }
  client.ClearNonces(text);
  Check(client.Clean());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  std::string body(reinterpret_cast<const char*>(data), size);
  Toolbar toolbar;
  Cache cache;
  Client client(&toolbar);
  client.SetSharedCache(&cache);
  Answer(client, body, false);
  Answer(client, body, true);
  Notices(client, body);
  Nonces(client, body);
  return 0;
}
