// Random identifiers and keys from the crypto library's generator.
#pragma once

#include <string>

#include "server/Storage.h"

namespace zuvserver {

// `length` characters of [A-Za-z0-9].
std::string RandomToken(size_t length);
// `bytes` random bytes as lowercase hex.
std::string RandomHex(size_t bytes);
// A new witness identity: a 40-character identifier and a 40-hex-digit key.
Identity NewIdentity();

}  // namespace zuvserver
