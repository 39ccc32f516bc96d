// Fuzz target for the target operations of CZUVCache: URLs, targets and Base32 texts from
// outside (navigated URLs, links in pages, the service's answers).
//
// The first byte chooses how the rest becomes wide text: UTF-8 (mode 0), 16-bit code units
// (mode 1, lone surrogates included) or raw 32-bit values (mode 2, beyond U+10FFFF too).
// Invariants: nothing crashes; a normalized target normalizes to itself; the encoded target
// of a host and a path decodes to host + "/" + path; Base32 decode(encode(x)) == x; the URL
// parser's quick way for plain addresses takes them apart as libcurl does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cache/ZUVCache.h"
#include "cache/ZUVUrl.h"
#include "fuzz/FuzzCheck.h"
#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"

namespace {

constexpr wchar_t kSharedHost[] = L"fuzz.example";

using zuvfuzz::Check;

std::wstring ToWide(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  std::wstring text;
  switch (data[0] % 3) {
    case 0:
      return zuv::platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    case 1:
      for (size_t i = 1; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
      return text;
    default:
      for (size_t i = 1; i + 3 < size; i += 4) {
        uint32_t value;
        std::memcpy(&value, data + i, 4);
        text += static_cast<wchar_t>(value);
      }
      return text;
  }
}

// What a text becomes after a trip through UTF-8: invalid code points turn into U+FFFD.
std::wstring ThroughUtf8(const std::wstring& text) {
  return zuv::platform::Utf8ToWide(zuv::platform::WideToUtf8(text));
}

void CheckNormalize(CZUVCache& cache, const std::wstring& target) {
  std::wstring once, twice;
  if (!cache.NormalizeTarget(target, once)) return;
  Check(once.size() <= CZUVCache::kMaxTarget, "normalized target fits the key");
  Check(cache.NormalizeTarget(once, twice), "a normalized target normalizes");
  Check(twice == once, "normalization is idempotent");
}

void CheckBase32(CZUVCache& cache, const std::wstring& text) {
  std::wstring encoded = text;
  Check(cache.EncodeBase32(encoded), "Base32 encodes any text");
  for (wchar_t c : encoded) Check((c >= L'a' && c <= L'z') || (c >= L'2' && c <= L'7'), "Base32 alphabet");
  std::wstring decoded = encoded;
  Check(cache.DecodeBase32(decoded), "Base32 decodes its own output");
  Check(decoded == ThroughUtf8(text), "Base32 round trip");

  // The encoded target of the path decodes to the host, "/" and the path.
  if (encoded.empty()) return;
  std::wstring target = L"_p_" + encoded + L"." + kSharedHost, display;
  Check(cache.DecodeTarget(target, display), "DecodeTarget of an encoded target");
  Check(display == std::wstring(kSharedHost) + L"/" + decoded, "DecodeTarget gives host/path");
}

void CheckEncodeTarget(CZUVCache& cache, const std::wstring& path) {
  std::wstring target, display;
  if (!cache.EncodeTarget(kSharedHost, path, target)) {
    Check(path.empty(), "EncodeTarget fails only for an empty path");
    return;
  }
  if (target == kSharedHost) return;
  const std::wstring tail = std::wstring(L".") + kSharedHost;
  Check(target.rfind(L"_p_", 0) == 0 && target.size() >= tail.size() + 3 &&
            target.compare(target.size() - tail.size(), tail.size(), tail) == 0,
        "encoded target is _p_ + text + . + host");
  Check(cache.DecodeTarget(target, display), "DecodeTarget of EncodeTarget");
  if (target.size() > 3 + tail.size()) {
    Check(display.rfind(std::wstring(kSharedHost) + L"/", 0) == 0, "decoded target starts with host/");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Never the user's own hive: a profile of our own unless the runner gave one.
  if (const char* home = std::getenv("ZUV_HOME"); home == nullptr || *home == 0) {
    static char folder[] = "/tmp/zuvfuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("ZUV_HOME", folder, 1);
  }
  CZUVPrefs prefs(ZUV_KEY_SHARED);
  prefs.SetStr(L"2", L"fuzz.example");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CZUVCache withIdn(true);
  static CZUVCache withoutIdn(false);
  std::wstring text = ToWide(data, size);

  ZUVCrackedUrl quick, full;
  if (ZUVCrackPlainUrl(text, quick)) {
    Check(ZUVCrackUrlByParser(text, full) && quick.scheme == full.scheme && quick.host == full.host &&
              quick.path == full.path,
          "a plain address comes apart as the parser takes it apart");
  }

  std::wstring target, display;
  if (withIdn.GetHostName(text, target)) {
    CheckNormalize(withIdn, target);
    CheckNormalize(withoutIdn, target);
    if (!target.empty()) Check(withIdn.DecodeTarget(target, display), "DecodeTarget of a target");
  }
  CheckNormalize(withIdn, text);
  CheckNormalize(withoutIdn, text);
  Check(withIdn.DecodeTarget(text, display) == !text.empty(), "DecodeTarget fails only when empty");
  CheckBase32(withIdn, text);
  CheckEncodeTarget(withIdn, text);
  std::wstring decoded = text;
  withIdn.DecodeBase32(decoded);
  return 0;
}
