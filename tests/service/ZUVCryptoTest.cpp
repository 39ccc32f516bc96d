// Known answers for the primitives behind request signing: SHA-0 (FIPS 180), HMAC-SHA1
// (RFC 2202), RC4 (RFC 6229 and the classic short vectors) and Base64 without padding.
#include <gtest/gtest.h>

#include <string>

#include "service/ZUVCrypto.h"

namespace {

// Lowercase digits, high nibble first.
std::string Hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string Sha0Hex(const std::string& data) {
  uint8_t digest[kZUVDigestSize];
  ZUVSha0(data.data(), data.size(), digest);
  return Hex(digest, sizeof digest);
}

TEST(ZUVCrypto, Sha0KnownAnswers) {
  struct Case {
    std::string data;
    const char* digest;
  } cases[] = {
      {"abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
      // 56 bytes: the padding spills into a second block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
      {std::string(1000000, 'a'), "3232affa48628a26653b5aaa44541fd90d690603"},
  };
  // The million-byte input runs the compression over many blocks; only the first 60 bytes go into
  // a failure message.
  for (const auto& c : cases) EXPECT_EQ(Sha0Hex(c.data), c.digest) << c.data.substr(0, 60);
}

TEST(ZUVCrypto, Sha0DiffersFromSha1) {
  // SHA-1("abc") is a9993e36...; a missing rotation must not slip back in.
  EXPECT_NE(Sha0Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(ZUVCrypto, HmacSha1Rfc2202) {
  std::string key25;
  // Key bytes 0x01 through 0x19.
  for (int i = 1; i <= 25; ++i) key25 += static_cast<char>(i);
  struct Case {
    std::string key, data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {key25, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const auto& c : cases) {
    uint8_t mac[kZUVDigestSize];
    ASSERT_TRUE(ZUVHmacSha1(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac));
    EXPECT_EQ(Hex(mac, sizeof mac), c.mac) << c.data;
  }
}

TEST(ZUVCrypto, Rc4KnownAnswers) {
  std::string key128;
  for (int i = 1; i <= 16; ++i) key128 += static_cast<char>(i);
  struct Case {
    std::string key, plain;
    const char* cipher;
  } cases[] = {
      // RFC 6229: keystream bytes 0..31 (encryption of zeros).
      {std::string("\x01\x02\x03\x04\x05", 5), std::string(32, '\0'),
       "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {key128, std::string(32, '\0'),
       "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c"},
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& c : cases) {
    std::string data = c.plain;
    // RC4 works in place; a second pass with the same key applies the same keystream again and
    // restores the plaintext.
    ASSERT_TRUE(ZUVRC4(c.key.data(), c.key.size(), data.data(), data.size()));
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(data.data()), data.size()), c.cipher);
    ASSERT_TRUE(ZUVRC4(c.key.data(), c.key.size(), data.data(), data.size()));
    EXPECT_EQ(data, c.plain);
  }
}

TEST(ZUVCrypto, Rc4RefusesAnEmptyKey) {
  char byte = 'x';
  // A zero-length key is refused rather than used.
  EXPECT_FALSE(ZUVRC4("", 0, &byte, 1));
}

TEST(ZUVCrypto, Base64WithoutPadding) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"", ""},         {"f", "Zg"},         {"fo", "Zm8"},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& c : cases) {
    std::string plain = c.plain;
    // No '=' padding is added: one byte gives two characters, two bytes give three.
    EXPECT_EQ(ZUVBase64Encode(plain.data(), plain.size()), c.encoded);
    std::string decoded;
    ASSERT_TRUE(ZUVBase64Decode(c.encoded, decoded)) << c.encoded;
    EXPECT_EQ(decoded, plain);
  }
}

TEST(ZUVCrypto, Base64DecodeAcceptsPaddingAndRefusesForeignInput) {
  std::string bytes;
  EXPECT_TRUE(ZUVBase64Decode("Zm8=", bytes));
  EXPECT_EQ(bytes, "fo");
  // "Zm9vY" leaves a single character after a full group, which cannot carry a whole byte; a
  // space, '%', the URL-safe '-' and '_', and non-ASCII bytes are each refused.
  for (const char* bad : {"Zm9vY", "Zm 9v", "Zm9v%2b", "Zm-_", "\xc3\xa9Zm"}) {
    EXPECT_FALSE(ZUVBase64Decode(bad, bytes)) << bad;
  }
}

TEST(ZUVCrypto, Base64LongInputHasNoLineBreaks) {
  std::string data(1000, '\x5a');
  std::string encoded = ZUVBase64Encode(data.data(), data.size());
  // 1000 bytes give (4000+2)/3 = 1334 characters on one line with no padding.
  EXPECT_EQ(encoded.size(), (4 * data.size() + 2) / 3);
  EXPECT_EQ(encoded.find_first_of("\r\n="), std::string::npos);
}

}  // namespace
