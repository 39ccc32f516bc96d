// Building one signed query URL as the service client does (nonce, target encryption,
// escaping, common suffix, MAC), beside one plain HMAC-SHA1 of a text of the same length.
#include <benchmark/benchmark.h>

#include <string>

#include "service/ZUVAPI.h"
#include "service/ZUVCrypto.h"

namespace {

class BenchClient : public CZUVAPI {
 public:
  BenchClient() : CZUVAPI(nullptr, nullptr) {
    witnessId_ = L"0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ";
    witnessKey_ = L"00112233445566778899aabbccddeeff00112233";
  }
  const std::wstring& id() const { return witnessId_; }
};

std::wstring BuildQuery(BenchClient& api, const std::wstring& target) {
  std::wstring nonce, encrypted = target;
  if (!api.GetNonce(nonce) || !api.Encrypt(encrypted, nonce) || !CZUVAPI::Escape(encrypted)) return {};
  std::wstring url = L"/0.4/query?id=" + api.id() + L"&nonce=" + nonce + L"&target=" + encrypted;
  CZUVAPI::AppendCommonParameters(url);
  if (!api.AuthenticateQuery(url)) return {};
  return L"http://api.zuv.example" + url;
}

void BM_SignedQueryUrl(benchmark::State& state) {
  BenchClient api;
  for (auto _ : state) {
    std::wstring url = BuildQuery(api, L"www.example.com");
    if (url.empty()) state.SkipWithError("signing failed");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_SignedQueryUrl);

// Baseline: one HMAC-SHA1 over as many bytes as the signed query's path and query.
void BM_PlainHmacSha1(benchmark::State& state) {
  BenchClient api;
  std::wstring url = BuildQuery(api, L"www.example.com");
  std::string text(url.size() - std::wstring(L"http://api.zuv.example").size(), 'q');
  const uint8_t key[20] = {1, 2, 3};
  for (auto _ : state) {
    uint8_t mac[kZUVDigestSize];
    benchmark::DoNotOptimize(ZUVHmacSha1(key, sizeof key, text.data(), text.size(), mac));
    benchmark::DoNotOptimize(mac);
  }
}
BENCHMARK(BM_PlainHmacSha1);

}  // namespace

BENCHMARK_MAIN();
