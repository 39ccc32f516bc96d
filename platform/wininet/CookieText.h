// The texts of the cookie store: request addresses as far as cookies care (scheme, host,
// path), cookie strings as sites and the add-on write them ("name=value; expires=...;
// path=...; domain=..."), their dates, and the domain and path rules that decide which
// cookies go with a request. Everything here reads outside input; nothing touches the store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuv::wininet {

// What of a request address decides its cookies. The port plays no part.
struct CookieUrl {
  bool secure = false;  // https
  std::wstring host;    // lower case, without port or user
  std::wstring path;    // "/" when the address has none; no query or fragment
};

// Only http and https addresses with a host carry cookies.
bool ParseCookieUrl(std::wstring_view url, CookieUrl& parsed);

// One cookie string, parsed.
struct CookieText {
  std::wstring name;     // empty for a string without "=" in its first part
  std::wstring value;
  std::wstring domain;   // the domain attribute, lower case, leading dot removed; empty: none
  std::wstring path;     // the path attribute when it starts with "/"; empty: none
  std::optional<uint64_t> expires;  // milliseconds since 1601; none: a session cookie
  std::optional<int64_t> maxAge;    // seconds; takes precedence over expires
  bool secure = false;
  bool httpOnly = false;
};

// Longest name and value together that a cookie may have.
inline constexpr size_t kMaxCookieLength = 4096;

// Parses `text`. When `name` is given, the whole first part is the value of a cookie of that
// name (as InternetSetCookie takes a separate name). False for a string the store refuses: an
// empty one, control characters in the name or value, or too long a cookie.
bool ParseCookieText(std::wstring_view text, const std::wstring* name, CookieText& parsed);

// A cookie date as browsers read them ("Wed, 09 Jun 2021 10:18:14 GMT", "Wednesday,
// 09-Jun-21 10:18:14 GMT", and the other forms sites send): milliseconds since 1601.
bool ParseCookieDate(std::wstring_view text, uint64_t& ms);

// Whether `host` is `domain` or one of its subdomains ("www.zuv.example" is in
// "zuv.example"; "notzuv.example" is not).
bool DomainMatch(std::wstring_view host, std::wstring_view domain);
// Whether a cookie of path `cookiePath` goes with a request for `requestPath`.
bool PathMatch(std::wstring_view requestPath, std::wstring_view cookiePath);
// The path a cookie without a path attribute gets: the request path up to its last "/".
std::wstring DefaultCookiePath(std::wstring_view requestPath);
// Whether `host` is an IPv4 or IPv6 address, which has no subdomains.
bool IsAddressHost(std::wstring_view host);

}  // namespace zuv::wininet
