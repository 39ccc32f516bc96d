// zuvctl target URL...: per URL the target, its normalized form and its display text.
#include "cache/ZUVCache.h"
#include "tools/Commands.h"

// Prints one tab-separated line per URL: either the URL, target, normalized form and display text,
// or the URL and an error. It goes on after an error and exits 1 if any URL failed.
int RunTarget(const Args& args) {
  if (args.empty()) return Fail(L"target: give one or more URLs");
  CZUVCache cache;
  int status = 0;
  for (const std::wstring& url : args) {
    std::wstring target, normalized, display;
    if (!cache.GetHostName(url, target)) {
      Print(url + L"\terror: no target (not an http, https or ftp URL with a host)");
      status = 1;
    } else if (target.empty()) {
      Print(url + L"\terror: the URL has an empty host");
      status = 1;
    } else if (!cache.NormalizeTarget(target, normalized)) {
      Print(url + L"\terror: the target \"" + target + L"\" cannot be normalized");
      status = 1;
    } else {
      cache.DecodeTarget(target, display);
      Print(url + L"\t" + target + L"\t" + normalized + L"\t" + display);
    }
  }
  return status;
}
