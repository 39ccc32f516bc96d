// The browser's command-line routes and frame addresses: any text must be refused or
// accepted cleanly, and an accepted route never carries a separator of libcurl's list form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/PageFetcher.h"
#include "platform/mshtml/Mshtml.h"
#include "platform/kernel/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string host, target;
  if (zuv::host::ParseRoute(text, host, target)) {
    if (host.empty() || target.empty() || host.find(':') != std::string::npos ||
        target.find(',') != std::string::npos) {
      std::abort();
    }
  }
  size_t split = text.find('\n');
  if (split != std::string::npos) {
    zuv::mshtml::ResolveUrl(zuv::platform::Utf8ToWide(text.substr(0, split)),
                            zuv::platform::Utf8ToWide(text.substr(split + 1)));
  }
  return 0;
}
