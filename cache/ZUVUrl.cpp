#include "cache/ZUVUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/kernel/Text.h"

namespace {

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", up to the first ":".
bool SplitScheme(const std::wstring& url, std::wstring& scheme) {
  size_t colon = url.find(L':');
  if (colon == 0 || colon == std::wstring::npos) return false;
  for (size_t i = 0; i < colon; ++i) {
    wchar_t c = url[i];
    bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    bool other = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    if (!letter && (i == 0 || !other)) return false;
  }
  scheme.assign(url, 0, colon);
  for (wchar_t& c : scheme) {
    if (c >= L'A' && c <= L'Z') c += 32;
  }
  return true;
}

bool IsPlainHostChar(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.'; }

bool IsPlainPathChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         (c < 0x80 && std::wstring_view(L"-._~!$&()*+,;=:@%/?").find(c) != std::wstring_view::npos);
}

}  // namespace

// What libcurl answers for the plainest addresses, without it: a lower-case host name whose
// labels are not empty and whose last label starts with a letter (no port, user or IPv4
// number to read), then a path of plain characters with an optional non-empty query.
bool ZUVCrackPlainUrl(const std::wstring& url, ZUVCrackedUrl& parts) {
  std::wstring_view rest(url);
  std::wstring_view scheme;
  if (rest.starts_with(L"http://")) {
    scheme = L"http";
  } else if (rest.starts_with(L"https://")) {
    scheme = L"https";
  } else {
    return false;
  }
  rest.remove_prefix(scheme.size() + 3);
  const size_t slash = rest.find(L'/');
  if (slash == std::wstring_view::npos || slash == 0) return false;
  const std::wstring_view host = rest.substr(0, slash), path = rest.substr(slash);
  if (!std::all_of(host.begin(), host.end(), IsPlainHostChar) || host.find(L"..") != std::wstring_view::npos ||
      host.front() == L'.' || host.back() == L'.') {
    return false;
  }
  const size_t label = host.rfind(L'.');
  const wchar_t first = host[label == std::wstring_view::npos ? 0 : label + 1];
  if (first < L'a' || first > L'z') return false;
  if (!std::all_of(path.begin(), path.end(), IsPlainPathChar) || path.back() == L'?') return false;
  parts.scheme = scheme;
  parts.host = host;
  parts.path = path.substr(0, path.find(L'?'));
  return true;
}

bool ZUVIsHostScheme(const std::wstring& scheme) {
  return scheme == L"http" || scheme == L"https" || scheme == L"ftp";
}

// libcurl keeps user information and port out of the host, and query and fragment out of
// the path.
bool ZUVCrackUrl(const std::wstring& url, ZUVCrackedUrl& parts) {
  return ZUVCrackPlainUrl(url, parts) || ZUVCrackUrlByParser(url, parts);
}

bool ZUVCrackUrlByParser(const std::wstring& url, ZUVCrackedUrl& parts) {
  if (!SplitScheme(url, parts.scheme)) return false;
  if (!ZUVIsHostScheme(parts.scheme)) return true;
  struct Deleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
  };
  thread_local std::unique_ptr<CURLU, Deleter> handle(curl_url());
  if (!handle) return false;
  std::string utf8 = zuv::platform::WideToUtf8(url);
  // The path as written: no removal of "." and ".." segments, spaces allowed.
  constexpr unsigned kFlags = CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE;
  if (curl_url_set(handle.get(), CURLUPART_URL, utf8.c_str(), kFlags) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which, std::wstring& out) {
    char* text = nullptr;
    CURLUcode rc = curl_url_get(handle.get(), which, &text, 0);
    if (rc == CURLUE_OK && text) out = zuv::platform::Utf8ToWide(text);
    curl_free(text);
    return rc == CURLUE_OK;
  };
  return part(CURLUPART_HOST, parts.host) && part(CURLUPART_PATH, parts.path);
}
