// Request signing and encoding: the nonce, the witness MAC over a request's path and query,
// target encryption (RC4 keyed by the MAC of the nonce, then Base64 without padding), URL
// escaping and unescaping, and the common suffix of every request.
//
// Sections: nonce; hex; MAC; encryption and Base64; escaping; common parameters.
#include <cstring>

#include "foundation/ZUVFoundation.h"
#include "platform/com/Com.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Process.h"
#include "service/ZUVAPI.h"
#include "service/ZUVCrypto.h"

namespace zp = zuv::platform;

// --- Nonce ----------------------------------------------------------------------------
bool CZUVAPI::GetNonce(std::wstring& nonce) {
  // Returns true whenever no exception escapes, with or without the GUID. The tick passes on only
  // its low 32 bits.
  try {
    ZUV_TRACE(L"CZUVAPI::GetNonce()\n");
    GUID guid;
    const bool made = SUCCEEDED(CoCreateGuid(guid));
    if (!made) ZUV_TRACE(L"CZUVAPI::GetNonce: CoCreateGuid failed\n");
    // The object's low 32 bits stand in for its address; only its presence counts.
    auto object = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
    ComposeNonce(made ? &guid : nullptr, static_cast<uint32_t>(zp::MonotonicMs()), zp::CurrentProcessId(),
                 zp::CurrentThreadId(), object, nonce);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::GetNonce", false)
}

void CZUVAPI::ComposeNonce(const GUID* guid, uint32_t tick, uint32_t process, uint32_t thread, uint32_t object,
                           std::wstring& nonce) {
  // Builds the text from the GUID as 32 hex digits, left out when guid is null. Then come tick,
  // process, thread and object as eight hex digits each, then kVersionNumber. The nonce is the hex
  // of the SHA-0 digest of that text.
  std::wstring text;
  if (guid) {
    text = ZUVFormat(L"%08lx%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", guid->Data1, guid->Data2, guid->Data3,
                     guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3], guid->Data4[4],
                     guid->Data4[5], guid->Data4[6], guid->Data4[7]);
  }
  text += ZUVFormat(L"%08x%08x%08x%08x%s", tick, process, thread, object, kVersionNumber);

  std::string utf16le;
  utf16le.reserve(text.size() * 2);
  // Each character gives its low byte and then its next byte, so L"A" becomes 0x41 0x00. Any bits
  // above the low 16 are dropped.
  for (wchar_t c : text) {
    utf16le += static_cast<char>(c & 0xFF);
    utf16le += static_cast<char>((c >> 8) & 0xFF);
  }
  uint8_t digest[kZUVDigestSize];
  ZUVSha0(utf16le.data(), utf16le.size(), digest);
  BinToHex(nonce, digest);
}

// --- Hex ------------------------------------------------------------------------------
void CZUVAPI::BinToHex(std::wstring& text, const uint8_t bytes[kMacSize]) {
  // Writes the high nibble first, in lowercase: 0x3c becomes "3c". text is replaced with 2 ×
  // kMacSize characters.
  try {
    ZUV_TRACE(L"CZUVAPI::BinToHex()\n");
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    text.clear();
    text.reserve(2 * kMacSize);
    for (size_t i = 0; i < kMacSize; ++i) {
      text += kDigits[bytes[i] >> 4];
      text += kDigits[bytes[i] & 0x0F];
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVAPI::BinToHex")
}

// The text is the witness key more often than not: never traced.
void CZUVAPI::HexToBin(uint8_t bytes[kMacSize], const std::wstring& text) {
  ZUV_TRACE(L"CZUVAPI::HexToBin()\n");
  // 'a' through 'f' give 10 through 15, and '0' through '9' give their digit value.
  auto value = [](wchar_t c) { return c >= L'a' ? c - L'a' + 10 : c - L'0'; };
  // Counts down from kMacSize − 1. Text shorter than 2 × kMacSize reads as if padded with '0' on
  // the right, so "a5" sets byte 0 to 0xa5 and every other byte to 0. Characters past that length
  // are ignored.
  for (size_t i = kMacSize; i-- > 0;) {
    wchar_t high = 2 * i < text.size() ? text[2 * i] : L'0';
    wchar_t low = 2 * i + 1 < text.size() ? text[2 * i + 1] : L'0';
    bytes[i] = static_cast<uint8_t>((value(high) << 4) + (value(low) & 0x0F));
  }
}

// --- MAC ------------------------------------------------------------------------------
bool CZUVAPI::ComputeWitnessMAC(const std::wstring& data, uint8_t mac[kMacSize]) {
  try {
    ZUV_TRACE(L"CZUVAPI::ComputeWitnessMAC(\"%s\")\n", data);
    // Needs the key that IsReady loads. The decoded stack copy is wiped whichever way the MAC step
    // ends.
    if (witnessKey_.size() != kWitnessLength) {
      ZUV_TRACE(L"CZUVAPI::ComputeWitnessMAC: Invalid key\n");
      return false;
    }
    uint8_t key[kMacSize];
    HexToBin(key, witnessKey_);
    std::string bytes;
    bool ok = false;
    // Data that ZUVUCS2ToASCII cannot convert fails the MAC.
    if (!ZUVUCS2ToASCII(data, bytes)) {
      ZUV_TRACE(L"CZUVAPI::ComputeWitnessMAC: ZUVUCS2ToASCII failed\n");
    } else if (!ZUVHmacSha1(key, sizeof key, bytes.data(), bytes.size(), mac)) {
      ZUV_TRACE(L"CZUVAPI::ComputeWitnessMAC: HMAC failed\n");
    } else {
      ok = true;
    }
    std::memset(key, 0, sizeof key);
    return ok;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::ComputeWitnessMAC", false)
}

bool CZUVAPI::Authenticate(const std::wstring& data, std::wstring& text) {
  try {
    ZUV_TRACE(L"CZUVAPI::Authenticate(\"%s\")\n", data);
    uint8_t mac[kMacSize];
    if (!ComputeWitnessMAC(data, mac)) {
      ZUV_TRACE(L"CZUVAPI::Authenticate: ComputeWitnessMAC failed\n");
      return false;
    }
    BinToHex(text, mac);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::Authenticate", false)
}

bool CZUVAPI::AuthenticateQuery(std::wstring& query) {
  // Appends "&auth=" and the hex MAC of the query as it stood. Everything before the suffix is
  // covered, and the auth value itself is not. query is unchanged on failure.
  try {
    ZUV_TRACE(L"CZUVAPI::AuthenticateQuery(\"%s\")\n", query);
    std::wstring mac;
    if (!Authenticate(query, mac)) {
      ZUV_TRACE(L"CZUVAPI::AuthenticateQuery: Authenticate failed\n");
      return false;
    }
    query += L"&auth=";
    query += mac;
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::AuthenticateQuery", false)
}

// --- Encryption and Base64 ------------------------------------------------------------
bool CZUVAPI::Encrypt(std::wstring& text, const std::wstring& nonce) {
  // The RC4 key is the witness MAC of the nonce. The bytes are encrypted in place, then encoded as
  // unpadded Base64. text is replaced only when every step succeeds.
  try {
    ZUV_TRACE(L"CZUVAPI::Encrypt(\"%s\", \"%s\")\n", text, nonce);
    uint8_t key[kMacSize];
    if (!ComputeWitnessMAC(nonce, key)) {
      ZUV_TRACE(L"CZUVAPI::Encrypt: ComputeWitnessMAC failed\n");
      return false;
    }
    std::string bytes;
    if (!ZUVUCS2ToASCII(text, bytes)) {
      ZUV_TRACE(L"CZUVAPI::Encrypt: ZUVUCS2ToASCII failed\n");
      return false;
    }
    bool ok = ZUVRC4(key, sizeof key, bytes.data(), bytes.size());
    // The key is wiped before encoding, whether or not RC4 succeeded.
    std::memset(key, 0, sizeof key);
    std::wstring encoded;
    if (!ok || !Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), encoded)) {
      ZUV_TRACE(L"CZUVAPI::Encrypt: Encode failed\n");
      return false;
    }
    text = std::move(encoded);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::Encrypt", false)
}

bool CZUVAPI::Encode(const uint8_t* bytes, size_t count, std::wstring& text) {
  try {
    ZUV_TRACE(L"CZUVAPI::Encode(%u)\n", count);
    // A null pointer is accepted only with count 0, which encodes to empty text.
    if (bytes == nullptr && count != 0) {
      ZUV_TRACE(L"CZUVAPI::Encode: Base64Encode failed\n");
      return false;
    }
    std::string encoded = ZUVBase64Encode(bytes, count);
    text.assign(encoded.begin(), encoded.end());
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::Encode", false)
}

// --- Escaping -------------------------------------------------------------------------
namespace {

// The bytes a URL must carry as %xx besides controls, blank and anything above 0x7e.
constexpr bool IsUnsafeSign(unsigned byte) {
  switch (byte) {
    case '"': case '#': case '$': case '&': case '+': case ',': case ';': case '<':
    case '=': case '>': case '?': case '[': case '\\': case ']': case '^': case '`':
    case '{': case '|': case '}': case '@': case ' ':
      return true;
    default:
      return false;
  }
}

// For example, 0x0a, 0x7f, 0x80 and '&' need escaping, while letters, digits, '-', '.', '/' and
// ':' do not.
constexpr bool NeedsEscape(unsigned byte) { return byte < 0x20 || byte > 0x7e || IsUnsafeSign(byte); }

}  // namespace

bool CZUVAPI::Escape(std::wstring& text) {
  try {
    ZUV_TRACE(L"CZUVAPI::Escape(\"%s\")\n", text);
    if (text.empty()) return true;
    // One character per UTF-8 byte from here on.
    std::wstring bytes = text;
    // A failed conversion returns false without a trace and leaves text unchanged.
    if (!ZUVEncodeUTF8(bytes)) return false;
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring escaped;
    escaped.reserve(bytes.size() + bytes.size() / 4 + 8);
    for (wchar_t c : bytes) {
      unsigned byte = static_cast<unsigned>(c) & 0xFF;
      // Escapes use lowercase hex: a space becomes "%20", and 'é', as UTF-8 c3 a9, becomes
      // "%c3%a9".
      if (NeedsEscape(byte)) {
        escaped += L'%';
        escaped += kDigits[byte >> 4];
        escaped += kDigits[byte & 0x0F];
      } else {
        escaped += static_cast<wchar_t>(byte);
      }
    }
    text = std::move(escaped);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::Escape", false)
}

bool CZUVAPI::Unescape(std::wstring& text) {
  // Reverses Escape in three steps. The text goes to UTF-8 bytes, then %xx escapes turn back into
  // bytes with cut-off escapes set to fail, then the bytes are decoded from UTF-8. text changes
  // only if all three succeed.
  try {
    ZUV_TRACE(L"CZUVAPI::Unescape(\"%s\")\n", text);
    if (text.empty()) return true;
    std::wstring bytes = text;
    if (!ZUVEncodeUTF8(bytes)) {
      ZUV_TRACE(L"CZUVAPI::Unescape: GetBuffer failed\n");
      return false;
    }
    std::wstring plain;
    if (!ZUVUnescapeBytes(bytes, plain, ZUVCutEscape::Fail)) {
      ZUV_TRACE(L"CZUVAPI::Unescape: AtlUnescapeUrl failed\n");
      return false;
    }
    if (!ZUVDecodeUTF8(plain)) return false;
    text = std::move(plain);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::Unescape", false)
}

// --- Common parameters ----------------------------------------------------------------
void CZUVAPI::AppendCommonParameters(std::wstring& url) {
  try {
    ZUV_TRACE(L"CZUVAPI::AppendCommonParameters(\"%s\")\n", url);
    std::wstring language;
    // The lang parameter appears only when that string loads. The version is always added, so
    // every such URL ends with "&version=msie-" and kVersionNumber.
    if (ZUVLoadString(language, 101)) {
      url += L"&lang=";
      url += language;
    }
    url += L"&version=msie-";
    url += kVersionNumber;
  }
  ZUV_CATCH_ALL_VOID(L"CZUVAPI::AppendCommonParameters")
}
