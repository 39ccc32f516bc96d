// CZUVProtocol. Sections: creation and reference counting; the address rules; Start and Read;
// the answers of the other methods.
#include "page/ZUVProtocol.h"

#include <iterator>

#include "foundation/ZUVFoundation.h"
#include "prefs/ZUVPrefs.h"

// --- Creation and reference counting ------------------------------------------------------

CZUVProtocol::CZUVProtocol() {
  // A missing or unreadable "accessible" value leaves `accessible` false, so only a stored true
  // enables the twins. The value is read once per object, so a changed preference takes effect
  // from the next request.
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  bool accessible = false;
  accessible_ = prefs.GetBool(L"accessible", accessible) && accessible;
}

CZUVProtocol::~CZUVProtocol() = default;

HRESULT CZUVProtocol::FinalConstruct() { return S_OK; }

// Runs from Release just before delete. Close only forgets the mapping, since the bytes belong to
// the module image.
void CZUVProtocol::FinalRelease() { resource_.Close(); }

HRESULT CZUVProtocol::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Aggregation is refused because QueryInterface answers for this object alone.
  if (outer) return CLASS_E_NOAGGREGATION;
  try {
    ComPtr<IInternetProtocol> made(new CZUVProtocol());
    HRESULT hr = static_cast<CZUVProtocol*>(made.get())->FinalConstruct();
    if (FAILED(hr)) return hr;
    return made->QueryInterface(iid, object);
  }
  // A throwing `new` or constructor, including the preference read, ends here as E_OUTOFMEMORY
  // with `*object` left null.
  ZUV_CATCH_ALL(L"CZUVProtocol::CreateInstance", E_OUTOFMEMORY)
}

HRESULT CZUVProtocol::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (zuv::com::Implements<IInternetProtocol>(iid)) {
    *object = static_cast<IInternetProtocol*>(this);
  } else if (zuv::com::Implements<IInternetProtocolInfo>(iid)) {
    *object = static_cast<IInternetProtocolInfo*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// A plain increment is used because each object stays on the thread that made it.
uint32_t CZUVProtocol::AddRef() { return ++refs_; }

uint32_t CZUVProtocol::Release() {
  uint32_t left = --refs_;
  if (left == 0) {
    FinalRelease();
    delete this;
  }
  return left;
}

// --- The address rules ----------------------------------------------------------------

namespace {

struct FixedAddress {
  const wchar_t* address;
  const wchar_t* mimeType;
  const wchar_t* resource;
};

// Each address is compared whole against the lower-cased request without query and fragment, so
// every address here must be written in lower case. For example, "zuv:good.png" serves resource
// 16_16_ALRIGHT as image/png.
constexpr FixedAddress kFixedAddresses[] = {
    {L"zuv:excellent.gif", L"image/gif", L"16_16_TRUSTED_GIF"},
    {L"zuv:good.gif", L"image/gif", L"16_16_ALRIGHT_GIF"},
    {L"zuv:unsatisfactory.gif", L"image/gif", L"16_16_CAUTION_GIF"},
    {L"zuv:poor.gif", L"image/gif", L"16_16_NOT_SAFE_GIF"},
    {L"zuv:verypoor.gif", L"image/gif", L"16_16_DANGER_GIF"},
    {L"zuv:unknown.gif", L"image/gif", L"16_16_NO_REP_AVAILABLE_GIF"},
    {L"zuv:excellent.png", L"image/png", L"16_16_TRUSTED"},
    {L"zuv:good.png", L"image/png", L"16_16_ALRIGHT"},
    {L"zuv:unsatisfactory.png", L"image/png", L"16_16_CAUTION"},
    {L"zuv:poor.png", L"image/png", L"16_16_NOT_SAFE"},
    {L"zuv:verypoor.png", L"image/png", L"16_16_DANGER"},
    {L"zuv:unknown.png", L"image/png", L"16_16_NO_REP_AVAILABLE"},
    {L"zuv:loading", L"text/html", L"LOADING_HTML"},
    {L"zuv:blocked", L"text/html", L"BLOCKED_HTML"},
    {L"zuv:settings", L"text/html", L"SETTINGS_HTML"},
    {L"zuv:sample", L"text/html", L"SAMPLE_HTML"},
};

// Tried in this order; the first found wins.
constexpr FixedAddress kSuffixes[] = {
    {L"_GIF", L"image/gif", nullptr},
    {L"_HTML", L"text/html", nullptr},
    {L"_JS", L"text/javascript", nullptr},
    {L"_CSS", L"text/css", nullptr},
};

// The array holds four characters plus the terminating zero, and Interpret cuts by that count.
constexpr wchar_t kScheme[] = L"zuv:";

// Only A to Z are folded and every other character keeps its case.
std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

}  // namespace

std::wstring CZUVProtocol::MimeTypeOfName(const std::wstring& name) {
  // Looked for after the first character, with letter case as written.
  for (const FixedAddress& suffix : kSuffixes) {
    // The match may lie anywhere after the first character, and letter case counts. "menu_CSS"
    // gives text/css, "A_HTML_GIF" gives image/gif because _GIF is tried first, and "menu_css" or
    // "_GIF" alone fall through to image/png.
    if (name.find(suffix.address, 1) != std::wstring::npos) return suffix.mimeType;
  }
  return L"image/png";
}

CZUVProtocol::Address CZUVProtocol::Interpret(const std::wstring& url) {
  Address out;
  // Example: "ZUV:Settings?x=1#top" is cut to "zuv:settings", which matches the table and yields
  // SETTINGS_HTML as text/html.
  std::wstring cut = LowerAscii(url.substr(0, url.find_first_of(L"?#")));
  for (const FixedAddress& row : kFixedAddresses) {
    if (cut != row.address) continue;
    out.interpreted = cut;
    out.resource = row.resource;
    out.mimeType = row.mimeType;
    return out;
  }
  // This test is case sensitive, unlike the table. "ZUV:menu_JS" comes back with only
  // `interpreted` set, so Start refuses it.
  if (!url.starts_with(kScheme)) {
    out.interpreted = url;
    return out;
  }
  // std::size counts the terminating zero, so 5 - 1 = 4 characters are cut. The rest, query
  // included, becomes the name: "zuv:menu_JS" gives "menu_JS" as text/javascript.
  out.resource = url.substr(std::size(kScheme) - 1);
  out.interpreted = out.resource;
  out.mimeType = MimeTypeOfName(out.resource);
  return out;
}

bool CZUVProtocol::OpenResource(const std::wstring& name) {
  // With accessible set, "16_16_TRUSTED" is tried first as "ACC_16_16_TRUSTED". Open closes before
  // each search, so the second attempt starts from nothing open.
  if (accessible_ && resource_.Open(L"ACC_" + name)) return true;
  return resource_.Open(name);
}

// --- Start and Read ---------------------------------------------------------------------

HRESULT CZUVProtocol::Start(const std::wstring& url, IInternetProtocolSink* sink, IInternetBindInfo*, uint32_t,
                            uintptr_t) {
  try {
    ZUV_TRACE(L"CZUVProtocol::Start()\n");
    if (!sink) return E_POINTER;
    // The raw address is reported first, then the interpreted one, even when the address is
    // refused below.
    sink->ReportProgress(BINDSTATUS_FINDINGRESOURCE, url);
    Address address = Interpret(url);
    sink->ReportProgress(BINDSTATUS_CONNECTING, address.interpreted);
    // Only an address outside the scheme, or "zuv:" alone, leaves the resource empty. The fallback
    // path always sets a MIME type.
    if (address.resource.empty() || address.mimeType.empty()) return INET_E_CANNOT_CONNECT;
    if (!OpenResource(address.resource)) return INET_E_CANNOT_CONNECT;

    sink->ReportProgress(BINDSTATUS_SENDINGREQUEST, address.interpreted);
    // Scripts and style sheets go as declared; the browser checks every other type itself.
    bool raw = address.mimeType == L"text/javascript" || address.mimeType == L"text/css";
    sink->ReportProgress(raw ? BINDSTATUS_RAWMIMETYPE : BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, address.mimeType);
    // One report covers every byte, flagged as first, last and fully available, with progress 0 of
    // the size.
    sink->ReportData(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE, 0,
                     static_cast<uint32_t>(resource_.Size()));
    // The result is reported before Start returns. The browser then pulls the bytes through Read
    // from position 0.
    sink->ReportResult(S_OK, 0, L"");
    return S_OK;
  }
  ZUV_CATCH_ALL(L"CZUVProtocol::Start", E_FAIL)
}

HRESULT CZUVProtocol::Read(void* buffer, uint32_t count, uint32_t& read) {
  ZUV_TRACE(L"CZUVProtocol::Read()\n");
  read = 0;
  // Before Start, or after a refused Start, nothing is open.
  if (!resource_.IsOpen()) return E_FAIL;
  // At the end, S_FALSE comes before the buffer check, so a null buffer there is not an error.
  if (resource_.Position() >= resource_.Size()) return S_FALSE;
  if (!buffer) return E_POINTER;
  read = static_cast<uint32_t>(resource_.Read(buffer, count));
  // The call that delivers the last bytes already answers S_FALSE. With 10 bytes and count 4, Read
  // gives 4 (S_OK), 4 (S_OK), 2 (S_FALSE), then 0 (S_FALSE).
  return resource_.Position() >= resource_.Size() ? S_FALSE : S_OK;
}

// --- The other methods ------------------------------------------------------------------

HRESULT CZUVProtocol::Seek(int64_t, uint32_t, uint64_t&) {
  ZUV_TRACE(L"CZUVProtocol::Seek()\n");
  // Read moves only forward; no repositioning is offered.
  return E_NOTIMPL;
}

HRESULT CZUVProtocol::LockRequest(uint32_t) {
  ZUV_TRACE(L"CZUVProtocol::LockRequest()\n");
  // The bytes stay in the module image while the object lives, so there is nothing to hold.
  return S_OK;
}

HRESULT CZUVProtocol::UnlockRequest() {
  ZUV_TRACE(L"CZUVProtocol::UnlockRequest()\n");
  return S_OK;
}

HRESULT CZUVProtocol::Continue(void*) {
  ZUV_TRACE(L"CZUVProtocol::Continue()\n");
  return S_OK;
}

HRESULT CZUVProtocol::Abort(HRESULT, uint32_t) {
  ZUV_TRACE(L"CZUVProtocol::Abort()\n");
  return S_OK;
}

// The resource stays mapped until the last Release, so Read still works after Terminate.
HRESULT CZUVProtocol::Terminate(uint32_t) {
  ZUV_TRACE(L"CZUVProtocol::Terminate()\n");
  return S_OK;
}

HRESULT CZUVProtocol::Suspend() {
  ZUV_TRACE(L"CZUVProtocol::Suspend()\n");
  return E_NOTIMPL;
}

HRESULT CZUVProtocol::Resume() {
  ZUV_TRACE(L"CZUVProtocol::Resume()\n");
  return E_NOTIMPL;
}

HRESULT CZUVProtocol::ParseUrl(const std::wstring&, uint32_t, uint32_t, std::wstring&) {
  ZUV_TRACE(L"CZUVProtocol::ParseUrl()\n");
  // INET_E_DEFAULT_ACTION tells urlmon to apply its own default handling.
  return INET_E_DEFAULT_ACTION;
}

HRESULT CZUVProtocol::CombineUrl(const std::wstring&, const std::wstring&, uint32_t, std::wstring&) {
  ZUV_TRACE(L"CZUVProtocol::CombineUrl()\n");
  return INET_E_DEFAULT_ACTION;
}

HRESULT CZUVProtocol::CompareUrl(const std::wstring&, const std::wstring&, uint32_t) {
  ZUV_TRACE(L"CZUVProtocol::CompareUrl()\n");
  return INET_E_DEFAULT_ACTION;
}

HRESULT CZUVProtocol::QueryInfo(const std::wstring&, uint32_t, uint32_t, void*, uint32_t, uint32_t&) {
  ZUV_TRACE(L"CZUVProtocol::QueryInfo()\n");
  return INET_E_DEFAULT_ACTION;
}
