// Arbitrary HTML through the DOM stand-in: the page is parsed, a few selector rules are
// matched against every node, the tree is serialised, the input is set again as inner HTML
// of the body, and the page is torn down. No crash, no leak. The DOM stand-in's quick paths
// answer as the full ones: the input as a link address, and as a div's inner HTML.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "page/ZUVSelector.h"
#include "platform/kernel/Text.h"
#include "platform/mshtml/HtmlText.h"
#include "platform/mshtml/Mshtml.h"
#include "platform/mshtml/UrlResolver.h"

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

using zuvfuzz::Check;

// The nodes' names and texts (or markup), one after another.
std::wstring Describe(const std::vector<ComPtr<zuv::mshtml::Node>>& nodes) {
  std::wstring text;
  for (const ComPtr<zuv::mshtml::Node>& node : nodes) {
    auto* data = dynamic_cast<zuv::mshtml::CharacterData*>(node.get());
    text += node->Name() + L"|" + (data ? data->data() : zuv::mshtml::SerializeNode(*node.get())) + L"|";
  }
  return text;
}

void CheckQuickPaths(IHTMLDocument2* document, const std::wstring& text) {
  const std::wstring base = L"http://fuzz.test/a/b";
  std::wstring quick;
  if (zuv::mshtml::ResolvePlainUrl(base, text, quick)) {
    Check(quick == zuv::mshtml::ResolveUrlByParser(base, text), "a plain address resolves as the parser resolves it");
  }
  ComPtr<IHTMLElement> made;
  if (FAILED(document->createElement(L"div", made.Receive())) || !made) return;
  auto* div = static_cast<zuv::mshtml::Element*>(made.get());
  std::vector<ComPtr<zuv::mshtml::Node>> fast, full;
  if (zuv::mshtml::ParseTextFragment(*div, text, fast)) {
    Check(SUCCEEDED(zuv::mshtml::ParseFragment(*div, zuv::platform::WideToUtf8(text), full)) &&
              Describe(fast) == Describe(full),
          "plain text makes the nodes the parser makes");
  }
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
  CheckQuickPaths(document.get(), zuv::platform::Utf8ToWide(html));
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
