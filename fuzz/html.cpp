// Arbitrary HTML through the DOM stand-in: the page is parsed, a few selector rules are
// matched against every node, the tree is serialised, the input is set again as inner HTML
// of the body, and the page is torn down. No crash, no leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "page/ZUVSelector.h"
#include "platform/mshtml/Mshtml.h"

namespace {

const CZUVSelector::Rule& Rules(size_t i) {
  static const CZUVSelector::Rule rules[] = {
      [] {
        CZUVSelector::Rule r;
        std::wstring d;
        CZUVSelector::ParseRuleFromCSS(L"#res div.g a.l + div[zuvtarget=\"x\"] { a: b }", r, d);
        return r;
      }(),
      [] {
        CZUVSelector::Rule r;
        CZUVSelector::ParseRule(L"* ~ p > [lang|=\"en\"], table td:first, * + *", r);
        return r;
      }(),
      [] {
        CZUVSelector::Rule r;
        CZUVSelector::ParseRule(L"body * [class~=\"a\"][href^=\"h\"][id$=\"z\"][title*=\"t\"]", r);
        return r;
      }(),
  };
  return rules[i % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string html(reinterpret_cast<const char*>(data), size);
  ComPtr<IHTMLDocument2> document;
  if (FAILED(zuv::mshtml::ParseDocument(html, L"http://fuzz.test/a/b", document))) return 0;
  ComPtr<IHTMLDOMNode> root;
  document.As(root);
  ComPtr<IHTMLDOMNode> node;
  root->get_firstChild(node.Receive());
  while (node) {  // pre-order walk through the node interface
    for (size_t r = 0; r < 3; ++r) CZUVSelector::MatchRule(Rules(r), node.get());
    ComPtr<IHTMLDOMNode> child;
    if (SUCCEEDED(node->get_firstChild(child.Receive())) && child) {
      node = child;
      continue;
    }
    ComPtr<IHTMLDOMNode> current = node;
    node.Reset();
    while (current && current.get() != root.get()) {
      ComPtr<IHTMLDOMNode> sibling, parent;
      if (SUCCEEDED(current->get_nextSibling(sibling.Receive())) && sibling) {
        node = sibling;
        break;
      }
      current->get_parentNode(parent.Receive());
      current = parent;
    }
  }
  ComPtr<IHTMLElement> top, body;
  ComPtr<IHTMLDocument3> d3;
  document.As(d3);
  std::wstring out;
  if (d3 && SUCCEEDED(d3->get_documentElement(top.Receive())) && top) top->get_outerHTML(out);
  if (SUCCEEDED(document->get_body(body.Receive())) && body) {
    std::wstring latin1;
    for (unsigned char c : html) latin1.push_back(c);
    body->put_innerHTML(latin1);
    body->get_innerHTML(out);
  }
  ComPtr<IHTMLElementCollection> links;
  document->get_links(links.Receive());
  int32_t length = 0;
  if (links) links->get_length(length);
  for (int32_t i = 0; i < length && i < 8; ++i) {
    ComPtr<IDispatch> link;
    ComPtr<IHTMLAnchorElement> anchor;
    std::wstring href;
    if (SUCCEEDED(links->item(i, link.Receive())) && link && SUCCEEDED(link.As(anchor))) anchor->get_href(href);
  }
  zuv::mshtml::TearDownDocument(document.get());
  return 0;
}
