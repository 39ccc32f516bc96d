// Server notices in query answers: the toolbar's message, its user-information list and the
// user's status level. Each reader stands alone; an element that does not qualify is skipped.
#include "foundation/ZUVFoundation.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "service/ZUVAttributes.h"
#include "service/ZUVResponse.h"

namespace {

// Reads an optional attribute; true when the element has it.
bool Optional(IXMLDOMElement* element, const wchar_t* name, std::wstring& value) {
  // Any result other than Found counts as absent, so a caller cannot tell a missing attribute from
  // one that failed to read.
  return ZUVReadAttribute(element, name, value) == ZUVAttribute::Found;
}

// A message's version condition against the add-on's own version number.
bool VersionAccepted(const std::wstring& op, const std::wstring& than) {
  int32_t number = ZUVToInt32(than);
  // A negative threshold rejects the message whatever the operator is.
  if (number < 0) return false;
  const auto own = static_cast<int32_t>(CZUVAPI::kVersion);
  // With an own version of 3 and a threshold of 5, "le" accepts, "ge" rejects and "eq" rejects.
  // Any other operator rejects.
  if (op == L"eq") return number == own;
  if (op == L"le") return own <= number;
  if (op == L"ge") return own >= number;
  return false;
}

// The node value of the element's first child; empty when it has none or it has no value.
std::wstring FirstChildText(IXMLDOMElement* element) {
  ComPtr<IXMLDOMNode> child;
  std::wstring text;
  VARIANT value;
  // The test is S_OK rather than SUCCEEDED because get_firstChild answers S_FALSE with a null node
  // when the element has no children.
  if (element->get_firstChild(child) == S_OK && child && SUCCEEDED(child->get_nodeValue(value))) {
    if (!value.ToText(text)) text.clear();
  }
  return text;
}

}  // namespace

bool CZUVAPI::ParseMessages(IXMLDOMNodeList* list) {
  try {
    ZUV_TRACE(L"CZUVAPI::ParseMessages()\n");
    const int32_t count = ZUVListLength(list);
    for (int32_t i = 0; i < count; ++i) {
      ComPtr<IXMLDOMElement> element = ZUVElementAt(list, i);
      if (!element) continue;
      ZUVServerMessage message;
      std::wstring target, version, than;
      // The id, type and target are required, and an element missing any of them is dropped.
      if (!Optional(element.get(), L"id", message.id) || !Optional(element.get(), L"type", message.type) ||
          !Optional(element.get(), L"target", target)) {
        continue;
      }
      // Only messages aimed at "all" or "msie" are kept. Any other target is skipped.
      if (target != L"all" && target != L"msie") continue;
      Optional(element.get(), L"url", message.url);
      bool hasVersion = Optional(element.get(), L"version", version);
      bool hasThan = Optional(element.get(), L"than", than);
      // The condition applies only when both version and than are present. Either one alone is
      // ignored and the message is kept.
      if (hasVersion && hasThan && !VersionAccepted(version, than)) continue;
      message.text = FirstChildText(element.get());
      if (bar_) bar_->SetServerMessage(message);
    }
    // The result is true even when every element was skipped.
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::ParseMessages", false)
}

bool CZUVAPI::ParseUsers(IXMLDOMNodeList* list) {
  try {
    ZUV_TRACE(L"CZUVAPI::ParseUsers()\n");
    // The list is emptied before reading, so afterwards it holds only this answer's entries, or
    // nothing if none qualify.
    if (bar_) bar_->ClearUserInfo();
    const int32_t count = ZUVListLength(list);
    for (int32_t i = 0; i < count; ++i) {
      ComPtr<IXMLDOMElement> element = ZUVElementAt(list, i);
      if (!element) continue;
      ZUVUserInfo info;
      std::wstring length;
      Optional(element.get(), L"icon", info.icon);
      Optional(element.get(), L"bar", info.bar);
      bool hasLength = Optional(element.get(), L"length", length);
      Optional(element.get(), L"label", info.label);
      Optional(element.get(), L"url", info.url);
      Optional(element.get(), L"text", info.text);
      Optional(element.get(), L"notice", info.notice);
      if (hasLength) {
        info.length = ZUVToInt32(length);
        // Only lengths 0 to 10 are allowed. An out-of-range length drops the whole element, not
        // just the length.
        if (info.length < 0 || info.length > 10) {
          ZUV_TRACE(L"CZUVAPI::ParseUsers: Invalid length \"%s\"\n", length);
          continue;
        }
      }
      // Text is always required. An entry with a bar also needs a non-negative length and a label.
      // When no length attribute was given, the length is whatever ZUVUserInfo starts with.
      bool accepted = !info.text.empty() && (info.bar.empty() || (info.length >= 0 && !info.label.empty()));
      if (accepted && bar_) bar_->AddUserInfo(info);
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::ParseUsers", false)
}

bool CZUVAPI::ParseStatus(IXMLDOMNodeList* list) {
  try {
    ZUV_TRACE(L"CZUVAPI::ParseStatus()\n");
    // An answer with no status element is not an error and leaves the stored level unchanged.
    if (ZUVListLength(list) == 0) return true;
    ComPtr<IXMLDOMElement> element = ZUVElementAt(list, 0);
    std::wstring level;
    // Only the first status element is read. If it has no level, the call fails and nothing is
    // stored.
    if (!element || !Optional(element.get(), L"level", level)) return false;
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    // The level is stored as received, without any check on its value.
    return prefs.SetStr(L"status_level", level);
  }
  ZUV_CATCH_ALL(L"CZUVAPI::ParseStatus", false)
}
