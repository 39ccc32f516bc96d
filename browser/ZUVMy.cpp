// The my-site synchroniser: construction (the site and the three expressions), the update
// and reload decisions, and the two cookie calls into the browser's internet layer.
#include "browser/ZUVMy.h"

#include <cwchar>
#include <cwctype>
#include <new>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Errors.h"
#include "platform/wininet/Wininet.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"

namespace {

// The site's host and port from the settings.
std::wstring SiteHost() {
  // A failed read and an empty setting both fall back to kDefaultSiteHost, so the result is never
  // empty.
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  std::wstring host;
  if (!prefs.GetStr(L"site_host", host) || host.empty()) host = CZUVMy::kDefaultSiteHost;
  return host;
}

// The domain of `siteHost`: no port, no "www." in front, lower case.
std::wstring SiteDomain(const std::wstring& siteHost) {
  std::wstring domain = siteHost;
  size_t colon = domain.rfind(L':');
  // A host containing ']' is left as it is, so colons inside a bracketed address are not taken for
  // a port.
  if (colon != std::wstring::npos && domain.find(L']') == std::wstring::npos) domain.erase(colon);
  for (wchar_t& c : domain) c = static_cast<wchar_t>(std::towlower(c));
  if (domain.rfind(L"www.", 0) == 0) domain.erase(0, 4);
  return domain;
}

// `text` as a literal part of an expression (dots and every other special character).
std::wstring EscapeForRegex(const std::wstring& text) {
  std::wstring escaped;
  for (wchar_t c : text) {
    // A backslash goes before each special character. For example, "zuv.example" becomes
    // "zuv\.example", so the dot matches only a literal dot.
    if (std::wcschr(L".^$|()[]{}*+?\\", c)) escaped += L'\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

CZUVMy::CZUVMy(CZUVAPI* api) : api_(api) {
  ZUV_TRACE(L"CZUVMy::CZUVMy()\n");
  const std::wstring siteHost = SiteHost();
  const std::wstring domain = SiteDomain(siteHost);
  // Both values are fixed at construction, so a later change to "site_host" takes effect only in a
  // new object.
  home_ = L"http://" + siteHost + L"/";
  cookieDomain_ = L"." + domain;
  try {
    // Matches the domain itself or any name ending in "." plus the domain. For example,
    // "zuv.example" and "a.zuv.example" match, and "notzuv.example" does not.
    domain_.assign(L"^(.+\\.)?" + EscapeForRegex(domain) + L"$");
    authid_.assign(L"authid=(\\w{40})");
    reload_.assign(L"reload=(\\w{40})");
    // Set only after all three expressions compiled. If any assign throws, compiled_ stays false
    // and every match is skipped.
    compiled_ = true;
  } catch (...) {
    CZUVError::ReportError(L"0", L"CZUVMy::CZUVMy", ZUV_WFILE, __LINE__);
  }
  ZUV_ASSERT(api_, L"CZUVMy::CZUVMy");
}

CZUVMy::~CZUVMy() { ZUV_TRACE(L"CZUVMy::~CZUVMy()\n"); }

bool CZUVMy::Initialize() {
  try {
    ZUV_TRACE(L"CZUVMy::Initialize()\n");
    // Once one identity update has succeeded, later calls return true without touching the
    // cookies.
    if (initialized_) return true;
    return Update(true);
  }
  ZUV_CATCH_ALL(L"CZUVMy::Initialize", false)
}

bool CZUVMy::Trigger(const std::wstring& host) {
  try {
    ZUV_TRACE(L"CZUVMy::Trigger(\"%s\")\n", host);
    // A host outside the site, or expressions that did not compile, leave the cookies alone and
    // count as success.
    if (compiled_ && boost::regex_match(host, domain_)) return Update(false);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVMy::Trigger", false)
}

bool CZUVMy::Update(bool force) {
  try {
    ZUV_TRACE(L"CZUVMy::Update(%u)\n", force ? 1u : 0u);
    bool enabled = false, accessible = false;
    uint64_t updated = 0;
    std::wstring witnessId;
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      // A missing "my_cookies" setting is a failure. The setting being off is a success with
      // nothing written.
      if (!prefs.GetBool(L"my_cookies", enabled)) {
        ZUV_TRACE(L"CZUVMy::Update: GetBool failed\n");
        return false;
      }
      if (!enabled) return true;
      if (!prefs.GetBool(L"accessible", accessible)) accessible = false;
    }
    SetCookie(L"accessible", accessible ? L"true" : L"false");  // its result does not matter
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      if (!prefs.GetQInt(L"my_cookies_updated", updated)) {
        ZUV_TRACE(L"CZUVMy::Update: GetQInt failed\n");
        return false;
      }
    }
    // Older than kRefreshMs forces a fresh identity. A stored time later than now also forces it,
    // because the unsigned difference wraps around.
    if (ZUVGetTime() - updated > kRefreshMs) force = true;
    std::wstring cookies;
    if (!GetCookie(cookies)) {
      ZUV_TRACE(L"CZUVMy::Update: GetCookie failed\n");
      return false;
    }
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      if (!prefs.GetStr(L"witness_id", witnessId)) {
        ZUV_TRACE(L"CZUVMy::Update: GetStr failed\n");
        return false;
      }
    }
    // If not forced and the site already set "authid", the identity stays and only a "reload"
    // request is followed. Without compiled expressions, the identity is always rewritten.
    if (!force && compiled_ && boost::regex_search(cookies, authid_)) return Reload(witnessId, cookies);

    // The identity cookies afresh: the site checks "auth" over the identity and the nonce.
    std::wstring nonce, auth;
    // Fails when there is no service client, no nonce, or no authentication. The "auth" value is
    // computed over the identity followed by the nonce.
    if (!api_ || !api_->GetNonce(nonce) || !api_->Authenticate(witnessId + nonce, auth)) {
      ZUV_TRACE(L"CZUVMy::Update: Authenticate failed\n");
      return false;
    }
    // Set before the time is stored and the cookies are written. Initialize stops forcing even
    // when one of those later steps fails.
    initialized_ = 1;
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      if (!prefs.SetQInt(L"my_cookies_updated", ZUVGetTime())) {
        ZUV_TRACE(L"CZUVMy::Update: SetQInt failed\n");
        return false;
      }
    }
    // The three writes short-circuit: the first failure stops the rest, and the cookies already
    // written stay.
    if (SetCookie(L"id", witnessId) && SetCookie(L"nonce", nonce) && SetCookie(L"auth", auth)) return true;
    ZUV_TRACE(L"CZUVMy::Update: SetCookie failed\n");
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVMy::Update", false)
}

bool CZUVMy::Reload(const std::wstring& identity, const std::wstring& cookies) {
  try {
    ZUV_TRACE(L"CZUVMy::Reload(\"%s\", \"%s\")\n", identity, cookies);
    boost::wsmatch match;
    // A missing "reload" cookie, or expressions that did not compile, is no failure.
    if (!compiled_ || !boost::regex_search(cookies, match, reload_)) return true;
    const std::wstring reload = match[1].str();
    // The capture is 40 word characters. It fails whenever that count differs from
    // CZUVAPI::kWitnessLength.
    if (reload.size() != CZUVAPI::kWitnessLength) {
      ZUV_TRACE(L"CZUVMy::Reload: invalid reload id \"%s\"\n", reload);
      return false;
    }
    // A reload request for the identity already in use needs no call to the service client.
    if (reload == identity) {
      ZUV_TRACE(L"CZUVMy::Reload: already reloaded \"%s\"\n", reload);
      return true;
    }
    return api_ && api_->Reload(reload);
  }
  ZUV_CATCH_ALL(L"CZUVMy::Reload", false)
}

bool CZUVMy::GetCookie(std::wstring& cookies) {
  try {
    ZUV_TRACE(L"CZUVMy::GetCookie()\n");
    // Cleared first, so every early return leaves `cookies` empty.
    cookies.clear();
    uint32_t size = 0;
    // The first call, with no buffer, only asks for the size the cookies need.
    if (!InternetGetCookieW(home_.c_str(), nullptr, nullptr, &size)) {
      ZUV_TRACE(L"CZUVMy::GetCookie: InternetGetCookie failed with %u\n", zuv::platform::GetLastError());
      return false;
    }
    if (size == 0) return true;
    std::wstring buffer;
    try {
      // A failed allocation is caught here, so it is traced as such instead of reaching the
      // catch-all.
      buffer.resize(size);
    } catch (const std::bad_alloc&) {
      ZUV_TRACE(L"CZUVMy::GetCookie: GetBuffer failed\n");
      return false;
    }
    if (!InternetGetCookieW(home_.c_str(), nullptr, buffer.data(), &size)) {
      // The cookies went between the two calls: there are none.
      return zuv::platform::GetLastError() == zuv::platform::ERROR_NO_MORE_ITEMS;
    }
    // Takes the text up to its first null, dropping the terminator and any unused room.
    cookies.assign(buffer.c_str());
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVMy::GetCookie", false)
}

bool CZUVMy::SetCookie(const std::wstring& name, const std::wstring& value) {
  try {
    ZUV_TRACE(L"CZUVMy::SetCookie()\n");
    // For example, name "accessible" and value "true" give "accessible=true; domain=.zuv.example".
    // There is no expiry, so the cookie lasts for the session.
    const std::wstring cookie = ZUVFormat(L"%s=%s; domain=", name, value) + cookieDomain_;
    if (!InternetSetCookieW(home_.c_str(), nullptr, cookie.c_str())) {
      ZUV_TRACE(L"CZUVMy::SetCookie: InternetSetCookie failed for %s\n", cookie);
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVMy::SetCookie", false)
}
