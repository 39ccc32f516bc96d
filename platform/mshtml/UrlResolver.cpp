// Link addresses made absolute as a browser resolves them. libcurl's URL parser does the
// resolution proper; before it, the address is read the way a browser's URL parser reads it:
// surrounding blanks and controls stripped, tabs and line breaks dropped wherever they are,
// and backslashes taken for slashes in the host and path of a special scheme's address. A
// fragment-only (or empty) address stays on the page itself, path and query included, which
// libcurl would otherwise resolve like a relative path.
#include "platform/mshtml/Mshtml.h"

#include <curl/curl.h>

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

}  // namespace

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& href) {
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
