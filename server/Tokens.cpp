/*
 * Turns bytes from OpenSSL's RAND_bytes into alphanumeric tokens, lowercase hex and new
 * identities; when the generator fails it throws instead of returning shorter or weaker output.
 */
#include "server/Tokens.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace zuvserver {

namespace {

std::vector<unsigned char> RandomBytes(size_t count) {
  std::vector<unsigned char> bytes(count);
  // A count of 0 skips the generator call and returns an empty vector.
  if (count && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return bytes;
}

}  // namespace

std::string RandomToken(size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string token;
  // 62 symbols: bytes of 248 and above are redrawn so every symbol is equally likely.
  while (token.size() < length) {
    // Each round draws `length` bytes and keeps only the bytes that still fit, so rejected bytes
    // simply lead to another round; a length of 0 returns an empty token at once.
    for (unsigned char b : RandomBytes(length)) {
      if (b < 248 && token.size() < length) token += kAlphabet[b % 62];
    }
  }
  return token;
}

std::string RandomHex(size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : RandomBytes(bytes)) {
    // The high nibble comes first, so 0xA7 becomes "a7"; the output is twice `bytes` long.
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

Identity NewIdentity() { return Identity{RandomToken(40), RandomHex(20)}; }

}  // namespace zuvserver
