// CZUVSettings: binding a loaded settings page (Trigger), filling it (LoadInputs, LoadPref,
// LoadSearch) and writing it back (Save, SavePref).
#include "page/ZUVSettings.h"

#include <cwctype>

#include "foundation/ZUVFoundation.h"
#include "page/ZUVDOMHelper.h"
#include "page/ZUVEvent.h"
#include "prefs/ZUVPrefs.h"

namespace {

// Matched as a case-insensitive prefix by Trigger, so any location that starts with this text
// counts as the settings page.
constexpr wchar_t kSettingsPage[] = L"zuv:settings";

// Compares character by character after towlower. An empty prefix matches any text.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  // The size check turns the prefix test into whole-string equality without case.
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// Safe both as an attribute value in double quotes and as element text.
std::wstring EscapeHtml(const std::wstring& text) {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (wchar_t c : text) {
    switch (c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      case L'\'': escaped += L"&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// One rule's checkbox, label and line break; a rule without a display label has none.
void AppendRule(const std::wstring& name, std::wstring& markup) {
  // Each search rule is a subkey, named after the rule, below the search key.
  CZUVPrefs rule(ZUV_KEY_SEARCH L"\\" + name);
  std::wstring display;
  if (!rule.GetStr(L"display", display)) {
    ZUV_TRACE(L"CZUVSettings::LoadSearch: No display for \"%s\"\n", name);
    return;
  }
  bool enabled = true;
  // A rule with no readable "enabled" value is shown as enabled. The value is reset here so that a
  // failed read cannot leave anything else in it.
  if (!rule.GetBool(L"enabled", enabled)) enabled = true;
  // On save, GetPrefBase splits this id at its last ".". For example, "search.web.enabled" gives
  // the value name "enabled" and the key path main key + "\search\web"; any dots inside the rule
  // name become further subkeys.
  std::wstring id = EscapeHtml(L"search." + name + L".enabled");
  // The state goes into the markup as "checked" because Bind runs LoadSearch after LoadInputs, so
  // LoadPref never fills these boxes. The zuvpref="bool" mark makes SaveInputs write them back
  // like any other bound input.
  markup += L"<input id=\"" + id + L"\" type=\"checkbox\"" + (enabled ? L" checked=\"checked\"" : L"") +
            L" zuvpref=\"bool\"/><label for=\"" + id + L"\">" + EscapeHtml(display) + L"</label><br/>";
}

// The whole of `text` as an unsigned 32-bit decimal number: digits only, nothing around them.
bool ParseUnsigned(const std::wstring& text, uint32_t& value) {
  // An empty text fails, as does any sign, space or other non-digit. Leading zeros are accepted,
  // so "007" gives 7.
  if (text.empty()) return false;
  uint64_t number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + static_cast<uint64_t>(c - L'0');
    // The check runs after each digit, so the 64-bit total never exceeds UINT32_MAX * 10 + 9. For
    // example, "4294967296" fails on its last digit.
    if (number > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(number);
  return true;
}

// What LoadPref and SavePref read alike from a bound input; `who` names the operation in
// the trace lines.
struct BoundInput {
  std::wstring name;  // value name
  std::wstring path;  // key path
  std::wstring pref;  // "zuvpref": the stored type
  ComPtr<IHTMLInputElement> input;
  std::wstring type;  // the input's type
};

// Fills name, path and pref in this order. The id is read, then split by GetPrefBase so that
// `name` keeps only the value name, then the "zuvpref" attribute is read and must be a string.
bool ReadPrefOf(IDispatch* element, const wchar_t* who, BoundInput& bound) {
  ComPtr<IHTMLElement> html;
  if (!element || FAILED(ComPtr<IUnknown>(element).As(html)) || !html) {
    ZUV_TRACE(L"CZUVSettings::%s: Failed to query IHTMLElement\n", who);
    return false;
  }
  if (FAILED(html->get_id(bound.name))) {
    ZUV_TRACE(L"CZUVSettings::%s: get_id failed\n", who);
    return false;
  }
  // Fails without a trace line when the id is empty or ends with ".".
  if (!CZUVSettings::GetPrefBase(bound.name, bound.path)) return false;
  VARIANT pref;
  if (FAILED(html->getAttribute(L"zuvpref", 0, pref))) {
    ZUV_TRACE(L"CZUVSettings::%s: getAttribute failed\n", who);
    return false;
  }
  if (pref.vt() != VT_BSTR) {
    ZUV_TRACE(L"CZUVSettings::%s: Invalid \"zuvpref\" value\n", who);
    return false;
  }
  bound.pref = pref.GetBSTR();
  return true;
}

// Succeeds only for elements that answer IHTMLInputElement and report a non-empty type.
bool ReadTypeOf(IDispatch* element, const wchar_t* who, BoundInput& bound) {
  if (FAILED(ComPtr<IUnknown>(element).As(bound.input)) || !bound.input) {
    ZUV_TRACE(L"CZUVSettings::%s: Failed to query IHTMLInputElement\n", who);
    return false;
  }
  if (FAILED(bound.input->get_type(bound.type))) {
    ZUV_TRACE(L"CZUVSettings::%s: get_type failed\n", who);
    return false;
  }
  if (bound.type.empty()) {
    ZUV_TRACE(L"CZUVSettings::%s: Invalid type\n", who);
    return false;
  }
  return true;
}

// Checkboxes and radio buttons carry a setting in their checked state; every other input type
// carries it in its value.
bool IsCheckable(const std::wstring& type) { return EqualsNoCase(type, L"checkbox") || EqualsNoCase(type, L"radio"); }

// The document's "input" elements; `who` names the operation in the trace lines.
bool GetInputs(IDispatch* document, const wchar_t* who, ComPtr<IHTMLElementCollection>& inputs, int32_t& length) {
  ComPtr<IHTMLDocument3> html;
  // The collection comes through IHTMLDocument3. `length` is set only when both the lookup and
  // get_length succeed.
  if (!document || FAILED(ComPtr<IUnknown>(document).As(html)) || !html) {
    ZUV_TRACE(L"CZUVSettings::%s: Failed to query IHTMLDocument3\n", who);
    return false;
  }
  if (FAILED(html->getElementsByTagName(L"input", inputs.Receive())) || !inputs ||
      FAILED(inputs->get_length(length))) {
    ZUV_TRACE(L"CZUVSettings::%s: get_length failed\n", who);
    return false;
  }
  return true;
}

}  // namespace

CZUVSettings::CZUVSettings(IZUVSettingsBand* bar) : bar_(bar) {
  try {
    ZUV_TRACE(L"CZUVSettings::CZUVSettings()\n");
    ZUV_ASSERT(bar_, L"CZUVSettings::CZUVSettings");
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSettings::CZUVSettings")
}

CZUVSettings::~CZUVSettings() { ZUV_TRACE(L"CZUVSettings::~CZUVSettings()\n"); }

// --- Binding ---------------------------------------------------------------------------
bool CZUVSettings::Trigger(const std::wstring& location, IDispatch* document) {
  try {
    ZUV_TRACE(L"CZUVSettings::Trigger(\"%s\")\n", location);
    // For any other location the binding is dropped and the call still succeeds, so a later Save
    // finds no document and does nothing.
    if (!StartsWithNoCase(location, kSettingsPage)) {
      document_.Reset();
      return true;
    }
    ComPtr<IHTMLDocument2> html;
    if (!document || FAILED(ComPtr<IUnknown>(document).As(html)) || !html) {
      ZUV_TRACE(L"CZUVSettings::Trigger: failed to query IHTMLDocument2\n");
      // Any failure before Bind also drops the previous binding.
      document_.Reset();
      return false;
    }
    CZUVDOMHelper helper;
    ComPtr<IDispatch> save;
    if (!helper.GetElementById(document, L"zuvsave", &save)) {
      ZUV_TRACE(L"CZUVSettings::Trigger: No save button?\n");
      document_.Reset();
      return false;
    }
    // A later document-complete of a page bound already.
    if (helper.HasAttribute(save.get(), L"zuvloaded")) return true;
    // document_ is cleared before binding and set only after Bind fully succeeds, so a failed Bind
    // leaves no page bound.
    document_.Reset();
    if (!Bind(document, save.get())) return false;
    document_ = ComPtr<IDispatch>(document);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSettings::Trigger", false)
}

// Steps of Trigger from marking the save control to the ready call.
bool CZUVSettings::Bind(IDispatch* document, IDispatch* save) {
  CZUVDOMHelper helper;
  // The mark goes on first, so any later document-complete of this page returns at Trigger's
  // "zuvloaded" check, whether or not the steps below succeed.
  if (!helper.SetAttribute(save, L"zuvloaded", L"true")) {
    ZUV_TRACE(L"CZUVSettings::Trigger: SetAttribute failed\n");
    return false;
  }
  if (!LoadInputs(document)) {
    ZUV_TRACE(L"CZUVSettings::Trigger: LoadInputs failed\n");
    return false;
  }
  if (!LoadSearch(document)) {
    ZUV_TRACE(L"CZUVSettings::Trigger: LoadSearch failed\n");
    return false;
  }
  ComPtr<IDispatch> level;
  // The level element is optional. Only a SetAttribute that fails on an element that was found
  // aborts the binding.
  if (bar_ && bar_->IsStatusLevel() && helper.GetElementById(document, L"zuvlevel", &level) &&
      !helper.SetAttribute(level.get(), L"level", L"registered")) {
    ZUV_TRACE(L"CZUVSettings::Trigger: SetAttribute failed\n");
    return false;
  }
  ComPtr<IDispatch> handler;
  // The binding itself is the context that SaveHandler casts back and calls Save on.
  if (!CZUVEvent::CreateHandler(&CZUVSettings::SaveHandler, this, nullptr, handler)) {
    ZUV_TRACE(L"CZUVSettings::Trigger: CreateHandler failed\n");
    return false;
  }
  ComPtr<IHTMLElement> element;
  if (FAILED(ComPtr<IUnknown>(save).As(element)) || !element) {
    ZUV_TRACE(L"CZUVSettings::Trigger: Failed to query IHTMLElement\n");
    return false;
  }
  if (FAILED(element->put_onclick(VARIANT(handler.get())))) {
    ZUV_TRACE(L"CZUVSettings::Trigger: put_onclick failed\n");
    return false;
  }
  // The ready call runs last, only after every earlier step has succeeded.
  if (!helper.InjectScript(document, L"", L"zuvsettings_ready();")) {
    ZUV_TRACE(L"CZUVSettings::Trigger: InjectScript failed\n");
    return false;
  }
  return true;
}

bool CZUVSettings::GetPrefBase(std::wstring& id, std::wstring& path) {
  try {
    // `path` is set even when the result is false. For example, "a.b.c" gives the path main key +
    // "\a\b" and the name "c". "homepage" keeps its name and the main key as its path, and "x."
    // gives an empty name and false.
    path = ZUV_KEY_MAIN;
    size_t dot = id.rfind(L'.');
    if (dot != std::wstring::npos) {
      std::wstring key = id.substr(0, dot);
      for (wchar_t& c : key) {
        if (c == L'.') c = L'\\';
      }
      path += L"\\" + key;
      id.erase(0, dot + 1);
    }
    return !id.empty();
  }
  ZUV_CATCH_ALL(L"CZUVSettings::GetPrefBase", false)
}

// --- Filling the page ------------------------------------------------------------------
bool CZUVSettings::LoadInputs(IDispatch* document) {
  try {
    ZUV_TRACE(L"CZUVSettings::LoadInputs()\n");
    ComPtr<IHTMLElementCollection> inputs;
    int32_t length = 0;
    if (!GetInputs(document, L"LoadInputs", inputs, length)) return false;
    CZUVDOMHelper helper;
    for (int32_t i = 0; i < length; ++i) {
      ComPtr<IDispatch> input;
      // A failing item aborts the whole load, but a failing LoadPref below is only traced and the
      // loop goes on.
      if (FAILED(inputs->item(i, input.Receive())) || !input) {
        ZUV_TRACE(L"CZUVSettings::LoadInputs: item failed\n");
        return false;
      }
      if (helper.HasAttribute(input.get(), L"zuvpref") && !LoadPref(input.get())) {
        ZUV_TRACE(L"CZUVSettings::LoadInputs: LoadPref failed\n");
      }
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSettings::LoadInputs", false)
}

bool CZUVSettings::LoadPref(IDispatch* input) {
  try {
    ZUV_TRACE(L"CZUVSettings::LoadPref()\n");
    BoundInput bound;
    if (!ReadPrefOf(input, L"LoadPref", bound)) return false;
    std::wstring text;
    {
      // The store object lives only in this block, so it is closed before the input is touched.
      CZUVPrefs prefs(bound.path);
      // Each stored type becomes text: bool as "true"/"false" and int in decimal. An unknown
      // "zuvpref" type fails before the input's type is read.
      if (bound.pref == L"bool") {
        bool value = false;
        if (!prefs.GetBool(bound.name, value)) {
          ZUV_TRACE(L"CZUVSettings::LoadPref: Boolean value \"%s\" not found in \"%s\"\n", bound.name, bound.path);
          return false;
        }
        text = value ? L"true" : L"false";
      } else if (bound.pref == L"int") {
        uint32_t value = 0;
        if (!prefs.GetInt(bound.name, value)) {
          ZUV_TRACE(L"CZUVSettings::LoadPref: Integer value \"%s\" not found in \"%s\"\n", bound.name, bound.path);
          return false;
        }
        text = std::to_wstring(value);
      } else if (bound.pref == L"string") {
        if (!prefs.GetStr(bound.name, text)) {
          ZUV_TRACE(L"CZUVSettings::LoadPref: String value \"%s\" not found in \"%s\"\n", bound.name, bound.path);
          return false;
        }
      } else {
        ZUV_TRACE(L"CZUVSettings::LoadPref: Invalid \"zuvpref\" type \"%s\"\n", bound.pref);
        return false;
      }
    }
    if (!ReadTypeOf(input, L"LoadPref", bound)) return false;
    if (IsCheckable(bound.type)) {
      // Only the exact text "true" checks the box, so a string setting holding "True" leaves it
      // unchecked.
      if (FAILED(bound.input->put_checked(text == L"true"))) {
        ZUV_TRACE(L"CZUVSettings::LoadPref: put_checked failed\n");
        return false;
      }
    } else if (FAILED(bound.input->put_value(text))) {
      ZUV_TRACE(L"CZUVSettings::LoadPref: put_value failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSettings::LoadPref", false)
}

bool CZUVSettings::LoadSearch(IDispatch* document) {
  try {
    ZUV_TRACE(L"CZUVSettings::LoadSearch()\n");
    CZUVDOMHelper helper;
    ComPtr<IDispatch> container;
    // A page without the container, or with a container that lacks "zuvpref", is left alone and
    // counts as success.
    if (!helper.GetElementById(document, L"zuvsearch", &container) ||
        !helper.HasAttribute(container.get(), L"zuvpref")) {
      ZUV_TRACE(L"CZUVSettings::LoadSearch: No \"zuvsearch\" element with \"zuvpref\"\n");
      return true;
    }
    std::wstring markup;
    {
      // GetNext yields each rule's subkey name, and AppendRule opens that subkey by name. Rules
      // without a display label add no markup.
      CZUVPrefs search(ZUV_KEY_SEARCH);
      std::wstring name;
      while (search.GetNext(name)) AppendRule(name, markup);
    }  // the page's own work needs no lock on the rules
    // With no markup, the container keeps whatever the page put in it.
    if (markup.empty()) {
      ZUV_TRACE(L"CZUVSettings::LoadSearch: No search rules?\n");
      return true;
    }
    if (!helper.SetInnerHTML(container.get(), markup)) {
      ZUV_TRACE(L"CZUVSettings::LoadSearch: SetInnerHTML failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSettings::LoadSearch", false)
}

// --- Writing the page back -------------------------------------------------------------
void CZUVSettings::SaveHandler(VARIANT*, void* context, IDispatch*) {
  try {
    ZUV_ASSERT(context, L"CZUVSettings::SaveHandler");
    // A null context is reported by the assert and then skipped.
    if (context) static_cast<CZUVSettings*>(context)->Save();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSettings::SaveHandler")
}

bool CZUVSettings::Save() {
  try {
    ZUV_TRACE(L"CZUVSettings::Save()\n");
    // Without a bound page there is nothing to save.
    if (!document_) return false;
    // The page goes if its handler drops the last reference to it.
    ComPtr<IDispatch> document = document_;
    CZUVDOMHelper helper;
    ComPtr<IDispatch> save;
    if (!helper.GetElementById(document.get(), L"zuvsave", &save)) {
      ZUV_TRACE(L"CZUVSettings::Trigger: No save button?\n");
      return false;
    }
    std::wstring className;
    // "disabled" is searched as a substring of the whole class text, so a class such as
    // "isdisabled" also counts. The click then succeeds without writing anything.
    if (helper.GetClass(save.get(), className) && className.find(L"disabled") != std::wstring::npos) {
      ZUV_TRACE(L"CZUVSettings::Trigger: Button disabled\n");
      return true;
    }
    bool failed = false;
    // SaveInputs returns false only when the input collection cannot be read. In that case the
    // page gets no outcome script and the band no update.
    if (!SaveInputs(document.get(), failed)) return false;
    if (!helper.InjectScript(document.get(), L"", failed ? L"zuvsettings_failed();" : L"zuvsettings_saved();")) {
      ZUV_TRACE(L"CZUVSettings::Save: InjectScript failed\n");
      return false;
    }
    // The band is updated only after the page has been told the outcome.
    if (bar_) bar_->UpdateBar(kReasonSettingsSaved);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSettings::Save", false)
}

// Writes every marked input; a failing one sets `failed` and the rest are still written.
bool CZUVSettings::SaveInputs(IDispatch* document, bool& failed) {
  ComPtr<IHTMLElementCollection> inputs;
  int32_t length = 0;
  if (!GetInputs(document, L"Save", inputs, length)) return false;
  CZUVDOMHelper helper;
  for (int32_t i = 0; i < length; ++i) {
    ComPtr<IDispatch> input;
    // Unlike LoadInputs, a failing item is skipped and the remaining inputs are still written.
    if (FAILED(inputs->item(i, input.Receive())) || !input) {
      ZUV_TRACE(L"CZUVSettings::Save: item failed\n");
      failed = true;
      continue;
    }
    if (helper.HasAttribute(input.get(), L"zuvpref") && !SavePref(input.get())) {
      ZUV_TRACE(L"CZUVSettings::Save: SavePref failed\n");
      failed = true;
    }
  }
  return true;
}

bool CZUVSettings::SavePref(IDispatch* input) {
  try {
    ZUV_TRACE(L"CZUVSettings::SavePref()\n");
    BoundInput bound;
    // Both reads finish before the store is opened, so a bad input writes nothing.
    if (!ReadPrefOf(input, L"SavePref", bound) || !ReadTypeOf(input, L"SavePref", bound)) return false;
    CZUVPrefs prefs(bound.path);
    if (IsCheckable(bound.type)) {
      // A checkbox or radio must be marked "bool". Any other mark fails without writing.
      if (bound.pref != L"bool") {
        ZUV_TRACE(L"CZUVSettings::SavePref: Invalid type \"%s\" for a \"%s\"\n", bound.pref, bound.type);
        return false;
      }
      bool checked = false;
      if (FAILED(bound.input->get_checked(checked))) {
        ZUV_TRACE(L"CZUVSettings::SavePref: get_checked failed\n");
        return false;
      }
      if (!prefs.SetBool(bound.name, checked)) {
        ZUV_TRACE(L"CZUVSettings::SavePref: SetBool failed\n");
        return false;
      }
      return true;
    }
    std::wstring value;
    if (FAILED(bound.input->get_value(value))) {
      ZUV_TRACE(L"CZUVSettings::SavePref: get_value failed\n");
      return false;
    }
    // The value is stored as text unchanged, so an empty field stores an empty string.
    if (bound.pref == L"string") {
      if (!prefs.SetStr(bound.name, value)) {
        ZUV_TRACE(L"CZUVSettings::SavePref: SetStr failed\n");
        return false;
      }
    } else if (bound.pref == L"int") {
      uint32_t number = 0;
      // Text such as " 5", "-1" or "5000000000" fails, and the stored number keeps its old value.
      if (!ParseUnsigned(value, number)) {
        ZUV_TRACE(L"CZUVSettings::SavePref: _tcstoul failed\n");
        return false;
      }
      if (!prefs.SetInt(bound.name, number)) {
        ZUV_TRACE(L"CZUVSettings::SavePref: SetInt failed\n");
        return false;
      }
    } else if (bound.pref == L"bool") {
      // Any text equal to "true" without case stores true; all other text stores false.
      if (!prefs.SetBool(bound.name, EqualsNoCase(value, L"true"))) {
        ZUV_TRACE(L"CZUVSettings::SavePref: SetBool failed\n");
        return false;
      }
    }
    // A text input with an unknown "zuvpref" type writes nothing and still counts as success.
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSettings::SavePref", false)
}
