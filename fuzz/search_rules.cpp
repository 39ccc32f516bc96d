// Fuzz target for the search rules: the service's "search" elements (through the XML DOM) and
// the links of pages, both outside input.
//
// The input is an update answer, then a NUL byte, then page and link addresses one per line.
// The elements are stored and the URL map rebuilt (Parse); every address is tried as a page
// (FindSearchRule) and, under every usable rule, as a link (MatchSearchRule). Invariants:
// nothing crashes or hangs (costly patterns give up); a target is never empty when matching
// succeeds; the rules are removed again before the next input.
//
// Inputs reach 16 KB unless the runner sets -max_len: the patterns worth trying include those
// past the length limit (1,024 characters) and the addresses those of the longest length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "page/ZUVSearch.h"
#include "platform/kernel/Text.h"
#include "platform/msxml/XmlDom.h"
#include "prefs/ZUVPrefs.h"

namespace {

std::vector<std::wstring> Lines(const std::string& bytes) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < bytes.size() && lines.size() < 16) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(zuv::platform::Utf8ToWide(bytes.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // libFuzzer reads its flags after this call; its default length (4 KB, or the corpus's
  // longest input) stays below the long patterns.
  static std::vector<char*> args;
  static char maxLen[] = "-max_len=16384";
  bool chosen = false;
  for (int i = 0; i < *argc; ++i) chosen = chosen || std::strncmp((*argv)[i], "-max_len=", 9) == 0;
  if (!chosen) {
    args.assign(*argv, *argv + *argc);
    args.push_back(maxLen);
    args.push_back(nullptr);
    *argv = args.data();
    ++*argc;
  }
  // Never the user's own hive: a profile of our own unless the runner gave one.
  if (const char* home = std::getenv("ZUV_HOME"); home == nullptr || *home == 0) {
    static char folder[] = "/tmp/zuvfuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("ZUV_HOME", folder, 1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CZUVCache cache(false);
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string xml = input.substr(0, nul);
  std::vector<std::wstring> links = nul == std::string::npos ? std::vector<std::wstring>() : Lines(input.substr(nul + 1));

  ComPtr<IXMLDOMDocument> document;
  if (!zuv::msxml::ParseXmlDocument(xml, document)) return 0;
  ComPtr<IXMLDOMNodeList> elements;
  int32_t length = 0;
  if (document->getElementsByTagName(L"search", elements) != S_OK || !elements ||
      elements->get_length(length) != S_OK || length == 0) {
    return 0;
  }
  {
    CZUVSearch search(cache);
    search.Parse(elements.get());
    for (const std::wstring& link : links) {
      std::wstring name;
      search.FindSearchRule(link, name);
    }
    for (const auto& entry : search.urlMap()) {
      CZUVSearch::SearchRule rule;
      if (!search.GetSearchRule(entry.first, rule)) continue;
      for (const std::wstring& link : links) {
        std::wstring target;
        if (search.MatchSearchRule(rule, link, target) && target.empty()) {
          std::fprintf(stderr, "invariant broken: matched with an empty target\n");
          std::abort();
        }
      }
    }
  }
  CZUVPrefs main(ZUV_KEY_MAIN);
  main.Remove(L"search");
  return 0;
}
