// The cookie store that the browser and the add-on share: an SQLite database beside the hive
// in the profile folder ($ZUV_HOME/cookies.db), so every process of the user sees the same
// cookies. A site's Set-Cookie answers and the add-on's InternetSetCookieW land in it; a
// request's Cookie header and the add-on's InternetGetCookieW read from it.
//
// Session cookies (no expiry) belong to the browser session of the profile: every process
// that uses the store takes part in it (a shared lock on $ZUV_HOME/cookies.session, held
// until it leaves), and the first process to use the store while no other takes part ends
// the previous session by deleting its session cookies. So the stand-in browser and the
// add-on in it, their child processes and a tool run beside them share session cookies, and
// a browser started afresh begins without them.
//
// Threads: any thread may call; each has its own connection. Several processes may write at
// once (write-ahead log, busy timeout); the last write of a cookie wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/Errors.h"

namespace zuv::wininet {

using platform::ErrorCode;

inline constexpr ErrorCode ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr ErrorCode ERROR_INTERNET_INVALID_URL = 12005;

// A stored cookie.
struct Cookie {
  std::wstring name;
  std::wstring value;
  std::wstring domain;   // without a leading dot
  std::wstring path;
  bool hostOnly = true;  // only for `domain` itself, not its subdomains
  bool secure = false;   // only over https
  bool httpOnly = false; // not for scripts nor add-ons (InternetGetCookieW)
  uint64_t expires = 0;  // milliseconds since 1601; 0: a session cookie
};

// --- The browser's side ---------------------------------------------------------------
// The Cookie header for a request to `url` ("a=1; b=2"); empty when no cookie goes with it.
// False for an address that carries no cookies or a store that cannot be read.
bool CookieHeaderFor(std::wstring_view url, std::wstring& header);
// Stores one Set-Cookie header of the answer from `url`; false when it was refused.
bool StoreSetCookieHeader(std::wstring_view url, std::wstring_view setCookie);

// --- Both sides -----------------------------------------------------------------------
// Stores the cookie string `text` ("value; expires=...; path=...; domain=..." after "name="
// unless `name` is given) for `url`. An expiry in the past deletes the cookie. A domain the
// host is not in, or an address host's subdomain, is refused with ERROR_INVALID_PARAMETER.
ErrorCode SetCookieText(std::wstring_view url, const std::wstring* name, std::wstring_view text);
// "name=value; name2=value2" of the cookies for `url`, longest path first;
// ERROR_NO_MORE_ITEMS when there are none. HttpOnly cookies only with `withHttpOnly`.
ErrorCode CookieStringFor(std::wstring_view url, bool withHttpOnly, std::wstring& text);

// How a reader takes part in the browser session: it joins it, or it only looks (a tool
// beside the browser), neither ending the last session nor keeping it alive.
enum class SessionUse { Join, Look };

// Every live cookie that would go with a request to `url` (all of them for an empty `url`),
// ordered by domain, path and name. A looker sees the session cookies of a session that has
// ended too, until the next process joins.
bool ListCookies(std::wstring_view url, std::vector<Cookie>& cookies, SessionUse use = SessionUse::Join);
// Whether any process, this one included, takes part in the profile's browser session.
bool CookieSessionLive();

// This process stops taking part in the browser session (for a browser process that ends
// its session, and for tests). The next use of the store joins it again.
void LeaveCookieSession();

// The store's database file.
std::string CookieStorePath();

}  // namespace zuv::wininet

// --- The system's functions, as the add-on calls them --------------------------------------
// Both answer false on failure with the reason in GetLastError. Sizes count characters,
// the terminating null included. `name` is not used, as in the original function: the data
// holds every cookie for the address.
// InternetGetCookieW: with a null `data`, answers true and the size needed in `*size`; a
// smaller `*size` fails with ERROR_INSUFFICIENT_BUFFER and the size needed; no cookie for
// the address fails with ERROR_NO_MORE_ITEMS.
bool InternetGetCookieW(const wchar_t* url, const wchar_t* name, wchar_t* data, uint32_t* size);
// InternetSetCookieW: `data` is "name=value; attributes" when `name` is null, else
// "value; attributes".
bool InternetSetCookieW(const wchar_t* url, const wchar_t* name, const wchar_t* data);
