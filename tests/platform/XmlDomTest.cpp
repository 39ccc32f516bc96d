/*
 * Checks the DOM that ParseXmlDocument builds. Elements are found by their exact tag name anywhere
 * in the tree, and attributes and text are read back. Nodes stay usable after the document pointer
 * is gone. Input with a document type or with broken markup is refused and leaves no document.
 */
#include "platform/msxml/XmlDom.h"

#include <gtest/gtest.h>

namespace {

// Returns -1 when the query fails or yields no list, so a failed lookup never looks like a count
// of zero.
int32_t Count(IXMLDOMDocument* document, const wchar_t* tag) {
  ComPtr<IXMLDOMNodeList> list;
  int32_t length = -1;
  if (SUCCEEDED(document->getElementsByTagName(tag, list)) && list) list->get_length(length);
  return length;
}

}  // namespace

TEST(XmlDom, ElementsAnywhereByNameAttributesAndText) {
  ComPtr<IXMLDOMDocument> document;
  ASSERT_TRUE(zuv::msxml::ParseXmlDocument(
      "<?xml version=\"1.0\"?><query nonce=\"n\"><target name=\"a\">"
      "<application name=\"0\" r=\"80\"/></target><message id=\"m\" type=\"t\">Hello &amp; bye</message>"
      "<x:message xmlns:x=\"urn:x\"/></query>",
      document));
  EXPECT_EQ(Count(document.get(), L"application"), 1);
  // The prefixed x:message is not matched by the bare name, so only the unprefixed message element
  // counts.
  EXPECT_EQ(Count(document.get(), L"message"), 1) << "a prefixed name is another name";
  EXPECT_EQ(Count(document.get(), L"x:message"), 1);
  // The wildcard matches every element, the root included: query, target, application, message and
  // x:message make 5.
  EXPECT_EQ(Count(document.get(), L"*"), 5);
  EXPECT_EQ(Count(document.get(), L"missing"), 0);

  ComPtr<IXMLDOMNodeList> list;
  ComPtr<IXMLDOMNode> node;
  ComPtr<IXMLDOMElement> message;
  ASSERT_EQ(document->getElementsByTagName(L"message", list), S_OK);
  ASSERT_EQ(list->get_item(0, node), S_OK);
  ASSERT_EQ(node.As(message), S_OK);
  // An index past the end answers S_FALSE rather than an error.
  EXPECT_EQ(list->get_item(1, node), S_FALSE);

  VARIANT value;
  EXPECT_EQ(message->getAttribute(L"type", value), S_OK);
  EXPECT_EQ(value.GetBSTR(), L"t");
  // A missing attribute is S_FALSE, not a failure, and it leaves the variant as VT_NULL.
  EXPECT_EQ(message->getAttribute(L"url", value), S_FALSE);
  EXPECT_EQ(value.vt(), VT_NULL);

  ComPtr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(message->get_attributes(attributes), S_OK);
  int32_t length = 0;
  attributes->get_length(length);
  EXPECT_EQ(length, 2);
  ComPtr<IXMLDOMNode> id;
  ASSERT_EQ(attributes->getNamedItem(L"id", id), S_OK);
  ASSERT_EQ(id->get_nodeValue(value), S_OK);
  EXPECT_EQ(value.GetBSTR(), L"m");
  // Lookup in the attribute map is case-sensitive, unlike window class names.
  EXPECT_EQ(attributes->getNamedItem(L"ID", id), S_FALSE) << "names keep their case";

  ComPtr<IXMLDOMNode> text;
  ASSERT_EQ(message->get_firstChild(text), S_OK);
  ASSERT_EQ(text->get_nodeValue(value), S_OK);
  // The text node holds the decoded entity, so &amp; reads back as a single ampersand.
  EXPECT_EQ(value.GetBSTR(), L"Hello & bye");
  ComPtr<IXMLDOMElement> notElement;
  // A text node is a node but refuses the element interface.
  EXPECT_EQ(text.As(notElement), E_NOINTERFACE);

  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(document->get_documentElement(root), S_OK);
  std::wstring name;
  root->get_nodeName(name);
  EXPECT_EQ(name, L"query");
  // An element's nodeValue succeeds but is null; the text lives in child nodes.
  ASSERT_EQ(root->get_nodeValue(value), S_OK);
  EXPECT_EQ(value.vt(), VT_NULL);
}

// The node is taken inside a scope that releases the document and the list, then read after the
// scope ends.
TEST(XmlDom, NodesOutliveTheirDocumentReference) {
  ComPtr<IXMLDOMNode> node;
  {
    ComPtr<IXMLDOMDocument> document;
    ASSERT_TRUE(zuv::msxml::ParseXmlDocument("<a><b>kept</b></a>", document));
    ComPtr<IXMLDOMNodeList> list;
    document->getElementsByTagName(L"b", list);
    list->get_item(0, node);
  }
  std::wstring text;
  ASSERT_EQ(node->get_text(text), S_OK);
  EXPECT_EQ(text, L"kept");
}

TEST(XmlDom, RefusesWhatIsNoPlainDocument) {
  // Each entry fails a different way: empty input, no markup, a mismatched close, an unclosed
  // root, and any DOCTYPE, whether internal entities or an external reference.
  const char* refused[] = {
      "",
      "not xml at all",
      "<a><b></a>",
      "<a>",
      // Entities could multiply the text; answers never declare a document type.
      "<!DOCTYPE a [<!ENTITY e \"eeeeeeeeee\"><!ENTITY f \"&e;&e;&e;&e;\">]><a>&f;</a>",
      "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
  };
  for (const char* text : refused) {
    ComPtr<IXMLDOMDocument> document;
    EXPECT_FALSE(zuv::msxml::ParseXmlDocument(text, document)) << text;
    // A refused parse must also leave the out pointer empty.
    EXPECT_FALSE(document);
  }
}
