// zuvctl cookies ls [URL]: the browser's cookie store, every cookie or those that would go with
// a request to URL. One line per cookie: domain (with a leading "." when its subdomains get it
// too), path, name=value, and its flags: "session" (or "session-ended" once no browser takes
// part in the session any more), else the expiry in UTC; "secure", "httponly". The tool only
// looks: it neither ends the browser's session nor keeps it alive. Values longer than a word
// are shown by their start and length only: session tokens and the add-on's signatures are
// credentials, and what this prints ends up in terminals and logs.
#include <ctime>

#include "platform/kernel/Text.h"
#include "platform/wininet/CookieText.h"
#include "platform/wininet/Wininet.h"
#include "tools/Commands.h"

namespace {

namespace wi = zuv::wininet;

// Milliseconds since 1601 to "YYYY-MM-DD hh:mm:ss UTC".
std::wstring UtcText(uint64_t ms) {
  constexpr uint64_t kUnixEpochMs = 11644473600000ull;
  std::time_t seconds = static_cast<std::time_t>((ms > kUnixEpochMs ? ms - kUnixEpochMs : 0) / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  wchar_t text[32];
  std::wcsftime(text, sizeof text / sizeof text[0], L"%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// Enough to tell values apart, too little to use one.
std::wstring ShownValue(const std::wstring& value) {
  constexpr size_t kShownWhole = 8, kShownStart = 4;
  if (value.size() <= kShownWhole) return value;
  return value.substr(0, kShownStart) + L"...(" + std::to_wstring(value.size()) + L" characters)";
}

std::wstring Describe(const wi::Cookie& cookie, bool sessionLive) {
  std::wstring line = (cookie.hostOnly ? L"" : L".") + cookie.domain + L"\t" + cookie.path + L"\t";
  if (!cookie.name.empty()) line += cookie.name + L"=";
  line += ShownValue(cookie.value) + L"\t";
  line += cookie.expires == 0 ? (sessionLive ? L"session" : L"session-ended") : UtcText(cookie.expires);
  if (cookie.secure) line += L" secure";
  if (cookie.httpOnly) line += L" httponly";
  return line;
}

int List(const std::wstring& url) {
  if (!url.empty()) {
    wi::CookieUrl parsed;
    if (!wi::ParseCookieUrl(url, parsed)) return Fail(L"cookies: not an http or https address with a host: " + url);
  }
  std::vector<wi::Cookie> cookies;
  if (!wi::ListCookies(url, cookies, wi::SessionUse::Look)) {
    return Fail(L"cookies: cannot read the store " + zuv::platform::Utf8ToWide(wi::CookieStorePath()));
  }
  const bool live = wi::CookieSessionLive();
  for (const wi::Cookie& cookie : cookies) Print(Describe(cookie, live));
  return 0;
}

}  // namespace

int RunCookies(const Args& a) {
  if ((a.size() == 1 || a.size() == 2) && a[0] == L"ls") return List(a.size() == 2 ? a[1] : std::wstring());
  return Fail(L"cookies: usage: cookies ls [URL]");
}
