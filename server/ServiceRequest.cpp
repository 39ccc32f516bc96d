// Sections: parsing the request target; the MAC; decryption and batches.
#include "server/ServiceRequest.h"

#include <openssl/crypto.h>

#include "service/ZUVCrypto.h"

namespace zuvserver {

namespace {

// Accepts both cases, so escapes such as "%2f" and "%2F" both decode; WitnessKeyBytes only calls
// it after IsLowerHex has passed.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kAuth = "&auth=";

}  // namespace

// Uppercase digits fail, so a MAC or key sent as "AB12..." is rejected rather than normalised.
bool IsLowerHex(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool PercentDecode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the '%': "a%4" (size 3, i 1) fails, while "%41" (size 3, i 0)
    // decodes to 'A'.
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>((high << 4) | low);
    i += 2;
  }
  return true;
}

// --- Parsing the request target -------------------------------------------------------
bool ServiceRequest::Parse(std::string_view target) {
  // Every field is reset first, so an object reused after a failed parse keeps nothing from
  // before.
  path_.clear();
  params_.clear();
  signedPart_.clear();
  auth_.clear();
  if (target.empty() || target[0] != '/') return false;

  // The MAC is the last parameter; what precedes it is what the client signed.
  std::string_view query;
  size_t mark = target.find('?');
  // The last "&auth=" counts only when it lies after the '?'. Since it starts with '&',
  // "/p?auth=..." is not signed. Everything after it must be exactly 40 lowercase hex digits, so
  // "/c?h=x&auth=<mac>&z=1" fails the whole parse.
  size_t authAt = target.rfind(kAuth);
  if (mark != std::string_view::npos && authAt != std::string_view::npos && authAt > mark) {
    std::string_view mac = target.substr(authAt + kAuth.size());
    if (!IsLowerHex(mac, 40)) return false;
    auth_ = mac;
    signedPart_ = target.substr(0, authAt);
    // The MAC is cut off so it never appears among the parameters.
    target = target.substr(0, authAt);
  }
  if (mark != std::string_view::npos) {
    query = target.substr(mark + 1);
    target = target.substr(0, mark);
  }
  // The path is decoded only after splitting at '?', so "%3F" stays inside the path.
  if (!PercentDecode(target, path_)) return false;

  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pairs from "&&" or a trailing '&' are skipped. A pair without '=' gets an empty value.
    // Name and value are decoded after splitting, so an escaped '&' or '=' stays inside them.
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name, value;
    if (!PercentDecode(pair.substr(0, eq), name)) return false;
    if (eq != std::string_view::npos && !PercentDecode(pair.substr(eq + 1), value)) return false;
    params_.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

const std::string* ServiceRequest::Param(std::string_view name) const {
  for (const auto& [n, v] : params_) {
    if (n == name) return &v;
  }
  return nullptr;
}

// --- The MAC --------------------------------------------------------------------------
bool WitnessKeyBytes(const std::string& hexKey, unsigned char key[20]) {
  if (!IsLowerHex(hexKey, 40)) return false;
  for (size_t i = 0; i < 20; ++i) {
    key[i] = static_cast<unsigned char>((HexValue(hexKey[2 * i]) << 4) | HexValue(hexKey[2 * i + 1]));
  }
  return true;
}

// The MAC covers the signed part byte for byte as sent, before any percent-decoding.
bool ServiceRequest::VerifyMac(const std::string& hexKey) const {
  unsigned char key[20], mac[kZUVDigestSize], sent[kZUVDigestSize];
  if (!IsSigned() || !WitnessKeyBytes(hexKey, key)) return false;
  bool ok = WitnessKeyBytes(auth_, sent) && ZUVHmacSha1(key, sizeof key, signedPart_.data(), signedPart_.size(), mac) &&
            CRYPTO_memcmp(mac, sent, sizeof mac) == 0;
  OPENSSL_cleanse(key, sizeof key);
  return ok;
}

// --- Decryption and batches -----------------------------------------------------------
bool DecryptTarget(const std::string& hexKey, const std::string& nonce, const std::string& encrypted,
                   std::string& plain) {
  // Cleared first, so every failure returns with an empty result.
  plain.clear();
  unsigned char key[20], nonceKey[kZUVDigestSize];
  if (nonce.empty() || !WitnessKeyBytes(hexKey, key)) return false;
  // The RC4 key for each nonce is HMAC-SHA1(witness key, nonce). The text is Base64-decoded and,
  // when not empty, deciphered in place.
  bool ok = ZUVHmacSha1(key, sizeof key, nonce.data(), nonce.size(), nonceKey) &&
            ZUVBase64Decode(encrypted, plain) && !plain.empty() &&
            ZUVRC4(nonceKey, sizeof nonceKey, plain.data(), plain.size());
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(nonceKey, sizeof nonceKey);
  // Partly decoded or deciphered bytes are discarded on failure.
  if (!ok) plain.clear();
  return ok;
}

// "a//b/" gives {"a", "b"}, and a last host without a trailing slash is kept: "a/b" gives {"a",
// "b"}.
std::vector<std::string> SplitBatch(std::string_view batch) {
  std::vector<std::string> hosts;
  while (!batch.empty()) {
    size_t slash = batch.find('/');
    std::string_view host = batch.substr(0, slash);
    if (!host.empty()) hosts.emplace_back(host);
    if (slash == std::string_view::npos) break;
    batch = batch.substr(slash + 1);
  }
  return hosts;
}

}  // namespace zuvserver
