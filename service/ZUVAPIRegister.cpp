// Registration and identity: the extension identifier, the witness pair, the register and
// reload requests with their handlers, and the helpers that read response attributes.
//
// Sections: identity; register and reload; their handlers; attribute helpers.
//
// The witness key is stored protected (service/ZUVProtect.h) and never traced; the register
// and reload handlers therefore do not trace their responses.
#include "foundation/ZUVFoundation.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "service/ZUVAttributes.h"
#include "service/ZUVProtect.h"
#include "service/ZUVResponse.h"

namespace {

// Register stops sending once its count in registrationAttempts_ passes this. Nothing in this file
// lowers that count.
constexpr uint32_t kMaxRegistrationAttempts = 15;
// The unit of the wait between register requests, multiplied by the attempt count. After the third
// counted attempt, the next may go out only 3 × 60000 = 180000 ms after the last one.
constexpr uint64_t kRegistrationBackoffMs = 60000;
// A fixed minimum gap between two sent reload requests, whatever reload text is passed.
constexpr uint64_t kReloadIntervalMs = 300000;
constexpr wchar_t kWitnessIdPref[] = L"witness_id";
constexpr wchar_t kWitnessKeyPref[] = L"witness_key";

// What a stored key is sealed for: its value's name and the identifier it belongs to, so
// that a key found beside another identifier never counts as that identifier's.
std::wstring KeyPurpose(const std::wstring& id) { return std::wstring(kWitnessKeyPref) + L":" + id; }

// The key as its protected form or its plain text holds it; keys stored before they were
// bound to their identifier are sealed for the value's name alone.
bool UnprotectKey(const std::wstring& stored, const std::wstring& id, std::wstring& key) {
  // Tries the purpose bound to the identifier first. It then tries the bare value name, which
  // SetStrPrefFromAttribute seals with. Either success fills key.
  return ZUVUnprotectData(stored, KeyPurpose(id), key) || ZUVUnprotectData(stored, kWitnessKeyPref, key);
}

// Accepts only exactly kWitnessLength lowercase hex digits. Uppercase letters or any other
// character reject the key.
bool IsWitnessKey(const std::wstring& key) {
  if (key.size() != CZUVAPI::kWitnessLength) return false;
  for (wchar_t c : key) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

}  // namespace

// --- Identity -------------------------------------------------------------------------
bool CZUVAPI::IsReady() {
  try {
    ZUV_TRACE(L"CZUVAPI::IsReady()\n");
    // The pair is cached from an earlier call. OnIdentityEvent clears both fields, so the next
    // call rereads the stored values.
    if (witnessId_.size() == kWitnessLength && witnessKey_.size() == kWitnessLength) return true;
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    // The identifier must be stored and exactly kWitnessLength long. On failure the key field is
    // left as it was.
    if (!prefs.GetStr(kWitnessIdPref, witnessId_) || witnessId_.size() != kWitnessLength) return false;
    std::wstring stored;
    // A missing stored key, or one that unseals for neither purpose, clears the key field.
    if (!prefs.GetStr(kWitnessKeyPref, stored) || !UnprotectKey(stored, witnessId_, witnessKey_)) {
      witnessKey_.clear();
      return false;
    }
    // A key that unseals but has the wrong length stays in the field, yet the call reports not
    // ready. The cached check above then rereads it next time.
    return witnessKey_.size() == kWitnessLength;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::IsReady", false)
}

bool CZUVAPI::GetEid() {
  // Makes extensionId_ hold the stored extension identifier. On first use it stores a fresh nonce
  // as that identifier. A failed read aborts, while an empty value only means none has been made
  // yet.
  try {
    ZUV_TRACE(L"CZUVAPI::GetEid()\n");
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    extensionId_.clear();
    if (!prefs.GetStr(L"extension_id", extensionId_)) {
      ZUV_TRACE(L"CZUVAPI::GetEid: GetStr failed\n");
      return false;
    }
    if (!extensionId_.empty()) return true;
    std::wstring nonce;
    if (!GetNonce(nonce) || !prefs.SetStr(L"extension_id", nonce)) {
      ZUV_TRACE(L"CZUVAPI::GetEid: SetStr failed\n");
      return false;
    }
    // Reads the value back instead of using nonce directly, so success means the preference really
    // holds it.
    if (!prefs.GetStr(L"extension_id", extensionId_) || extensionId_.empty()) {
      ZUV_TRACE(L"CZUVAPI::GetEid: Failed to store EID\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::GetEid", false)
}

// --- Register and reload ---------------------------------------------------------------
bool CZUVAPI::Register() {
  try {
    ZUV_TRACE(L"CZUVAPI::Register()\n");
    // Sends one register request at a time. The request mutex taken here stays held once the
    // request goes out, and OnIdentityEvent releases it. Every other way out of this call releases
    // it itself. Returns true both when an identity is already stored and when the backoff says to
    // wait.
    if (!CreateReMutex()) {
      ZUV_TRACE(L"CZUVAPI::Register: CreateReMutex failed\n");
      return false;
    }
    if (!TryTakeReMutex()) {
      ZUV_TRACE(L"CZUVAPI::Register: Another request in progress\n");
      return false;
    }
    // With a usable identity there is nothing to send, and the attempt is not counted.
    if (IsReady()) {
      ReleaseReMutex();
      return true;
    }
    // Counted before GetEid and the backoff, so calls that end up only waiting also count. With 15
    // allowed, the sixteenth counted call and every later one fail.
    if (++registrationAttempts_ > kMaxRegistrationAttempts) {
      ZUV_TRACE(L"CZUVAPI::Register: Not retrying until restart\n");
      ReleaseReMutex();
      return false;
    }
    if (!GetEid()) {
      ZUV_TRACE(L"CZUVAPI::Register: GetEid failed\n");
      ReleaseReMutex();
      CZUVError::ReportError(L"0", L"CZUVAPI::Register", ZUV_WFILE, __LINE__);
      return false;
    }
    uint64_t now = ZUVGetTime();
    // When lastRegistration_ is 0 the request goes out at once. Otherwise the wait grows with the
    // count: at count 2 it is 120000 ms since the last send. Waiting returns true.
    if (lastRegistration_ != 0 && now - lastRegistration_ < registrationAttempts_ * kRegistrationBackoffMs) {
      ZUV_TRACE(L"CZUVAPI::Register: Not retrying yet\n");
      ReleaseReMutex();
      return true;
    }
    // Stamped before sending, so a failed send still delays the next try.
    lastRegistration_ = now;
    std::wstring nonce;
    // The result is not checked. GetNonce returns false only when it catches an exception.
    GetNonce(nonce);
    std::wstring path = ZUVFormat(L"/0.4/register?nonce=%s&eid=%s", nonce, extensionId_);
    AppendCommonParameters(path);
    // On success the mutex stays held until OnRegisterEvent runs. The context is empty.
    if (!SendAsyncRequest(ApiRoot(true) + path, this, &CZUVAPI::OnRegisterEvent, std::wstring(), nullptr)) {
      ZUV_TRACE(L"CZUVAPI::Register: SendAsyncRequest failed\n");
      ReleaseReMutex();
      return false;
    }
    return true;
  } catch (...) {
    // Releases the mutex on any exception, whether or not this call had taken it.
    ReleaseReMutex();
    CZUVError::ReportError(L"0", L"CZUVAPI::Register", ZUV_WFILE, __LINE__);
    return false;
  }
}

bool CZUVAPI::Reload(const std::wstring& reload) {
  // Works like Register, with these differences: it needs a ready identity and waits a fixed
  // kReloadIntervalMs. It also signs the query with the witness key and passes reload on as the
  // handler's context. Attempts are not counted.
  try {
    ZUV_TRACE(L"CZUVAPI::Reload(\"%s\")\n", reload);
    if (!CreateReMutex()) {
      ZUV_TRACE(L"CZUVAPI::Reload: CreateReMutex failed\n");
      return false;
    }
    if (!TryTakeReMutex()) {
      ZUV_TRACE(L"CZUVAPI::Reload: Another request in progress\n");
      return false;
    }
    if (!IsReady()) {
      ZUV_TRACE(L"CZUVAPI::Reload: Not ready\n");
      ReleaseReMutex();
      return false;
    }
    if (!GetEid()) {
      ZUV_TRACE(L"CZUVAPI::Reload: GetEid failed\n");
      ReleaseReMutex();
      return false;
    }
    uint64_t now = ZUVGetTime();
    // For example, a call 120000 ms after the last sent reload returns true without sending.
    if (lastReload_ != 0 && now - lastReload_ < kReloadIntervalMs) {
      ZUV_TRACE(L"CZUVAPI::Reload: Not retrying yet\n");
      ReleaseReMutex();
      return true;
    }
    lastReload_ = now;
    std::wstring nonce;
    GetNonce(nonce);
    std::wstring path = ZUVFormat(L"/0.4/reload?id=%s&nonce=%s&reload=%s&eid=%s", witnessId_, nonce,
                                  reload, extensionId_);
    AppendCommonParameters(path);
    // Signing comes after AppendCommonParameters, so lang and version are covered by the auth
    // value appended last.
    if (!AuthenticateQuery(path)) {
      ZUV_TRACE(L"CZUVAPI::Reload: Authenticate failed\n");
      ReleaseReMutex();
      return false;
    }
    // reload travels as the context of OnReloadEvent. The mutex stays held until that handler ends
    // the request.
    if (!SendAsyncRequest(ApiRoot(true) + path, this, &CZUVAPI::OnReloadEvent, reload, nullptr)) {
      ZUV_TRACE(L"CZUVAPI::Reload: SendAsyncRequest failed\n");
      ReleaseReMutex();
      return false;
    }
    return true;
  } catch (...) {
    ReleaseReMutex();
    CZUVError::ReportError(L"0", L"CZUVAPI::Reload", ZUV_WFILE, __LINE__);
    return false;
  }
}

// --- Handlers -------------------------------------------------------------------------
int CZUVAPI::OnRegisterEvent(IXMLHTTPRequest* request, const std::wstring& context, void*) {
  ZUV_TRACE(L"CZUVAPI::OnRegisterEvent()\n");
  return OnIdentityEvent(request, context, false);
}

int CZUVAPI::OnReloadEvent(IXMLHTTPRequest* request, const std::wstring& context, void*) {
  ZUV_TRACE(L"CZUVAPI::OnReloadEvent(\"%s\")\n", context);
  return OnIdentityEvent(request, context, true);
}

// The two handlers' common body; every way out after the request finished releases the
// request mutex.
int CZUVAPI::OnIdentityEvent(IXMLHTTPRequest* request, const std::wstring&, bool reload) {
  // The two names only pick trace text and the reported function. reload also picks the expected
  // element and what is refreshed afterwards.
  const wchar_t* name = reload ? L"OnReloadEvent" : L"OnRegisterEvent";
  const wchar_t* function = reload ? L"CZUVAPI::OnReloadEvent" : L"CZUVAPI::OnRegisterEvent";
  try {
    // As used here, 0 means keep waiting: the handler returns 0 and the mutex stays held for a
    // later call. 1 ends the request with nothing to read. Any other value goes on to parsing.
    int status = CheckRequestStatus(request);
    if (status == 0) return 0;
    if (status == 1) {
      ReleaseReMutex();
      return 1;
    }
    ComPtr<IXMLDOMDocument> document = ResponseDocument(request);
    if (!document) {
      ZUV_TRACE(L"CZUVAPI::%s: responseXML failed\n", name);
      ReleaseReMutex();
      CZUVError::ReportError(L"0", function, ZUV_WFILE, __LINE__);
      return 1;
    }
    ComPtr<IXMLDOMNodeList> list = ZUVElementsByTag(document.get(), reload ? L"reload" : L"register");
    ComPtr<IXMLDOMElement> element;
    // Exactly one register or reload element is accepted. None or several end the request and
    // leave the stored identity untouched.
    if (ZUVListLength(list.get()) != 1 || !(element = ZUVElementAt(list.get(), 0))) {
      ZUV_TRACE(L"CZUVAPI::%s: Invalid response\n", name);
      ReleaseReMutex();
      return 1;
    }
    // A failed store is traced for both and reported only for register. The code still goes on to
    // refresh from whatever the preferences hold.
    if (!StoreIdentity(element.get())) {
      ZUV_TRACE(L"CZUVAPI::%s: SetStrPrefFromAttribute failed\n", name);
      if (!reload) CZUVError::ReportError(L"0", function, ZUV_WFILE, __LINE__);
    }
    // Dropping the cache makes IsReady read the stored pair back, which checks what was just
    // written.
    witnessId_.clear();
    witnessKey_.clear();
    if (!IsReady()) ZUV_TRACE(L"CZUVAPI::%s: Invalid data?\n", name);
    if (!reload) {
      if (bar_) bar_->UpdateBar(ReasonRegistered);
    } else {
      if (cache_) cache_->Invalidate();
      if (bar_) bar_->UpdateMy();
    }
    ReleaseReMutex();
    return 1;
  } catch (...) {
    ReleaseReMutex();
    CZUVError::ReportError(L"0", function, ZUV_WFILE, __LINE__);
    return 1;
  }
}

// --- Attribute helpers ----------------------------------------------------------------
bool CZUVAPI::ReadPrefAttribute(IXMLDOMElement* element, const std::wstring& name, size_t length,
                                std::wstring& value) {
  // The shared check for stored attributes. The attribute must exist and be non-empty. When length
  // is nonzero, it must have exactly that many characters; length 0 accepts any non-empty text.
  switch (ZUVReadAttribute(element, name, value)) {
    case ZUVAttribute::NoMap:
      ZUV_TRACE(L"CZUVAPI::SetStrPrefFromAttribute: Missing attributes\n");
      return false;
    case ZUVAttribute::Missing:
      ZUV_TRACE(L"CZUVAPI::SetStrPrefFromAttribute: Missing \"%s\"\n", name);
      return false;
    case ZUVAttribute::Found: break;
  }
  if (value.empty() || (length > 0 && value.size() != length)) {
    ZUV_TRACE(L"CZUVAPI::SetStrPrefFromAttribute: Invalid length %u for \"%s\"\n", value.size(), name);
    return false;
  }
  return true;
}

bool CZUVAPI::SetStrPrefFromAttribute(IXMLDOMElement* element, const std::wstring& name, size_t length,
                                      const std::wstring& pref) {
  try {
    ZUV_TRACE(L"CZUVAPI::SetStrPrefFromAttribute(\"%s\", \"%s\")\n", name, pref);
    std::wstring value;
    if (!ReadPrefAttribute(element, name, length, value)) return false;
    // Secrets are kept protected; everything else as it came.
    std::wstring stored = value;
    // Only the witness key preference is sealed, and only for its value name alone, which is the
    // purpose UnprotectKey falls back to. Every other preference is stored as read. If sealing
    // fails, nothing is written.
    bool ok = pref != kWitnessKeyPref || ZUVProtectData(value, pref, stored);
    if (ok) {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      ok = prefs.SetStr(pref, stored);
    }
    if (!ok) {
      ZUV_TRACE(L"CZUVAPI::SetStrPrefFromAttribute: SetStr failed for \"%s\"\n", pref);
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::SetStrPrefFromAttribute", false)
}

// Both values are checked, and the key sealed, before either is stored. The key goes first
// and is put back when the identifier cannot follow; a key that stays beside the old
// identifier all the same is sealed for the new one and so is never used with the old.
bool CZUVAPI::StoreIdentity(IXMLDOMElement* element) {
  try {
    ZUV_TRACE(L"CZUVAPI::SetStrPrefFromAttribute(\"%s\", \"%s\")\n", L"id", kWitnessIdPref);
    std::wstring id, key, sealed;
    // Both attributes and the key's form are checked before any preference is opened, so a bad
    // response changes nothing.
    if (!ReadPrefAttribute(element, L"id", kWitnessLength, id)) return false;
    ZUV_TRACE(L"CZUVAPI::SetStrPrefFromAttribute(\"%s\", \"%s\")\n", L"key", kWitnessKeyPref);
    if (!ReadPrefAttribute(element, L"key", kWitnessLength, key)) return false;
    if (!IsWitnessKey(key)) {
      ZUV_TRACE(L"CZUVAPI::StoreIdentity: Invalid key\n");
      return false;
    }
    if (!ZUVProtectData(key, KeyPurpose(id), sealed)) {
      ZUV_TRACE(L"CZUVAPI::StoreIdentity: Protect failed\n");
      return false;
    }
    CZUVPrefs prefs(ZUV_KEY_MAIN);  // held throughout: no other process sees the pair half-changed
    std::wstring oldKey;
    // A failed read stops here, before any write. An empty old key means none was stored.
    if (!prefs.GetStr(kWitnessKeyPref, oldKey)) {
      ZUV_TRACE(L"CZUVAPI::StoreIdentity: GetStr failed\n");
      return false;
    }
    if (!prefs.SetStr(kWitnessKeyPref, sealed)) {
      ZUV_TRACE(L"CZUVAPI::SetStrPrefFromAttribute: SetStr failed for \"%s\"\n", kWitnessKeyPref);
      return false;
    }
    if (!prefs.SetStr(kWitnessIdPref, id)) {
      ZUV_TRACE(L"CZUVAPI::SetStrPrefFromAttribute: SetStr failed for \"%s\"\n", kWitnessIdPref);
      // Puts back the earlier state: it clears the key when there was none, else writes the old
      // sealed text back. A failed restore is only traced, and false is returned either way.
      if (!(oldKey.empty() ? prefs.Clear(kWitnessKeyPref) : prefs.SetStr(kWitnessKeyPref, oldKey))) {
        ZUV_TRACE(L"CZUVAPI::StoreIdentity: Restore failed\n");
      }
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::StoreIdentity", false)
}

bool CZUVAPI::SetIntPrefFromAttribute(IXMLDOMElement* element) {
  // Copies the version attribute into update_version. ZUVToInt32 parses the text, so "12b" stores
  // 12 and "abc" stores 0. Only negative results such as "-3" are refused. A missing map fails
  // without a trace.
  try {
    const std::wstring name = L"version", pref = L"update_version";
    ZUV_TRACE(L"CZUVAPI::SetIntPrefFromAttribute(\"%s\", \"%s\")\n", name, pref);
    std::wstring text;
    switch (ZUVReadAttribute(element, name, text)) {
      case ZUVAttribute::NoMap: return false;
      case ZUVAttribute::Missing:
        ZUV_TRACE(L"CZUVAPI::SetIntPrefFromAttribute: Missing \"%s\"\n", name);
        return false;
      case ZUVAttribute::Found: break;
    }
    if (text.empty()) {
      ZUV_TRACE(L"CZUVAPI::SetIntPrefFromAttribute: Invalid nodeValue for \"%s\"\n", name);
      return false;
    }
    int32_t value = ZUVToInt32(text);
    if (value < 0) {
      ZUV_TRACE(L"CZUVAPI::SetIntPrefFromAttribute: Invalid integer value %i for \"%s\"\n", value, name);
      return false;
    }
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    if (!prefs.SetInt(pref, static_cast<uint32_t>(value))) {
      ZUV_TRACE(L"CZUVAPI::SetIntPrefFromAttribute: SetInt failed for \"%s\"\n", pref);
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::SetIntPrefFromAttribute", false)
}

bool CZUVAPI::GetIntFromAttribute(IXMLDOMElement* element, const std::wstring& name, int32_t& value,
                                  int32_t maximum) {
  // Accepts 0 through maximum inclusive. A missing map, a missing attribute and empty text all
  // fail alike. value is written before the range check, so after a failure it may hold the
  // rejected number, such as 12 with maximum 10.
  try {
    ZUV_TRACE(L"CZUVAPI::GetIntFromAttribute(\"%s\")\n", name);
    std::wstring text;
    if (ZUVReadAttribute(element, name, text) != ZUVAttribute::Found || text.empty()) {
      ZUV_TRACE(L"CZUVAPI::GetIntFromAttribute: Missing attribute \"%s\"\n", name);
      return false;
    }
    value = ZUVToInt32(text);
    if (value < 0 || value > maximum) {
      ZUV_TRACE(L"CZUVAPI::GetIntFromAttribute: Invalid value %i for \"%s\"\n", value, name);
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::GetIntFromAttribute", false)
}
