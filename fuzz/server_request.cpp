// The service's parsing of a request as it arrives: the target with its parameters and MAC,
// the decryption of an encrypted target or batch under the nonce, and the batch split.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/ServiceRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string target(reinterpret_cast<const char*>(data), size);
  zuvserver::ServiceRequest request;
  if (!request.Parse(target)) return 0;
  request.VerifyMac("00112233445566778899aabbccddeeff00112233");
  const std::string* nonce = request.Param("nonce");
  for (const char* name : {"target", "hosts"}) {
    const std::string* encrypted = request.Param(name);
    std::string plain;
    if (nonce && encrypted &&
        zuvserver::DecryptTarget("00112233445566778899aabbccddeeff00112233", *nonce, *encrypted, plain)) {
      zuvserver::SplitBatch(plain);
    }
  }
  return 0;
}
