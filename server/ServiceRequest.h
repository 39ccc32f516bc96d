// One request to the service's API as it arrived: the raw request target split into its
// path and its query parameters, with the signed part kept byte for byte so the witness MAC
// can be checked over exactly what the client signed, and the helpers that undo target
// encryption and split a link batch.
//
// Everything here parses outside input; fuzz/server_request.cpp drives it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuvserver {

class ServiceRequest {
 public:
  // False when the target is not "/path[?query]" or an escape is broken.
  bool Parse(std::string_view target);

  const std::string& path() const { return path_; }
  // The first value of `name`, percent-decoded ("+" stays "+"); null when absent.
  const std::string* Param(std::string_view name) const;
  bool IsSigned() const { return !auth_.empty(); }
  // Everything before the last "&auth=", as sent.
  const std::string& signedPart() const { return signedPart_; }

  // True when the request carries "&auth=" with the HMAC-SHA1 of the signed part under the
  // 40-hex-digit key. Compared in constant time.
  bool VerifyMac(const std::string& hexKey) const;

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> params_;
  std::string signedPart_;
  std::string auth_;  // 40 lowercase hex digits when signed
};

// Percent-decoding of one URL component; "+" is not a blank. False on "%" without two hex
// digits after it.
bool PercentDecode(std::string_view text, std::string& out);

// A 40-hex-digit witness key as its 20 bytes; false on any other text.
bool WitnessKeyBytes(const std::string& hexKey, unsigned char key[20]);

// A target as the client encrypted it: Base64 (no padding) of RC4 under
// HMAC-SHA1(witness key, nonce). False on foreign characters, a bad key or an empty result.
bool DecryptTarget(const std::string& hexKey, const std::string& nonce, const std::string& encrypted,
                   std::string& plain);

// A link batch "a/b/c/" as its hosts in order; empty hosts are dropped.
std::vector<std::string> SplitBatch(std::string_view batch);

// Lowercase hex digits only, of exactly `length` characters.
bool IsLowerHex(std::string_view text, size_t length);

}  // namespace zuvserver
