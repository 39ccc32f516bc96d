// CZUVSelector: the rule parser (ParseRuleFromCSS down to the scanners of one simple
// selector), the right-to-left matcher, and Describe.
#include "page/ZUVSelector.h"

#include <cwctype>

#include "foundation/ZUVFoundation.h"

namespace {

bool IsSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
bool IsAlnum(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) != 0; }
// A name character is any letter or digit iswalnum accepts, or '-' or '_', so a name may also
// begin with a digit, a dash or an underscore once the caller has let it start.
bool IsNameChar(wchar_t c) { return IsAlnum(c) || c == L'-' || c == L'_'; }
// What may follow a name inside a simple selector.
bool EndsName(const std::wstring& text, size_t pos) {
  if (pos >= text.size()) return true;
  wchar_t c = text[pos];
  // A combinator does not end a name, so "a>b" fails at the name "a" while "a > b" parses:
  // combinators must stand after whitespace.
  return IsSpace(c) || c == L'#' || c == L'.' || c == L'[' || c == L':';
}

std::wstring Trim(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  // All-blank text trims to an empty string.
  return text.substr(begin, end - begin);
}

// A name of name characters from `pos`, which must end where a name may end.
bool ScanName(const std::wstring& text, size_t& pos, std::wstring& name) {
  // Zero name characters is accepted when the next character ends a name, giving an empty name; on
  // failure `pos` is left advanced, and callers return false anyway.
  size_t start = pos;
  while (pos < text.size() && IsNameChar(text[pos])) ++pos;
  if (!EndsName(text, pos)) return false;
  name = text.substr(start, pos - start);
  return true;
}

// The first `target` at or after `pos` outside quoted stretches; npos when the text ends.
size_t FindUnquoted(const std::wstring& text, size_t pos, wchar_t target) {
  // Only the character that opened a stretch closes it, and there are no escapes: in "[t=\"{\"]{"
  // the first '{' is inside quotes, so the result is the index of the last one.
  wchar_t quote = 0;
  for (; pos < text.size(); ++pos) {
    wchar_t c = text[pos];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == L'"' || c == L'\'') {
      quote = c;
    } else if (c == target) {
      return pos;
    }
  }
  return std::wstring::npos;
}

// Pieces of `value` between `separator`s; runs of separators make no empty pieces.
bool HasPiece(const std::wstring& value, wchar_t separator, const std::wstring& wanted) {
  size_t start = 0;
  // The `<=` bound lets the piece after the last separator be checked; `end > start` skips the
  // empty pieces between doubled separators, so an empty `wanted` never matches. "a  b" with ' '
  // yields "a" and "b".
  while (start <= value.size()) {
    size_t end = value.find(separator, start);
    if (end == std::wstring::npos) end = value.size();
    if (end > start && value.compare(start, end - start, wanted) == 0 && end - start == wanted.size()) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

// --- Parsing -------------------------------------------------------------------------------
bool CZUVSelector::ParseRuleFromCSS(const std::wstring& css, Rule& rule, std::wstring& declarations) {
  try {
    // Only the first unquoted '{' and the first unquoted '}' after it count; anything after that
    // '}' is ignored.
    size_t open = FindUnquoted(css, 0, L'{');
    if (open == std::wstring::npos) return false;
    Rule parsed;
    if (!ParseRule(css.substr(0, open), parsed)) return false;
    size_t close = FindUnquoted(css, open + 1, L'}');
    if (close == std::wstring::npos) return false;
    declarations = Trim(css.substr(open + 1, close - open - 1));
    // Both outputs are written only on success: `declarations` just before `rule`, after every
    // check has passed.
    rule = std::move(parsed);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::ParseRuleFromCSS", false)
}

bool CZUVSelector::ParseRule(const std::wstring& text, Rule& rule) {
  try {
    std::wstring trimmed = Trim(text);
    Rule parsed;
    size_t start = 0;
    // As in HasPiece, `<=` takes the piece after the last comma. "a, ,b" gives two selectors;
    // empty text gives an empty rule and true, and an empty rule matches nothing.
    while (start <= trimmed.size()) {
      size_t comma = trimmed.find(L',', start);
      if (comma == std::wstring::npos) comma = trimmed.size();
      std::wstring piece = trimmed.substr(start, comma - start);
      // A blank piece is as empty as no piece: an empty selector would match every node.
      if (!Trim(piece).empty()) {
        Selector selector;
        if (!ParseSelector(piece, selector)) return false;
        parsed.push_back(std::move(selector));
      }
      start = comma + 1;
    }
    // `rule` is replaced only when every piece parsed.
    rule = std::move(parsed);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::ParseRule", false)
}

bool CZUVSelector::ParseSelector(const std::wstring& text, Selector& selector) {
  try {
    std::wstring trimmed = Trim(text);
    Selector parsed;
    // The pending combinator is stored on the simple selector to its right and tells how that one
    // relates to the one on its left.
    Combinator pending = CombinatorNone;
    size_t pos = 0;
    while (pos < trimmed.size()) {
      wchar_t c = trimmed[pos];
      if (IsAlnum(c) || c == L'*' || c == L'#' || c == L'.' || c == L'[' || c == L':') {
        SimpleSelector simple;
        if (!ParseSimpleSelector(trimmed, pos, simple)) return false;
        simple.combinator = pending;
        parsed.push_back(std::move(simple));
        pending = CombinatorNone;
        continue;
      }
      // Trimming removes leading space, so this refuses a selector that opens with a combinator or
      // any other stray character; it also means the first simple selector always keeps
      // CombinatorNone.
      if (pos == 0) return false;
      if (IsSpace(c)) {
        // Whitespace never overrides an explicit combinator, and a later explicit one overrides
        // whitespace. "div > p": space sets Descendant, '>' replaces it with Child, the next space
        // keeps Child, and "p" gets Child.
        if (pending == CombinatorNone) pending = CombinatorDescendant;
      } else if (c == L'>') {
        pending = CombinatorChild;
      } else if (c == L'+') {
        pending = CombinatorAdjacent;
      } else if (c == L'~') {
        pending = CombinatorSibling;
      } else {
        return false;
      }
      ++pos;
    }
    selector = std::move(parsed);  // a trailing combinator is dropped
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::ParseSelector", false)
}

bool CZUVSelector::ParseSimpleSelector(const std::wstring& text, size_t& pos, SimpleSelector& simple) {
  try {
    // The element name is optional; without one, `element` stays empty and any element name
    // passes.
    if (pos < text.size() && (IsAlnum(text[pos]) || text[pos] == L'*')) {
      if (!ParseElementName(text, pos, simple)) return false;
    }
    // Tests run until whitespace or the end; each parser advances `pos` past its test, so the loop
    // always moves forward.
    while (pos < text.size() && !IsSpace(text[pos])) {
      AttributeSelector test;
      bool ok = false;
      switch (text[pos]) {
        case L'#': ok = ParseIdSelector(text, pos, test); break;
        case L'.': ok = ParseClassSelector(text, pos, test); break;
        case L'[': ok = ParseAttributeSelector(text, pos, test); break;
        case L':': ok = ParsePseudoSelector(text, pos, test); break;
        default: return false;
      }
      if (!ok) return false;
      simple.tests.push_back(std::move(test));
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::ParseSimpleSelector", false)
}

bool CZUVSelector::ParseElementName(const std::wstring& text, size_t& pos, SimpleSelector& simple) {
  try {
    if (pos >= text.size()) return false;
    if (text[pos] == L'*') {
      // A '*' is the same as no name: it leaves `element` empty.
      if (!EndsName(text, pos + 1)) return false;
      ++pos;
      simple.element.clear();
      return true;
    }
    if (!IsAlnum(text[pos])) return false;
    std::wstring name;
    if (!ScanName(text, pos, name)) return false;
    // Element names are lowered here and node names are lowered the same way when matching, so
    // "DIV" matches a div; attribute names and values keep their case.
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    simple.element = std::move(name);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::ParseElementName", false)
}

bool CZUVSelector::ParseIdSelector(const std::wstring& text, size_t& pos, AttributeSelector& test) {
  try {
    if (pos >= text.size() || text[pos] != L'#') return false;
    ++pos;
    std::wstring name;
    if (!ScanName(text, pos, name)) return false;
    // "#x" becomes an exact, case-sensitive test of the "id" attribute.
    test = {OperatorEquals, L"id", std::move(name)};
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::ParseIdSelector", false)
}

bool CZUVSelector::ParseClassSelector(const std::wstring& text, size_t& pos, AttributeSelector& test) {
  try {
    if (pos >= text.size() || text[pos] != L'.') return false;
    ++pos;
    std::wstring name;
    if (!ScanName(text, pos, name)) return false;
    // ".b" becomes a whitespace-piece test of "class", so it matches class="a b".
    test = {OperatorIncludes, L"class", std::move(name)};
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::ParseClassSelector", false)
}

bool CZUVSelector::ParsePseudoSelector(const std::wstring& text, size_t& pos, AttributeSelector& test) {
  try {
    if (pos >= text.size() || text[pos] != L':') return false;
    ++pos;
    std::wstring name;
    if (!ScanName(text, pos, name)) return false;
    // A pseudo-class keeps its name in `name` with an empty value; MatchAttributeSelector never
    // accepts OperatorPseudo, so a simple selector with one matches no node.
    test = {OperatorPseudo, std::move(name), L""};
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::ParsePseudoSelector", false)
}

bool CZUVSelector::ParseAttributeSelector(const std::wstring& text, size_t& pos, AttributeSelector& test) {
  try {
    if (pos >= text.size() || text[pos] != L'[') return false;
    size_t p = pos + 1;
    size_t start = p;
    while (p < text.size() && IsNameChar(text[p])) ++p;
    if (p >= text.size()) return false;
    AttributeSelector parsed;
    parsed.name = text.substr(start, p - start);
    // No whitespace is allowed inside the brackets: the character right after the name must be ']'
    // or an operator.
    switch (text[p]) {
      case L']':
        parsed.op = OperatorExists;
        test = std::move(parsed);
        pos = p + 1;
        return true;
      case L'=': parsed.op = OperatorEquals; break;
      case L'~': parsed.op = OperatorIncludes; break;
      case L'|': parsed.op = OperatorDashMatch; break;
      case L'^': parsed.op = OperatorPrefix; break;
      case L'$': parsed.op = OperatorSuffix; break;
      case L'*': parsed.op = OperatorSubstring; break;
      default: return false;
    }
    // Every operator except '=' is two characters, so `p` moves onto the required '='. For
    // "[href^=\"http\"]" `p` goes from '^' to '=', then past it to the quote.
    if (parsed.op != OperatorEquals && (++p >= text.size() || text[p] != L'=')) return false;
    ++p;  // past "="
    if (p >= text.size() || text[p] != L'"') return false;
    size_t quote = text.find(L'"', p + 1);
    if (quote == std::wstring::npos) return false;
    // The value must be double-quoted and runs to the next double quote, so it cannot contain one;
    // an empty value "" is allowed.
    parsed.value = text.substr(p + 1, quote - p - 1);
    if (quote + 1 >= text.size() || text[quote + 1] != L']') return false;
    test = std::move(parsed);
    pos = quote + 2;
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::ParseAttributeSelector", false)
}

// --- Matching ------------------------------------------------------------------------------
bool CZUVSelector::MatchRule(const Rule& rule, IHTMLDOMNode* node) {
  try {
    ZUV_TRACE(L"CZUVSelector::MatchRule()\n");
    for (const Selector& selector : rule) {
      // The rule's selectors are alternatives: the first one that matches decides.
      if (MatchSelector(selector, node)) return true;
    }
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::MatchRule", false)
}

namespace {

using Step = HRESULT (IHTMLDOMNode::*)(IHTMLDOMNode**);

// Moves `current` one step (to its parent or previous sibling); false when there is none.
bool Move(ComPtr<IHTMLDOMNode>& current, Step step) {
  ComPtr<IHTMLDOMNode> next;
  // On failure or a null result, `current` is left as it was and the walk stops.
  if (FAILED(((*current.get()).*step)(next.Receive())) || !next) return false;
  current = std::move(next);
  return true;
}

}  // namespace

bool CZUVSelector::MatchSelector(const Selector& selector, IHTMLDOMNode* node) {
  try {
    ZUV_TRACE(L"CZUVSelector::MatchSelector()\n");
    if (!node) return false;
    ComPtr<IHTMLDOMNode> current(node);
    Combinator combinator = CombinatorNone;
    // The selector is read from its rightmost simple selector back. For "ul > li a" and a link
    // inside an li inside a ul: "a" must match `node`, then Descendant climbs to the nearest li
    // ancestor, then Child requires its parent to be the ul.
    for (auto simple = selector.rbegin(); simple != selector.rend(); ++simple) {
      switch (combinator) {
        case CombinatorNone:
          if (!MatchSimpleSelector(*simple, current.get())) return false;
          break;
        case CombinatorDescendant:
          // The nearest ancestor that matches is taken and the walk goes on from there.
          do {
            if (!Move(current, &IHTMLDOMNode::get_parentNode)) return false;
          } while (!MatchSimpleSelector(*simple, current.get()));
          break;
        case CombinatorChild:
          if (!Move(current, &IHTMLDOMNode::get_parentNode)) return false;
          if (!MatchSimpleSelector(*simple, current.get())) return false;
          break;
        case CombinatorAdjacent:
          if (!Move(current, &IHTMLDOMNode::get_previousSibling)) return false;
          if (!MatchSimpleSelector(*simple, current.get())) return false;
          break;
        case CombinatorSibling:
          do {
            if (!Move(current, &IHTMLDOMNode::get_previousSibling)) return false;
          } while (!MatchSimpleSelector(*simple, current.get()));
          break;
      }
      // The combinator of the simple selector just matched decides how to reach the next one to
      // its left.
      combinator = simple->combinator;
    }
    // This holds because ParseSelector always gives the first simple selector CombinatorNone.
    ZUV_ASSERT(combinator == CombinatorNone, L"CZUVSelector::MatchSelector");
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::MatchSelector", false)
}

bool CZUVSelector::MatchSimpleSelector(const SimpleSelector& simple, IHTMLDOMNode* node) {
  try {
    ZUV_TRACE(L"CZUVSelector::MatchSimpleSelector()\n");
    if (!node) return false;
    if (!simple.element.empty()) {
      std::wstring name;
      if (FAILED(node->get_nodeName(name)) || name.empty()) return false;
      for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
      if (name != simple.element) return false;
    }
    // A simple selector with no element and no tests, as "*", accepts any node of any type.
    if (simple.tests.empty()) return true;
    ComPtr<IDispatch> collection;
    // The collection arrives as IDispatch and must be queried for IHTMLAttributeCollection2 to
    // look up names; if either step fails, the node does not match.
    if (FAILED(node->get_attributes(collection.Receive())) || !collection) return false;
    ComPtr<IHTMLAttributeCollection2> attributes;
    if (FAILED(collection.As(attributes)) || !attributes) return false;
    for (const AttributeSelector& test : simple.tests) {
      if (!MatchAttributeSelector(test, attributes.get())) return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSelector::MatchSimpleSelector", false)
}

bool CZUVSelector::MatchAttributeSelector(const AttributeSelector& test, IHTMLAttributeCollection2* attributes) {
  try {
    ZUV_TRACE(L"CZUVSelector::MatchAttributeSelector()\n");
    if (!attributes) return false;
    ComPtr<IHTMLDOMAttribute> attribute;
    // A missing attribute fails every operator.
    if (FAILED(attributes->getNamedItem(test.name, attribute.Receive())) || !attribute) return false;
    if (test.op == OperatorExists) return true;
    if (test.op == OperatorPseudo) return false;
    VARIANT raw;
    std::wstring converted;
    if (FAILED(attribute->get_nodeValue(raw))) return false;
    // A string value is used as it is; any other type is converted to text, and a value that
    // cannot be converted fails the test.
    if (raw.vt() != VT_BSTR && !raw.ToText(converted)) return false;
    const std::wstring& value = raw.vt() == VT_BSTR ? raw.GetBSTR() : converted;
    switch (test.op) {
      case OperatorEquals: return value == test.value;
      // Only single spaces separate pieces here; tabs and newlines stay inside a piece.
      case OperatorIncludes: return HasPiece(value, L' ', test.value);
      // Any piece between dashes may match: "en-US" matches both "en" and "US".
      case OperatorDashMatch: return HasPiece(value, L'-', test.value);
      case OperatorPrefix: return value.starts_with(test.value);
      case OperatorSuffix: return value.ends_with(test.value);
      case OperatorSubstring: return value.find(test.value) != std::wstring::npos;
      default: return false;
    }
  }
  ZUV_CATCH_ALL(L"CZUVSelector::MatchAttributeSelector", false)
}

// --- Diagnostics ---------------------------------------------------------------------------
std::wstring CZUVSelector::Describe(const Selector& selector) {
  // Both tables are indexed by enum value, so their entries must keep the order of the Combinator
  // and operator enums.
  static const wchar_t* const kCombinators[] = {L"", L" ", L" > ", L" + ", L" ~ "};
  static const wchar_t* const kOperators[] = {L"", L"=", L"~=", L"|=", L"^=", L"$=", L"*="};
  std::wstring text;
  for (const SimpleSelector& simple : selector) {
    // The first simple selector has CombinatorNone, which adds nothing in front of it.
    text += kCombinators[simple.combinator];
    text += simple.element.empty() ? L"*" : simple.element;
    for (const AttributeSelector& test : simple.tests) {
      if (test.op == OperatorPseudo) {
        text += L":" + test.name;
      } else if (test.op == OperatorExists) {
        text += L"[" + test.name + L"]";
      } else {
        // "#main .item:hover" describes as *[id="main"] *[class~="item"]:hover, because an empty
        // element prints as "*" and id and class shorthands print as the attribute tests they
        // became.
        text += L"[" + test.name + kOperators[test.op] + L"\"" + test.value + L"\"]";
      }
    }
  }
  return text;
}
