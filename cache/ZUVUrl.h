// The URL parser every part uses to take an address apart. Like the system's parser it
// accepts any well-formed scheme, so that "about:blank" or "zuv:settings" reach a caller's
// scheme test; only the three schemes with a host are taken apart further.
#pragma once

#include <string>

struct ZUVCrackedUrl {
  std::wstring scheme;  // lower case
  std::wstring host;    // only for the schemes with a host
  std::wstring path;
};

// False when `url` has no well-formed scheme, or is not a well-formed address of a scheme
// with a host.
bool ZUVCrackUrl(const std::wstring& url, ZUVCrackedUrl& parts);
// ZUVCrackUrl's two ways apart: without the URL parser for a plain http or https address
// (false, nothing taken apart, for any other), and through the parser alone.
bool ZUVCrackPlainUrl(const std::wstring& url, ZUVCrackedUrl& parts);
bool ZUVCrackUrlByParser(const std::wstring& url, ZUVCrackedUrl& parts);
// "http", "https" and "ftp".
bool ZUVIsHostScheme(const std::wstring& scheme);
