// HTML text to nodes (gumbo's HTML5 parser) and nodes back to HTML text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/mshtml/Document.h"

namespace zuv::mshtml {

// Parses the page `html` (UTF-8) into `document`, which has no children yet. The page's
// script elements are recorded as received.
HRESULT ParsePage(Document& document, std::string_view html);
// Parses `html` (UTF-8) as the content of an element like `context` (the fragment algorithm);
// the top-level nodes come back in order, with `context`'s anchor.
HRESULT ParseFragment(const Element& context, std::string_view html, std::vector<ComPtr<Node>>& nodes);
// ParseFragment's answer without running the parser, for `html` that is plain text with at
// most the entities "&nbsp;", "&amp;", "&lt;", "&gt;" and "&quot;" in an element whose content
// is body text (an icon's "&nbsp;"). False, with `nodes` untouched, for any other case.
bool ParseTextFragment(const Element& context, std::wstring_view html, std::vector<ComPtr<Node>>& nodes);

// HTML serialisation: the node's children (inner HTML), or the node with them (outer HTML).
std::wstring SerializeChildren(const Node& node);
std::wstring SerializeNode(const Node& node);

}  // namespace zuv::mshtml
