// Request signing and encoding as the service client does it: nonces, the witness MAC over a
// request, target encryption that the service can undo, escaping and the common suffix.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "foundation/ZUVTrace.h"
#include "prefs/ZUVPrefs.h"

#include "service/ZUVAPI.h"
#include "service/ZUVCrypto.h"
#include "tests/support/Profile.h"

namespace {

// RFC 2202's first key (twenty 0x0b bytes) as a witness key.
const std::wstring kKey = L"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b";
// Forty lowercase hex digits, the length and alphabet that GetNonce produces, so the known-answer
// tests can pass a fixed nonce without calling GetNonce.
const std::wstring kNonce = L"0123456789abcdef0123456789abcdef01234567";

// Builds the client with both pointers null and sets the protected witness id and key directly, so
// keyed operations run without registering; passing a key of another length drives the failure
// cases.
class SignedClient : public CZUVAPI {
 public:
  explicit SignedClient(const std::wstring& key = kKey) : CZUVAPI(nullptr, nullptr) {
    // Forty 'A's, the same id that the query in AuthenticateQueryCoversEveryCharacterBeforeAuth
    // carries.
    witnessId_ = std::wstring(40, L'A');
    witnessKey_ = key;
  }
};

// Also true for an empty string; an uppercase digit makes it false.
bool IsLowerHex(const std::wstring& text) {
  return text.find_first_not_of(L"0123456789abcdef") == std::wstring::npos;
}

// Both cast each code unit on its own, so only ASCII text crosses unchanged; here they carry ASCII
// payloads and failure messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class ZUVAPISign : public zuvtest::ProfileTest {};

TEST_F(ZUVAPISign, NoncesAreFreshLowerHex) {
  SignedClient api;
  std::set<std::wstring> seen;
  // Fifty nonces from one object in a tight loop, so many share a tick count.
  for (int i = 0; i < 50; ++i) {
    std::wstring nonce;
    ASSERT_TRUE(api.GetNonce(nonce));
    EXPECT_EQ(nonce.size(), 40u);
    EXPECT_TRUE(IsLowerHex(nonce)) << Narrow(nonce);
    // Same millisecond, same thread, same object: only the GUID tells them apart.
    EXPECT_TRUE(seen.insert(nonce).second);
  }
}

// The nonce's recipe, with answers worked out apart from the client: SHA-0 over the UTF-16LE
// bytes (low byte first) of the GUID's 32 digits, then the tick count, process, thread and
// object as eight digits each, then the version number. Each expected value is also hashed
// here from bytes laid out by hand.
TEST_F(ZUVAPISign, NonceKnownAnswers) {
  // The nonce recipe prints this GUID as the 32 digits that open the first case's text: Data1 as
  // eight digits, Data2 and Data3 as four each, and each Data4 byte as two.
  const GUID guid{0x0123abcd, 0x45ef, 0x6789, {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}};
  struct Case {
    const char* name;
    const GUID* guid;
    const char* text;  // what is digested, before its UTF-16LE layout
    const wchar_t* nonce;
  };
  const Case cases[] = {
      {"with a GUID", &guid, "0123abcd45ef6789fedcba9876543210" "1a2b3c4d" "00001234" "00005678" "deadbeef" "20090130",
       L"51d843d76f52888b73b0e9367b2056f18a6d6264"},
      {"without a GUID", nullptr, "1a2b3c4d" "00001234" "00005678" "deadbeef" "20090130",
       L"6d1e2b5b85ed7b8abe83e1d73710cfa716397be0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    // Each ASCII character is followed by a zero byte, which is its UTF-16LE form; for example
    // "1a" becomes 31 00 61 00.
    for (const char* p = c.text; *p; ++p) bytes += std::string{*p, '\0'};
    uint8_t digest[kZUVDigestSize];
    ZUVSha0(bytes.data(), bytes.size(), digest);
    std::wstring laidOut;
    CZUVAPI::BinToHex(laidOut, digest);
    EXPECT_EQ(laidOut, c.nonce);

    std::wstring nonce;
    // The tick count, process, thread and object are zero-padded to eight digits each, so 0x1234
    // appears as "00001234"; a null GUID drops its 32 digits altogether.
    CZUVAPI::ComposeNonce(c.guid, 0x1a2b3c4d, 0x1234, 0x5678, 0xdeadbeef, nonce);
    EXPECT_EQ(nonce, c.nonce);
  }
}

TEST_F(ZUVAPISign, HexRoundTrip) {
  uint8_t bytes[CZUVAPI::kMacSize];
  // The bytes run 0x0f, 0x1c and onward; byte 18 is 18*13+15 = 249 = 0xf9, and byte 19 wraps to
  // 262-256 = 0x06, which gives the closing "f906".
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 0x0f);
  // The leftover text shows that BinToHex replaces its output instead of appending to it.
  std::wstring text = L"junk";
  CZUVAPI::BinToHex(text, bytes);
  EXPECT_EQ(text, L"0f1c293643505d6a7784919eabb8c5d2dfecf906");
  uint8_t back[CZUVAPI::kMacSize] = {};
  CZUVAPI::HexToBin(back, text);
  EXPECT_EQ(0, memcmp(bytes, back, sizeof bytes));
}

TEST_F(ZUVAPISign, AuthenticateIsHmacSha1UnderTheWitnessKey) {
  SignedClient api;
  std::wstring mac;
  // Matching the HMAC-SHA1 vector shows that the key's 40 hex digits are decoded to twenty bytes,
  // and that the data is hashed one byte per character, not as UTF-16.
  ASSERT_TRUE(api.Authenticate(L"Hi There", mac));
  EXPECT_EQ(mac, L"b617318655057264e28bc0b6fb378c8ef146be00");  // RFC 2202 case 1
}

TEST_F(ZUVAPISign, AuthenticateQueryCoversEveryCharacterBeforeAuth) {
  SignedClient api;
  const std::wstring query = L"/0.4/query?id=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&nonce=" + kNonce +
                             L"&target=abc&lang=en-US&version=msie-20090130";
  // AuthenticateQuery appends "&auth=" and the 40-digit MAC taken over the whole query, path
  // included.
  std::wstring signed_ = query;
  ASSERT_TRUE(api.AuthenticateQuery(signed_));
  EXPECT_EQ(signed_, query + L"&auth=646d5c35e2e1261924506161023ee32d016dcd27");

  // Every seventh character is changed, path and id included, and x and y alternate so the
  // character always differs; only the final 40 digits (the MAC) are compared.
  for (size_t i = 0; i < query.size(); i += 7) {
    std::wstring changed = query;
    changed[i] = changed[i] == L'x' ? L'y' : L'x';
    ASSERT_TRUE(api.AuthenticateQuery(changed));
    EXPECT_NE(changed.substr(changed.size() - 40), signed_.substr(signed_.size() - 40)) << i;
  }
}

TEST_F(ZUVAPISign, WrongKeyLengthFailsEveryKeyedOperation) {
  // Only a key of exactly 40 digits works; one digit short, one digit over, and empty all fail.
  for (size_t length : {0u, 39u, 41u}) {
    SignedClient api(std::wstring(length, L'a'));
    uint8_t mac[CZUVAPI::kMacSize];
    std::wstring text = L"www.example.com", out, query = L"/0.4/query?id=x";
    EXPECT_FALSE(api.ComputeWitnessMAC(L"data", mac)) << length;
    EXPECT_FALSE(api.Authenticate(L"data", out)) << length;
    EXPECT_FALSE(api.AuthenticateQuery(query)) << length;
    // A keyed operation that fails leaves its in-out argument as it was.
    EXPECT_EQ(query, L"/0.4/query?id=x");
    EXPECT_FALSE(api.Encrypt(text, kNonce)) << length;
    EXPECT_EQ(text, L"www.example.com");
  }
}

TEST_F(ZUVAPISign, EncryptKnownAnswer) {
  SignedClient api;
  std::wstring text = L"www.example.com";
  // Encrypt replaces the text in place; 15 characters become (4*15+2)/3 = 20 unpadded Base64
  // characters.
  ASSERT_TRUE(api.Encrypt(text, kNonce));
  EXPECT_EQ(text, L"Chrj+AETA0OJDMZbwWkh");
}

// What the service does with a target: the key from the nonce it was sent, then Base64 and
// RC4 undone.
std::string ServiceDecrypt(const std::wstring& encrypted, const std::wstring& nonce) {
  // The per-request key is the HMAC-SHA1 of the nonce's ASCII digits under the twenty-byte witness
  // key; RC4 is its own inverse, so running it over the decoded bytes recovers the target.
  uint8_t key[20], nonceKey[20];
  CZUVAPI::HexToBin(key, kKey);
  std::string nonceBytes = Narrow(nonce);
  // EXPECT is used because gtest allows ASSERT only in functions that return void.
  EXPECT_TRUE(ZUVHmacSha1(key, 20, nonceBytes.data(), nonceBytes.size(), nonceKey));
  std::string bytes;
  EXPECT_TRUE(ZUVBase64Decode(Narrow(encrypted), bytes));
  EXPECT_TRUE(ZUVRC4(nonceKey, 20, bytes.data(), bytes.size()));
  return bytes;
}

TEST_F(ZUVAPISign, EncryptThenEscapeRoundTripsAsTheServiceSeesIt) {
  SignedClient api;
  // The last target is 18+300 = 318 characters, which encodes to 106 groups of four, or 424
  // characters.
  const std::wstring targets[] = {L"a", L"www.example.com", L"_p_mfrggzdfmy.example.org",
                              L"a.com/b.org/c.net/" + std::wstring(300, L'd')};
  for (const std::wstring& target : targets) {
    std::wstring n1, n2;
    ASSERT_TRUE(api.GetNonce(n1));
    ASSERT_TRUE(api.GetNonce(n2));
    std::wstring e1 = target, e2 = target;
    ASSERT_TRUE(api.Encrypt(e1, n1));
    ASSERT_TRUE(api.Encrypt(e2, n2));
    // Each nonce yields its own RC4 key, so the same target encrypts differently under two nonces.
    EXPECT_NE(e1, e2);
    // This is the unpadded Base64 length; a one-character target gives (4+2)/3 = 2 characters.
    EXPECT_EQ(e1.size(), (4 * target.size() + 2) / 3);
    EXPECT_EQ(e1.find(L'='), std::wstring::npos);

    std::wstring escaped = e1;
    // Escape turns '+' into %2b but keeps '/', so the Base64 text survives a query string, and
    // Unescape restores it exactly.
    ASSERT_TRUE(CZUVAPI::Escape(escaped));
    EXPECT_EQ(escaped.find(L'+'), std::wstring::npos);
    std::wstring unescaped = escaped;
    ASSERT_TRUE(CZUVAPI::Unescape(unescaped));
    EXPECT_EQ(unescaped, e1);
    EXPECT_EQ(ServiceDecrypt(unescaped, n1), Narrow(target));
  }
}

TEST_F(ZUVAPISign, EncodeLengths) {
  const uint8_t bytes[] = {0xff, 0xfe, 0xfd, 0xfc};
  // Each added byte grows the output by one unpadded step; zero bytes give an empty string, which
  // replaces "old".
  const wchar_t* expected[] = {L"", L"/w", L"//4", L"//79", L"//79/A"};
  for (size_t n = 0; n <= 4; ++n) {
    std::wstring text = L"old";
    ASSERT_TRUE(CZUVAPI::Encode(bytes, n, text));
    EXPECT_EQ(text, expected[n]) << n;
  }
}

// Letters, digits, unreserved marks, '/', ':' and '%' pass through; other ASCII punctuation and
// control characters become lowercase %xx; non-ASCII characters are escaped as their UTF-8 bytes,
// so é becomes %c3%a9.
TEST_F(ZUVAPISign, EscapeTable) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"", L""},
      {L"ab+cd/ef", L"ab%2bcd/ef"},
      {L"a b%", L"a%20b%"},
      {L"\"#$&+,;<=>?[\\]^`{|}@", L"%22%23%24%26%2b%2c%3b%3c%3d%3e%3f%5b%5c%5d%5e%60%7b%7c%7d%40"},
      {L"azAZ09!'()*-./:_~%", L"azAZ09!'()*-./:_~%"},
      {L"\x01\n\x1f\x7f", L"%01%0a%1f%7f"},
      {L"\u00e9", L"%c3%a9"},
      {L"\u20ac", L"%e2%82%ac"},
  };
  for (const auto& c : cases) {
    std::wstring text = c.in;
    ASSERT_TRUE(CZUVAPI::Escape(text)) << Narrow(c.in);
    EXPECT_EQ(text, c.out) << Narrow(c.in);
  }
}

// Either hex case is decoded, '+' stays a plus rather than a space, raw non-ASCII passes through,
// and % before non-hex stays literal; only a % with fewer than two characters after it fails.
TEST_F(ZUVAPISign, UnescapeTable) {
  struct Case {
    const wchar_t* in;
    bool ok;
    const wchar_t* out;
  } cases[] = {
      {L"", true, L""},
      {L"a%20b", true, L"a b"},
      {L"%2b%2B", true, L"++"},
      {L"a+b", true, L"a+b"},
      {L"%c3%a9t%C3%A9", true, L"\u00e9t\u00e9"},
      {L"\u00e9%20", true, L"\u00e9 "},
      {L"%zz1", true, L"%zz1"},
      {L"abc%", false, nullptr},
      {L"abc%2", false, nullptr},
  };
  for (const auto& c : cases) {
    std::wstring text = c.in;
    EXPECT_EQ(CZUVAPI::Unescape(text), c.ok) << Narrow(c.in);
    // The text is compared only when Unescape succeeds.
    if (c.ok) {
      EXPECT_EQ(text, c.out) << Narrow(c.in);
    }
  }
}

TEST_F(ZUVAPISign, TracesEntriesButNeverTheKey) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    // The trace setting names a path inside the test profile; the files read afterwards are
    // matched by the prefix "trace.".
    ASSERT_TRUE(prefs.SetStr(L"trace", Widen(profile_.dir() + "/trace")));
  }
  // The two resets bracket the traced calls, and the files are read only after the second one.
  ZUVResetTraceForTesting();
  SignedClient api;
  std::wstring nonce, text = L"www.example.com", query = L"/0.4/query?id=x";
  ASSERT_TRUE(api.GetNonce(nonce));
  ASSERT_TRUE(api.Encrypt(text, nonce));
  ASSERT_TRUE(api.AuthenticateQuery(query));
  ZUVResetTraceForTesting();

  std::string trace;
  for (const auto& entry : std::filesystem::directory_iterator(profile_.dir())) {
    if (entry.path().filename().string().rfind("trace.", 0) == 0) trace += zuvtest::ReadFile(entry.path().string());
  }
  EXPECT_NE(trace.find("CZUVAPI::Encrypt(\"www.example.com\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("CZUVAPI::AuthenticateQuery("), std::string::npos);
  // The target passed to Encrypt shows up in the trace, but the witness key's hex text appears in
  // no trace file.
  EXPECT_EQ(trace.find(Narrow(kKey)), std::string::npos);
}

TEST_F(ZUVAPISign, CommonParametersEndEveryRequest) {
  std::wstring url = L"/error?function=f&file=1&line=2";
  // A static call that adds the same lang and version pair that ends the signed query.
  CZUVAPI::AppendCommonParameters(url);
  EXPECT_EQ(url, L"/error?function=f&file=1&line=2&lang=en-US&version=msie-20090130");
}

}  // namespace
