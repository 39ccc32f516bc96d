// zuvctl dom FILE.html: the page as the DOM stand-in parses it, one node per line.
// zuvctl css RULE FILE.html: the rule as the selector engine parses it, and every node of the
// page that it matches, as a path from the root ("match: html/body/div#res/a.l").
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "page/ZUVSelector.h"
#include "platform/kernel/Text.h"
#include "platform/mshtml/Mshtml.h"
#include "tools/Commands.h"

namespace {

bool LoadPage(const std::wstring& file, ComPtr<IHTMLDocument2>& document) {
  std::string path = zuv::platform::WideToUtf8(file);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  std::wstring url = L"file://" + zuv::platform::Utf8ToWide(error ? path : absolute.string());
  return SUCCEEDED(zuv::mshtml::ParseDocument(html, url, document));
}

// Pre-order successor of `node` below `root`, through the node interface only.
ComPtr<IHTMLDOMNode> NextNode(IHTMLDOMNode* node, IHTMLDOMNode* root, int& depth) {
  ComPtr<IHTMLDOMNode> next;
  // Going to the first child first gives pre-order: a node comes before its children, and each
  // child is one level deeper.
  if (SUCCEEDED(node->get_firstChild(next.Receive())) && next) {
    ++depth;
    return next;
  }
  // With no child, climb: the first of the node and its ancestors that has a next sibling gives
  // the successor, and each step up lowers depth by one (a leaf at depth 2 whose parent has a
  // sibling yields that sibling at depth 1); reaching root yields an empty pointer, which ends the
  // caller's loop.
  ComPtr<IHTMLDOMNode> current(node);
  while (current && current.get() != root) {
    if (SUCCEEDED(current->get_nextSibling(next.Receive())) && next) return next;
    ComPtr<IHTMLDOMNode> parent;
    current->get_parentNode(parent.Receive());
    current = parent;
    --depth;
  }
  return {};
}

// Escapes newline, tab, carriage return, quote and backslash, so every node stays on one output
// line; text "a", newline, "b" prints as "a\nb" with a literal backslash.
std::wstring Quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'\n': out += L"\\n"; break;
      case L'\t': out += L"\\t"; break;
      case L'\r': out += L"\\r"; break;
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      default: out += c;
    }
  }
  return out + L"\"";
}

// ASCII letters only: adding 32 maps 'A' (65) to 'a' (97); every other character is kept.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c += 32;
  }
  return text;
}

// "<div id="a" class="b">", "#text "...", "#comment "..."".
std::wstring Describe(IHTMLDOMNode* node) {
  std::wstring name;
  node->get_nodeName(name);
  int32_t type = 0;
  node->get_nodeType(type);
  // Text, comment and any other non-element node print as their node name and quoted value, with
  // no lower-casing.
  if (type != HTML_NODE_ELEMENT) {
    VARIANT value;
    std::wstring text;
    node->get_nodeValue(value);
    value.ToText(text);
    return name + L" " + Quoted(text);
  }
  // Elements print the lower-cased tag, then each attribute in the collection's order as
  // name="value".
  std::wstring line = L"<" + Lower(name);
  ComPtr<IDispatch> collection;
  ComPtr<IHTMLAttributeCollection> attributes;
  if (SUCCEEDED(node->get_attributes(collection.Receive())) && collection && SUCCEEDED(collection.As(attributes))) {
    int32_t length = 0;
    attributes->get_length(length);
    for (int32_t i = 0; i < length; ++i) {
      ComPtr<IDispatch> item;
      ComPtr<IHTMLDOMAttribute> attribute;
      // An attribute that cannot be fetched or cast is skipped, and the line goes on with the next
      // one.
      if (FAILED(attributes->item(i, item.Receive())) || FAILED(item.As(attribute))) continue;
      std::wstring attributeName, text;
      VARIANT value;
      attribute->get_nodeName(attributeName);
      attribute->get_nodeValue(value);
      value.ToText(text);
      line += L" " + attributeName + L"=" + Quoted(text);
    }
  }
  return line + L">";
}

// One step of a match path: the tag with "#id" and ".class" suffixes, or the node name.
std::wstring PathStep(IHTMLDOMNode* node) {
  std::wstring name;
  node->get_nodeName(name);
  ComPtr<IHTMLElement> element;
  // A node that is not an element, such as a text node, gives its bare node name, untouched by
  // Lower.
  if (FAILED(ComPtr<IHTMLDOMNode>(node).As(element))) return name;
  std::wstring step = Lower(name), id, classes;
  element->get_id(id);
  element->get_className(classes);
  if (!id.empty()) step += L"#" + id;
  // className is split on whitespace, so class="l  x" adds ".l.x"; an empty id adds no "#".
  std::wistringstream words(classes);
  for (std::wstring word; words >> word;) step += L"." + word;
  return step;
}

// Builds upward from the node, putting each step in front, so the first child of root comes first
// and root itself never appears, as in html/body/div#res/a.l.
std::wstring PathOf(IHTMLDOMNode* node, IHTMLDOMNode* root) {
  std::wstring path;
  for (ComPtr<IHTMLDOMNode> current(node); current && current.get() != root;) {
    path = PathStep(current.get()) + (path.empty() ? L"" : L"/") + path;
    ComPtr<IHTMLDOMNode> parent;
    current->get_parentNode(parent.Receive());
    current = parent;
  }
  return path;
}

// Why a rule does not parse, for the error line.
std::wstring Reason(const std::wstring& css) {
  CZUVSelector::Rule rule;
  std::wstring declarations;
  // Called only after ParseRuleFromCSS has refused the rule; the checks run in order and name the
  // first cause found.
  size_t open = css.find(L'{');
  if (open == std::wstring::npos) return L"no \"{\" after the selectors";
  std::wstring selectors = css.substr(0, open);
  std::wstringstream pieces(selectors);
  // Each comma-separated selector is trimmed and parsed alone, so the message can quote the one
  // that fails.
  for (std::wstring piece; std::getline(pieces, piece, L',');) {
    while (!piece.empty() && iswspace(static_cast<wint_t>(piece.back()))) piece.pop_back();
    while (!piece.empty() && iswspace(static_cast<wint_t>(piece.front()))) piece.erase(0, 1);
    CZUVSelector::Selector selector;
    if (!CZUVSelector::ParseSelector(piece, selector)) return L"the selector \"" + piece + L"\" does not parse";
  }
  // If every piece parses but the list does not, the list is blamed; if the list parses too, the
  // trouble lies after "{".
  if (!CZUVSelector::ParseRule(selectors, rule)) return L"the selectors do not parse";
  return L"no closing \"}\" (or a quote left open)";
}

}  // namespace

int RunDom(const Args& args) {
  if (args.size() != 1) return Fail(L"dom: give one HTML file");
  ComPtr<IHTMLDocument2> document;
  if (!LoadPage(args[0], document)) return Fail(L"dom: cannot read " + args[0]);
  ComPtr<IHTMLDOMNode> root;
  // The walk starts at the document's first child, so the document node itself is never printed.
  document.As(root);
  int depth = 0;
  ComPtr<IHTMLDOMNode> node;
  root->get_firstChild(node.Receive());
  while (node) {
    // Two spaces per level of depth: <html> at depth 0 is not indented, its <head> at depth 1 gets
    // two spaces.
    Print(std::wstring(static_cast<size_t>(depth) * 2, L' ') + Describe(node.get()));
    node = NextNode(node.get(), root.get(), depth);
  }
  return 0;
}

int RunCss(const Args& args) {
  if (args.size() != 2) return Fail(L"css: give a rule and one HTML file");
  CZUVSelector::Rule rule;
  std::wstring declarations;
  if (!CZUVSelector::ParseRuleFromCSS(args[0], rule, declarations)) {
    // A rule that does not parse is reported on standard output, not through Fail, and exits 1
    // before the page is read.
    Print(L"error: " + Reason(args[0]));
    return 1;
  }
  ComPtr<IHTMLDocument2> document;
  if (!LoadPage(args[1], document)) return Fail(L"css: cannot read " + args[1]);
  // The parsed selectors and the declaration text are printed before any match, so the output
  // shows how the rule was understood.
  for (const CZUVSelector::Selector& selector : rule) Print(L"selector: " + CZUVSelector::Describe(selector));
  Print(L"declarations: " + declarations);
  ComPtr<IHTMLDOMNode> root;
  document.As(root);
  int depth = 0;
  ComPtr<IHTMLDOMNode> node;
  root->get_firstChild(node.Receive());
  while (node) {
    // Every node in pre-order is tested, text nodes included, so matches print in document order.
    if (CZUVSelector::MatchRule(rule, node.get())) Print(L"match: " + PathOf(node.get(), root.get()));
    node = NextNode(node.get(), root.get(), depth);
  }
  return 0;
}
