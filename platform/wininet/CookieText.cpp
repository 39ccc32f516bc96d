/*
 * Parses the text forms that cookies arrive in and applies the matching rules, without touching
 * any store. ParseCookieUrl reduces an http or https address to its security, lower-cased host and
 * path. ParseCookieText splits a cookie string on semicolons into a checked name and value, then
 * folds each attribute in through ApplyAttribute. ApplyAttribute uses ParseCookieDate to turn an
 * expires value into milliseconds since 1601. DomainMatch, PathMatch, DefaultCookiePath and
 * IsAddressHost compare the parsed pieces; DomainMatch calls IsAddressHost so that address hosts
 * match only exactly.
 */
#include "platform/wininet/CookieText.h"

#include <cstdlib>
#include <cwctype>

namespace zuv::wininet {

namespace {

// Strips only spaces and tabs from both ends. An all-blank or empty text gives an empty view, so
// the find_last_not_of below always finds a character.
std::wstring_view Trim(std::wstring_view text) {
  size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// ASCII letters only: host names reach the store in their ASCII form.
std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return lower;
}

// Sizes are compared first, so no lower-case copies are made when the lengths differ; 'Max-Age'
// and 'MAX-AGE' both equal 'max-age'.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && Lower(a) == Lower(b); }

// Any character below 0x20 other than tab counts, as does DEL (0x7F); tab passes, the same
// character Trim strips.
bool HasControl(std::wstring_view text) {
  for (wchar_t c : text) {
    if ((c < 0x20 && c != L'\t') || c == 0x7F) return true;
  }
  return false;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Non-negative decimal digits, at most `maxDigits`, all of `text`.
bool Digits(std::wstring_view text, size_t minDigits, size_t maxDigits, int& value) {
  // minDigits lets a caller demand a length, such as at least 2 for a year; every caller passes a
  // maxDigits of at most 4, so value cannot overflow an int.
  if (text.size() < minDigits || text.size() > maxDigits) return false;
  value = 0;
  for (wchar_t c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - L'0');
  }
  return true;
}

// The leading run of 1..maxDigits digits of `token`, when what follows is no digit.
bool LeadingDigits(std::wstring_view token, size_t minDigits, size_t maxDigits, int& value,
                   std::wstring_view& rest) {
  // Counts the digit run, then lets Digits check its length. '09th' gives 9 with rest 'th', while
  // '2021' fails a 1..2 limit because the run is four digits long.
  size_t n = 0;
  while (n < token.size() && IsDigit(token[n])) ++n;
  rest = token.substr(n);
  return Digits(token.substr(0, n), minDigits, maxDigits, value);
}

// Tab, space through '/', ';' through '@', '[' through '`' and '{' through '~' are delimiters;
// digits, letters and ':' are not. So '10:18:14' stays one token, while '09-Jun-21' splits into
// three.
bool IsDateDelimiter(wchar_t c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Needs one or two digits in each of the three colon-separated parts, e.g. '10:18:14' or '1:2:3';
// ranges are checked later in ParseCookieDate.
bool ParseTime(std::wstring_view token, int& hour, int& minute, int& second) {
  std::wstring_view rest;
  if (!LeadingDigits(token, 1, 2, hour, rest) || rest.empty() || rest[0] != L':') return false;
  if (!LeadingDigits(rest.substr(1), 1, 2, minute, rest) || rest.empty() || rest[0] != L':') return false;
  return LeadingDigits(rest.substr(1), 1, 2, second, rest);
}

// Only the first three letters count, without regard to case, so 'June', 'JUN' and 'Junk' all give
// 6; a shorter token fails.
bool ParseMonth(std::wstring_view token, int& month) {
  static constexpr const wchar_t* kMonths[] = {L"jan", L"feb", L"mar", L"apr", L"may", L"jun",
                                               L"jul", L"aug", L"sep", L"oct", L"nov", L"dec"};
  if (token.size() < 3) return false;
  std::wstring prefix = Lower(token.substr(0, 3));
  for (int i = 0; i < 12; ++i) {
    if (prefix == kMonths[i]) {
      month = i + 1;
      return true;
    }
  }
  return false;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Moving January and February into the previous year puts the leap day at the end of a counting
  // year. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080-719468
  // = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// 2000 is a leap year but 1900 is not; month must be 1..12, which ParseMonth guarantees.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Unknown names are ignored, and a repeated attribute overwrites the earlier one, so a later
// 'path=x' without a leading '/' clears an earlier valid path.
void ApplyAttribute(std::wstring_view name, std::wstring_view value, CookieText& parsed) {
  if (EqualsNoCase(name, L"expires")) {
    uint64_t ms = 0;
    // An unreadable date leaves expires as it was instead of refusing the whole cookie.
    if (ParseCookieDate(value, ms)) parsed.expires = ms;
  } else if (EqualsNoCase(name, L"max-age")) {
    // Only an optional '-' followed by 1..12 digits is accepted, which stays far inside int64;
    // forms such as '+5', '-' or '1e3' leave maxAge unset.
    bool negative = !value.empty() && value[0] == L'-';
    std::wstring_view digits = negative ? value.substr(1) : value;
    if (digits.empty() || digits.size() > 12) return;
    int64_t seconds = 0;
    for (wchar_t c : digits) {
      if (!IsDigit(c)) return;
      seconds = seconds * 10 + (c - L'0');
    }
    parsed.maxAge = negative ? -seconds : seconds;
  } else if (EqualsNoCase(name, L"domain")) {
    std::wstring_view domain = value;
    // Only one leading dot is dropped, so '.Zuv.Example' becomes 'zuv.example'; 'domain=' alone
    // gives an empty domain, meaning none.
    if (!domain.empty() && domain[0] == L'.') domain.remove_prefix(1);
    parsed.domain = Lower(domain);
  } else if (EqualsNoCase(name, L"path")) {
    parsed.path = !value.empty() && value[0] == L'/' ? std::wstring(value) : std::wstring();
  } else if (EqualsNoCase(name, L"secure")) {
    parsed.secure = true;
  } else if (EqualsNoCase(name, L"httponly")) {
    parsed.httpOnly = true;
  }
}

}  // namespace

bool ParseCookieUrl(std::wstring_view url, CookieUrl& parsed) {
  // Reset first, so a false return never leaves fields from an earlier parse.
  parsed = CookieUrl{};
  size_t colon = url.find(L"://");
  if (colon == std::wstring_view::npos) return false;
  std::wstring scheme = Lower(url.substr(0, colon));
  if (scheme != L"http" && scheme != L"https") return false;
  parsed.secure = scheme == L"https";
  std::wstring_view rest = url.substr(colon + 3);
  size_t end = rest.find_first_of(L"/?#");
  std::wstring_view authority = rest.substr(0, end);
  size_t at = authority.rfind(L'@');
  if (at != std::wstring_view::npos) authority.remove_prefix(at + 1);
  std::wstring_view host = authority;
  // A bracketed IPv6 host keeps its brackets and drops any port after ']'; an unclosed bracket
  // refuses the address.
  if (!host.empty() && host[0] == L'[') {
    size_t close = host.find(L']');
    if (close == std::wstring_view::npos) return false;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(L':'));
  }
  if (host.empty() || HasControl(host) || host.find_first_of(L" \t") != std::wstring_view::npos) return false;
  parsed.host = Lower(host);
  std::wstring_view path = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end);
  path = path.substr(0, path.find_first_of(L"?#"));
  parsed.path = path.empty() ? L"/" : std::wstring(path);
  return true;
}

bool ParseCookieText(std::wstring_view text, const std::wstring* name, CookieText& parsed) {
  parsed = CookieText{};
  size_t semicolon = text.find(L';');
  std::wstring_view pair = text.substr(0, semicolon);
  // With a separate name, any '=' in the first part belongs to the value, so name 'a' with text
  // 'x=y; path=/' gives value 'x=y'.
  if (name) {
    parsed.name = *name;
    parsed.value = Trim(pair);
  } else {
    size_t eq = pair.find(L'=');
    if (eq == std::wstring_view::npos) {
      parsed.value = Trim(pair);
    } else {
      parsed.name = Trim(pair.substr(0, eq));
      parsed.value = Trim(pair.substr(eq + 1));
    }
  }
  // Name and value are checked before any attribute is read. kMaxCookieLength counts both
  // together, so a 4000-character name with a 97-character value is refused.
  if ((parsed.name.empty() && parsed.value.empty()) || HasControl(parsed.name) || HasControl(parsed.value) ||
      parsed.name.find(L'=') != std::wstring::npos || parsed.name.size() + parsed.value.size() > kMaxCookieLength) {
    return false;
  }
  // Each pass takes the text up to the next ';' or to the end; an attribute without '=', such as
  // 'Secure', gets an empty value.
  while (semicolon != std::wstring_view::npos) {
    size_t start = semicolon + 1;
    semicolon = text.find(L';', start);
    std::wstring_view attribute =
        text.substr(start, semicolon == std::wstring_view::npos ? std::wstring_view::npos : semicolon - start);
    size_t eq = attribute.find(L'=');
    std::wstring_view key = Trim(attribute.substr(0, eq));
    std::wstring_view value = eq == std::wstring_view::npos ? std::wstring_view() : Trim(attribute.substr(eq + 1));
    ApplyAttribute(key, value, parsed);
  }
  return true;
}

// Each token goes to the first still-unfound field it fits, tried in the order time, day, month,
// year; tokens that fit nothing, such as 'Wed' or 'GMT', are skipped. 'Wed, 09 Jun 2021 10:18:14
// GMT' gives day 9, month 6, year 2021 and 10:18:14.
bool ParseCookieDate(std::wstring_view text, uint64_t& ms) {
  bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDateDelimiter(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsDateDelimiter(text[i])) ++i;
    std::wstring_view token = text.substr(start, i - start);
    // A token is empty only when trailing delimiters run to the end of the text, so the continue
    // ends the loop.
    if (token.empty()) continue;
    std::wstring_view rest;
    int value = 0;
    if (!foundTime && ParseTime(token, hour, minute, second)) {
      foundTime = true;
    } else if (!foundDay && LeadingDigits(token, 1, 2, value, rest)) {
      foundDay = true;
      day = value;
    } else if (!foundMonth && ParseMonth(token, month)) {
      foundMonth = true;
    } else if (!foundYear && LeadingDigits(token, 2, 4, value, rest)) {
      foundYear = true;
      year = value;
    }
  }
  if (!foundTime || !foundDay || !foundMonth || !foundYear) return false;
  // Two-digit years map 70..99 to 1970..1999 and 0..69 to 2000..2069; a three-digit year is kept
  // as written and then refused below.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  // Years before 1601 are refused because the result counts unsigned milliseconds from 1601-01-01.
  if (year < 1601 || hour > 23 || minute > 59 || second > 59 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1601, 1, 1);
  // For example, 1601-01-02 00:00:01 gives days 1 and ((24*60*60)+1)*1000 = 86401000.
  ms = static_cast<uint64_t>(((days * 24 + hour) * 60 + minute) * 60 + second) * 1000;
  return true;
}

// The host must end in the domain with a '.' just before it: 'a.b.example' is in 'b.example', but
// 'ab.example' fails on the 'a'. Address hosts match only exactly, and an empty domain matches
// nothing.
bool DomainMatch(std::wstring_view host, std::wstring_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  return !IsAddressHost(host) && host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == L'.';
}

// The cookie path must be a prefix that ends at a path boundary. '/a' matches '/a' and '/a/b' but
// not '/ab'; '/a/' matches '/a/b' through its own trailing slash.
bool PathMatch(std::wstring_view requestPath, std::wstring_view cookiePath) {
  if (cookiePath.empty() || requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == L'/' ||
         requestPath[cookiePath.size()] == L'/';
}

// '/a/b' gives '/a'. '/a' gives '/' because its only slash is the first character. An empty or
// relative path gives '/'.
std::wstring DefaultCookiePath(std::wstring_view requestPath) {
  if (requestPath.empty() || requestPath[0] != L'/') return L"/";
  size_t slash = requestPath.rfind(L'/');
  return slash == 0 ? L"/" : std::wstring(requestPath.substr(0, slash));
}

bool IsAddressHost(std::wstring_view host) {
  if (!host.empty() && host[0] == L'[') return true;
  int parts = 0;
  size_t start = 0;
  // After a trailing dot, start equals the size and gives an empty part, which Digits rejects.
  while (start <= host.size()) {
    size_t dot = host.find(L'.', start);
    std::wstring_view part = host.substr(start, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - start);
    int value = 0;
    if (!Digits(part, 1, 3, value) || value > 255) return false;
    ++parts;
    if (dot == std::wstring_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace zuv::wininet
