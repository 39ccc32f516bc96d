// The demo sites' reading of the Host header and their pages: any header and path give a host
// name without port and a page in which neither can open a tag or an attribute of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/DemoSites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t split = text.find('\n');
  std::string header = text.substr(0, split);
  std::string path = split == std::string::npos ? "/" : text.substr(split + 1);
  std::string name = zuvserver::HostName(header);
  if (name.size() > header.size()) std::abort();
  zuvserver::IsServiceHost(name);
  std::string page = zuvserver::DemoSitePage(name, path);
  std::string plain = zuvserver::DemoSitePage("", "");
  // Every "<" and quote of the page comes from the page's own markup.
  auto count = [](const std::string& s, char c) {
    size_t n = 0;
    for (char x : s) n += x == c;
    return n;
  };
  if (count(page, '<') != count(plain, '<') || count(page, '"') != count(plain, '"')) std::abort();
  return 0;
}
