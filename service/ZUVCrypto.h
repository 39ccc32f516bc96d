// The published primitives that request signing combines: the SHA-0 digest (ours: current
// crypto libraries no longer carry it), HMAC-SHA1 and RC4 (the crypto library's), and
// Base64 without padding (ours). The service client and the reference service both use them;
// how they are combined is each side's own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kZUVDigestSize = 20;

// SHA-0 (FIPS 180, 1993): SHA-1 without the one-bit rotation in the message schedule.
void ZUVSha0(const void* data, size_t size, uint8_t digest[kZUVDigestSize]);

// HMAC with SHA-1 (RFC 2104, block size 64). False when the library refuses.
bool ZUVHmacSha1(const void* key, size_t keySize, const void* data, size_t size,
                 uint8_t mac[kZUVDigestSize]);

// RC4 with no keystream bytes discarded, in place; encryption and decryption are the same.
bool ZUVRC4(const void* key, size_t keySize, void* data, size_t size);

// RFC 4648 Base64, standard alphabet, no "=" padding and no line breaks: ceil(4n/3) chars.
std::string ZUVBase64Encode(const void* data, size_t size);
// The reverse; accepts input with or without padding. False on any other character or on a
// length that no encoding yields (4k + 1).
bool ZUVBase64Decode(std::string_view text, std::string& bytes);
