// Sections: SHA-0; HMAC-SHA1 and RC4 from the crypto library; Base64 without padding.
#include "service/ZUVCrypto.h"

// RC4's low-level call is deprecated in the crypto library's current API but still exported;
// the higher-level cipher interface would need the legacy provider loaded for it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rc4.h>

#include <array>
#include <cstring>

// --- SHA-0 ----------------------------------------------------------------------------
namespace {

// n must be 1 through 31, as both uses (5 and 30) are. An n of 0 would shift by 32.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Sha0Block(uint32_t h[5], const uint8_t* block) {
  uint32_t w[80];
  // The sixteen message words are read big-endian.
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
           (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
  }
  // The one difference from SHA-1: no rotation of the expanded word.
  for (int i = 16; i < 80; ++i) w[i] = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];

  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    // The four 20-round stages use the same functions and constants as SHA-1.
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

void ZUVSha0(const void* data, size_t size, uint8_t digest[kZUVDigestSize]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  // Full 64-byte blocks are hashed straight from the input, and the rest goes to tail.
  for (; left >= 64; left -= 64, p += 64) Sha0Block(h, p);

  // Padding: 0x80, zeros, the bit length big-endian in the last eight bytes.
  uint8_t tail[128] = {};
  if (left > 0) std::memcpy(tail, p, left);
  tail[left] = 0x80;
  // The length needs eight bytes after the 0x80, so 55 or fewer leftover bytes fit one block and
  // more need two. With 60 leftover, 0x80 lands at 60 and the length at bytes 120–127. Size 0
  // gives one block starting with 0x80.
  size_t tailSize = left < 56 ? 64 : 128;
  uint64_t bits = uint64_t(size) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = uint8_t(bits >> (8 * i));
  Sha0Block(h, tail);
  if (tailSize == 128) Sha0Block(h, tail + 64);

  // The digest is the five state words, each written big-endian.
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = uint8_t(h[i] >> 24);
    digest[4 * i + 1] = uint8_t(h[i] >> 16);
    digest[4 * i + 2] = uint8_t(h[i] >> 8);
    digest[4 * i + 3] = uint8_t(h[i]);
  }
}

// --- HMAC-SHA1 and RC4 ----------------------------------------------------------------
bool ZUVHmacSha1(const void* key, size_t keySize, const void* data, size_t size,
                 uint8_t mac[kZUVDigestSize]) {
  if (keySize > INT32_MAX) return false;
  unsigned int macSize = 0;
  // Fetched once: the implicit fetch behind EVP_sha1() costs a lookup under a lock per call.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  // A failed fetch stays null in the static, so every later call returns false.
  if (!sha1) return false;
  static const uint8_t kNothing = 0;
  // An empty message still passes a valid pointer, so null data with size 0 is accepted.
  const auto* bytes = size ? static_cast<const unsigned char*>(data) : &kNothing;
  return HMAC(sha1, key, static_cast<int>(keySize), bytes, size, mac, &macSize) != nullptr &&
         macSize == kZUVDigestSize;
}

bool ZUVRC4(const void* key, size_t keySize, void* data, size_t size) {
  // An empty key is rejected. The data is encrypted in place, and the key state is wiped
  // afterwards.
  if (keySize == 0 || keySize > INT32_MAX) return false;
  RC4_KEY state;
  RC4_set_key(&state, static_cast<int>(keySize), static_cast<const unsigned char*>(key));
  if (size) RC4(&state, size, static_cast<unsigned char*>(data), static_cast<unsigned char*>(data));
  std::memset(&state, 0, sizeof state);
  return true;
}

// --- Base64 ---------------------------------------------------------------------------
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, which decoding rejects.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string ZUVBase64Encode(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  // This is the exact unpadded length: 3 bytes give 4 characters, and 4 bytes give 6.
  out.reserve((size * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and two give three, with no '='. "M" encodes as "TQ"
  // and "Ma" as "TWE".
  if (size - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
  } else if (size - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

bool ZUVBase64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single leftover character carries only 6 bits, never a whole byte, so such lengths fail.
  if (text.size() % 4 == 1) return false;
  bytes.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int8_t v = kDecode[static_cast<uint8_t>(c)];
    // Any character outside the alphabet, whitespace included, fails the whole decode. bytes then
    // keeps what was decoded so far.
    if (v < 0) return false;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    // Each time 8 bits gather, one byte is emitted. Fewer than 8 bits left at the end are the
    // encoder's zero fill and are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return true;
}
