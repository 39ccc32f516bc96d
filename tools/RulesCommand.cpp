// zuvctl rules ls|match|load: the search rules in the user's profile, through the
// annotator's own rule operations.
//   ls                      one line per stored rule: its name, then name=value fields, then
//                           its pre steps as preN=/pattern/group
//   match PAGE_URL LINK...  the rule chosen for the page, then per link "LINK<TAB>target"
//   load FILE.xml           stores the "search" elements of an update answer, as the update
//                           check does
#include <fstream>
#include <sstream>

#include "cache/ZUVCache.h"
#include "page/ZUVSearch.h"
#include "platform/kernel/Text.h"
#include "platform/msxml/XmlDom.h"
#include "platform/registry/Registry.h"
#include "prefs/ZUVPrefs.h"
#include "tools/Commands.h"

namespace zp = zuv::platform;

namespace {

// Printed in this order, each only when the rule's key holds it; "enabled" is looked up after
// them.
constexpr const wchar_t* kFields[] = {L"display", L"url",      L"urlign",    L"ign",
                                      L"js",      L"prestyle", L"poststyle", L"style"};

// Numbers in decimal; any other type prints its text.
std::wstring Describe(const zp::RegValue& value) {
  if (value.type == zp::REG_DWORD || value.type == zp::REG_QWORD) return std::to_wstring(value.number);
  return value.text;
}

// Reads open keys directly, so that looking never creates one.
std::wstring DescribeRule(const std::wstring& name) {
  zp::RegKey key;
  // A rule whose key cannot be opened prints as its bare name.
  if (key.Open(zp::Hive::CurrentUser, ZUV_KEY_SEARCH L"\\" + name) != zp::ERROR_SUCCESS) return name;
  std::wstring line = name;
  zp::RegValue value;
  for (const wchar_t* field : kFields) {
    if (key.QueryValue(field, value) == zp::ERROR_SUCCESS) line += L"\t" + std::wstring(field) + L"=" + Describe(value);
  }
  if (key.QueryValue(L"enabled", value) == zp::ERROR_SUCCESS) line += L"\tenabled=" + Describe(value);
  std::wstring sub;
  // Each subkey of a rule is a pre step, shown as name=/re/match from its two values.
  for (uint32_t i = 0; key.EnumKey(i, sub) == zp::ERROR_SUCCESS; ++i) {
    zp::RegKey pre;
    zp::RegValue re, match;
    // A pre step whose key cannot be opened is left out of the line.
    if (pre.Open(zp::Hive::CurrentUser, ZUV_KEY_SEARCH L"\\" + name + L"\\" + sub) != zp::ERROR_SUCCESS) continue;
    pre.QueryValue(L"re", re);
    pre.QueryValue(L"match", match);
    line += L"\t" + sub + L"=/" + Describe(re) + L"/" + Describe(match);
  }
  return line;
}

// With no search key there are no rules: nothing is printed and the exit status is 0.
int List() {
  zp::RegKey key;
  if (key.Open(zp::Hive::CurrentUser, ZUV_KEY_SEARCH) != zp::ERROR_SUCCESS) return 0;
  std::wstring name;
  for (uint32_t i = 0; key.EnumKey(i, name) == zp::ERROR_SUCCESS; ++i) Print(DescribeRule(name));
  return 0;
}

// args[0] is "match", args[1] the page address, and any later words are links.
int Match(const Args& args) {
  // A locally constructed cache, not CZUVCache::GetInstance().
  CZUVCache cache;
  CZUVSearch search(cache);
  std::wstring name;
  // Failure is an error, but success with an empty name means no rule fits the page: "(none)" is
  // printed and each link shows "no target".
  if (!search.FindSearchRule(args[1], name)) return Fail(L"FindSearchRule failed");
  CZUVSearch::SearchRule rule;
  bool loaded = !name.empty() && search.GetSearchRule(name, rule);
  Print(L"rule\t" + (name.empty() ? L"(none)" : name));
  for (size_t i = 2; i < args.size(); ++i) {
    std::wstring target;
    bool found = loaded && search.MatchSearchRule(rule, args[i], target);
    Print(args[i] + L"\t" + (found ? target : L"no target"));
  }
  return 0;
}

// The file is read whole as bytes and parsed as XML before any rule is touched.
int Load(const std::wstring& path) {
  std::ifstream file(zp::WideToUtf8(path), std::ios::binary);
  if (!file) return Fail(L"cannot read " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  ComPtr<IXMLDOMDocument> document;
  if (!zuv::msxml::ParseXmlDocument(bytes.str(), document)) return Fail(L"not well-formed XML: " + path);
  ComPtr<IXMLDOMNodeList> elements;
  int32_t length = 0;
  // Each call must answer exactly S_OK, and at least one "search" element must be present.
  if (document->getElementsByTagName(L"search", elements) != S_OK || !elements ||
      elements->get_length(length) != S_OK || length == 0) {
    return Fail(L"no search elements in " + path);
  }
  CZUVCache cache;
  CZUVSearch search(cache);
  // The two counts printed come from different places: the elements found in the file and the size
  // of search's urlMap after Parse.
  if (!search.Parse(elements.get())) return Fail(L"Parse failed");
  Print(std::to_wstring(length) + L" search elements read, " + std::to_wstring(search.urlMap().size()) +
        L" rules usable");
  return 0;
}

}  // namespace

// match needs a page address; links after it are optional.
int RunRules(const Args& args) {
  if (args.size() == 1 && args[0] == L"ls") return List();
  if (args.size() >= 2 && args[0] == L"match") return Match(args);
  if (args.size() == 2 && args[0] == L"load") return Load(args[1]);
  return Fail(L"usage: zuvctl rules ls | match PAGE_URL [LINK_URL...] | load FILE.xml");
}
