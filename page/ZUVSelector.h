// CZUVSelector: one CSS rule (a selector group, then declarations in braces) parsed into
// plain values, and a test of whether a document node matches it.
//
// The selector language is our own subset: element names, "*", "#id", ".class", attribute
// tests with seven operators, pseudo-classes (parsed, never matching) and the four
// combinators. A combinator must have whitespace before it ("a > b", never "a>b"), attribute
// values are double-quoted and brackets hold no whitespace.
//
// Matching walks the live document right to left through the node interfaces and never
// backtracks: each step takes the nearest qualifying ancestor or sibling, so "div.x > p span"
// is not found when only a farther p qualifies. "+" looks at the node just before, text nodes
// included.
//
// The engine holds no state; every operation is a pure function of its arguments and answers
// false on any failure.
#pragma once

#include <string>
#include <vector>

#include "platform/mshtml/MshtmlInterfaces.h"

class CZUVSelector {
 public:
  enum Combinator {
    CombinatorNone = 0,
    CombinatorDescendant = 1,  // whitespace
    CombinatorChild = 2,       // ">"
    CombinatorAdjacent = 3,    // "+"
    CombinatorSibling = 4,     // "~"
  };

  enum AttributeOperator {
    OperatorExists = 0,     // [name]
    OperatorEquals = 1,     // =
    OperatorIncludes = 2,   // ~=
    OperatorDashMatch = 3,  // |=
    OperatorPrefix = 4,     // ^=
    OperatorSuffix = 5,     // $=
    OperatorSubstring = 6,  // *=
    OperatorPseudo = 7,     // :name
  };

  // "#x" is (OperatorEquals, "id", "x"), ".x" is (OperatorIncludes, "class", "x"), ":x" is
  // (OperatorPseudo, "x", "").
  struct AttributeSelector {
    AttributeOperator op = OperatorExists;
    std::wstring name;   // as written
    std::wstring value;  // as written, without the quotes
    bool operator==(const AttributeSelector&) const = default;
  };

  struct SimpleSelector {
    Combinator combinator = CombinatorNone;  // to the simple selector on its left
    std::wstring element;                    // lower case; empty matches any node
    std::vector<AttributeSelector> tests;    // in text order
    bool operator==(const SimpleSelector&) const = default;
  };

  using Selector = std::vector<SimpleSelector>;  // left to right as written
  using Rule = std::vector<Selector>;            // one per comma-separated selector

  // --- Parsing (no trace lines; the caller reports a failure) --------------------------
  // "selectors { declarations }": the declarations trimmed; text after "}" is ignored.
  static bool ParseRuleFromCSS(const std::wstring& css, Rule& rule, std::wstring& declarations);
  static bool ParseRule(const std::wstring& text, Rule& rule);
  static bool ParseSelector(const std::wstring& text, Selector& selector);
  // The scanners below start at `pos` and leave it on the first character they did not take.
  static bool ParseSimpleSelector(const std::wstring& text, size_t& pos, SimpleSelector& simple);
  static bool ParseElementName(const std::wstring& text, size_t& pos, SimpleSelector& simple);
  static bool ParseIdSelector(const std::wstring& text, size_t& pos, AttributeSelector& test);
  static bool ParseClassSelector(const std::wstring& text, size_t& pos, AttributeSelector& test);
  static bool ParseAttributeSelector(const std::wstring& text, size_t& pos, AttributeSelector& test);
  static bool ParsePseudoSelector(const std::wstring& text, size_t& pos, AttributeSelector& test);

  // --- Matching --------------------------------------------------------------------------
  static bool MatchRule(const Rule& rule, IHTMLDOMNode* node);
  static bool MatchSelector(const Selector& selector, IHTMLDOMNode* node);
  static bool MatchSimpleSelector(const SimpleSelector& simple, IHTMLDOMNode* node);
  static bool MatchAttributeSelector(const AttributeSelector& test, IHTMLAttributeCollection2* attributes);

  // The parsed form written back as selector text ("div[class~=\"g\"] > a"), for diagnostics.
  static std::wstring Describe(const Selector& selector);
};
