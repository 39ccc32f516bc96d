// Link addresses made absolute as a browser resolves them. libcurl's URL parser does the
// resolution proper; before it, the address is read the way a browser's URL parser reads it:
// surrounding blanks and controls stripped, tabs and line breaks dropped wherever they are,
// and backslashes taken for slashes in the host and path of a special scheme's address. A
// fragment-only (or empty) address stays on the page itself, path and query included, which
// libcurl would otherwise resolve like a relative path.
//
// Most links of a page are plain addresses that the parser would hand back as they stand (or
// joined to the page's origin): those skip it, as reading a result page's links is mostly
// spent in it otherwise.
#include "platform/mshtml/UrlResolver.h"

#include "platform/mshtml/Mshtml.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/kernel/Text.h"

namespace zuv::mshtml {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

bool IsTabOrNewline(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r'; }

bool IsAsciiAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Leading and trailing C0 controls and spaces go, then every tab, LF and CR.
std::wstring CleanAddress(const std::wstring& href) {
  size_t begin = 0, end = href.size();
  while (begin < end && href[begin] <= L' ') ++begin;
  while (end > begin && href[end - 1] <= L' ') --end;
  std::wstring address;
  address.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (!IsTabOrNewline(href[i])) address.push_back(href[i]);
  }
  return address;
}

// The scheme an address starts with, in lower case; empty for a relative address.
std::wstring SchemeOf(std::wstring_view address) {
  if (address.empty() || !IsAsciiAlpha(address[0])) return {};
  for (size_t i = 1; i < address.size(); ++i) {
    wchar_t c = address[i];
    if (c == L':') {
      std::wstring scheme(address.substr(0, i));
      for (wchar_t& s : scheme) s = static_cast<wchar_t>(s >= L'A' && s <= L'Z' ? s + (L'a' - L'A') : s);
      return scheme;
    }
    if (!IsAsciiAlpha(c) && !(c >= L'0' && c <= L'9') && c != L'+' && c != L'-' && c != L'.') return {};
  }
  return {};
}

bool IsSpecialScheme(std::wstring_view scheme) {
  constexpr std::array<std::wstring_view, 6> kSpecial = {L"http", L"https", L"ftp", L"file", L"ws", L"wss"};
  for (std::wstring_view special : kSpecial) {
    if (scheme == special) return true;
  }
  return false;
}

// Backslashes in the host and path (before any query or fragment) become slashes.
void SlashBackslashes(std::wstring& address) {
  for (wchar_t& c : address) {
    if (c == L'?' || c == L'#') return;
    if (c == L'\\') c = L'/';
  }
}

// A fragment escaped as a browser writes it: controls, blanks, quotes, angle brackets,
// backquotes and every byte beyond ASCII as %XX.
std::string EscapeFragment(std::wstring_view fragment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : zuv::platform::WideToUtf8(fragment)) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool ReadUrl(CURLU* url, std::string& text) {
  char* part = nullptr;
  if (curl_url_get(url, CURLUPART_URL, &part, 0) != CURLUE_OK || !part) return false;
  text = part;
  curl_free(part);
  return true;
}

// The page's address without its fragment, then "#" and `fragment` when one is given. A page
// libcurl cannot parse (about:blank) keeps its own text.
std::wstring OnThePage(const std::wstring& base, const std::wstring* fragment) {
  CurlUrl url(curl_url());
  std::string page;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, zuv::platform::WideToUtf8(base).c_str(), kSetFlags) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK || !ReadUrl(url.get(), page)) {
    page = zuv::platform::WideToUtf8(base.substr(0, base.find(L'#')));
  }
  if (fragment) page += "#" + EscapeFragment(*fragment);
  return zuv::platform::Utf8ToWide(page);
}

bool AgainstBase(const std::wstring& base, const std::wstring& address, std::wstring& resolved) {
  CurlUrl url(curl_url());
  std::string text;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, zuv::platform::WideToUtf8(base).c_str(), kSetFlags) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, zuv::platform::WideToUtf8(address).c_str(), kSetFlags) != CURLUE_OK ||
      !ReadUrl(url.get(), text)) {
    return false;
  }
  resolved = zuv::platform::Utf8ToWide(text);
  return true;
}

bool IsLowerAlpha(wchar_t c) { return c >= L'a' && c <= L'z'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHex(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

// Characters the parser keeps as they are in a path and query: no blanks, controls, quotes,
// backslashes, fragments or characters beyond ASCII.
bool IsPlainChar(wchar_t c) {
  static constexpr std::array<bool, 128> kPlain = [] {
    std::array<bool, 128> plain{};
    for (char p = 'a'; p <= 'z'; ++p) plain[static_cast<size_t>(p)] = plain[static_cast<size_t>(p - 'a' + 'A')] = true;
    for (char p = '0'; p <= '9'; ++p) plain[static_cast<size_t>(p)] = true;
    for (char p : std::string_view("-._~!$&()*+,;=:@%/?")) plain[static_cast<size_t>(p)] = true;
    return plain;
  }();
  return c >= 0 && c < 128 && kPlain[static_cast<size_t>(c)];
}

// The length of "http://host" or "https://host" at the start of `address`, 0 when it has no
// such start. The host is a lower-case name whose last label starts with a letter, so that
// the parser neither rewrites it (case, IPv4 numbers) nor reads a port or user from it.
size_t PlainOrigin(std::wstring_view address) {
  size_t at = 0;
  if (address.starts_with(L"http://")) {
    at = 7;
  } else if (address.starts_with(L"https://")) {
    at = 8;
  } else {
    return 0;
  }
  size_t label = at;
  for (; at < address.size() && address[at] != L'/'; ++at) {
    wchar_t c = address[at];
    if (c == L'.') {
      if (at == label) return 0;  // an empty label
      label = at + 1;
    } else if (!IsLowerAlpha(c) && !IsDigit(c) && c != L'-') {
      return 0;
    }
  }
  if (label == at || !IsLowerAlpha(address[label])) return 0;
  return at;
}

// A path from the root ("/" but not "//") with an optional non-empty query, all of plain
// characters, every "%" starting an escape, and no "." or ".." segment to remove.
bool IsPlainPath(std::wstring_view path) {
  if (path.empty() || path[0] != L'/' || path.starts_with(L"//")) return false;
  const size_t query = path.find(L'?');
  if (query + 1 == path.size()) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    wchar_t c = path[i];
    if (!IsPlainChar(c)) return false;
    if (c == L'%' && (i + 2 >= path.size() || !IsHex(path[i + 1]) || !IsHex(path[i + 2]))) return false;
  }
  std::wstring_view segments = path.substr(0, query);
  for (size_t start = 1; start <= segments.size();) {
    size_t end = std::min(segments.find(L'/', start), segments.size());
    std::wstring_view segment = segments.substr(start, end - start);
    if (segment == L"." || segment == L"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool ResolvePlainUrl(const std::wstring& base, const std::wstring& href, std::wstring& resolved) {
  if (size_t origin = PlainOrigin(href)) {
    if (!IsPlainPath(std::wstring_view(href).substr(origin))) return false;
    resolved = href;
    return true;
  }
  const size_t origin = PlainOrigin(base);
  if (!origin || !IsPlainPath(href)) return false;
  if (origin != base.size() && !IsPlainPath(std::wstring_view(base).substr(origin))) return false;
  resolved.assign(base, 0, origin);
  resolved += href;
  return true;
}

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& href) {
  std::wstring resolved;
  return ResolvePlainUrl(base, href, resolved) ? resolved : ResolveUrlByParser(base, href);
}

std::wstring ResolveUrlByParser(const std::wstring& base, const std::wstring& href) {
  std::wstring address = CleanAddress(href);
  std::wstring scheme = SchemeOf(address);
  if (IsSpecialScheme(scheme.empty() ? SchemeOf(base) : scheme)) SlashBackslashes(address);
  if (address.empty()) return OnThePage(base, nullptr);
  if (address[0] == L'#') {
    std::wstring fragment = address.substr(1);
    return OnThePage(base, &fragment);
  }
  std::wstring resolved;
  return AgainstBase(base, address, resolved) ? resolved : address;
}

}  // namespace zuv::mshtml
