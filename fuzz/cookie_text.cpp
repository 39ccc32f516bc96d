// The cookie store's reading of the cookie strings sites send in Set-Cookie answers (and of
// their dates): whatever arrives, the parsed cookie keeps to what the store accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/Text.h"
#include "platform/wininet/CookieText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text = zuv::platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  zuv::wininet::CookieText cookie;
  if (zuv::wininet::ParseCookieText(text, nullptr, cookie)) {
    if (cookie.name.find(L'=') != std::wstring::npos || cookie.name.find(L';') != std::wstring::npos ||
        cookie.value.find(L';') != std::wstring::npos || (!cookie.path.empty() && cookie.path[0] != L'/') ||
        cookie.name.size() + cookie.value.size() > zuv::wininet::kMaxCookieLength) {
      __builtin_trap();
    }
  }
  uint64_t ms = 0;
  zuv::wininet::ParseCookieDate(text, ms);
  zuv::wininet::CookieUrl url;
  if (zuv::wininet::ParseCookieUrl(text, url) && (url.host.empty() || url.path.empty() || url.path[0] != L'/')) {
    __builtin_trap();
  }
  return 0;
}
