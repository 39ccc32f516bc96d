// The request engine: the API host's address, sending through the XML HTTP request,
// completion objects' bookkeeping, status checks, the nonce table, the request mutex, Poke.
//
// Sections: settings; sending; status; response helpers; the request mutex; nonces; Poke.
#include <vector>

#include "foundation/ZUVFoundation.h"
#include "platform/com/ComClasses.h"
#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"

namespace zp = zuv::platform;

namespace {

// The GUID text that names the request mutex, followed by "-" and the user's SID.
constexpr wchar_t kReMutexGuid[] = L"3B7E9C14-5A2D-4F86-9E0B-C41D7A25F963";

// ApiRoot leaves the port out of the URL when it equals the default for the scheme.
constexpr wchar_t kDefaultApiHost[] = L"api.zuv.example";
constexpr uint32_t kDefaultHttpPort = 80;
constexpr uint32_t kDefaultHttpsPort = 443;

// An empty stored string counts as unset, so the fallback is used; for api_ca_file the fallback is
// itself empty.
std::wstring StrSetting(CZUVPrefs& prefs, const wchar_t* name, const wchar_t* fallback) {
  std::wstring value;
  if (!prefs.GetStr(name, value) || value.empty()) value = fallback;
  return value;
}

// A stored 0 or a value above 65535, such as 70000, falls back to the default port.
uint32_t IntSetting(CZUVPrefs& prefs, const wchar_t* name, uint32_t fallback) {
  uint32_t value = 0;
  if (!prefs.GetInt(name, value) || value == 0 || value > 65535) value = fallback;
  return value;
}

}  // namespace

// --- Settings -------------------------------------------------------------------------
const CZUVAPI::ServiceSettings& CZUVAPI::Settings() {
  // Read once per client, so later changes to the settings are not seen by this client.
  if (settings_.read) return settings_;
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  settings_.host = StrSetting(prefs, L"api_host", kDefaultApiHost);
  settings_.httpPort = IntSetting(prefs, L"api_http_port", kDefaultHttpPort);
  settings_.httpsPort = IntSetting(prefs, L"api_https_port", kDefaultHttpsPort);
  settings_.caFile = StrSetting(prefs, L"api_ca_file", L"");
  settings_.read = true;
  return settings_;
}

std::wstring CZUVAPI::ApiRoot(bool secure) {
  const ServiceSettings& settings = Settings();
  uint32_t port = secure ? settings.httpsPort : settings.httpPort;
  std::wstring root = (secure ? L"https://" : L"http://") + settings.host;
  if (port != (secure ? kDefaultHttpsPort : kDefaultHttpPort)) root += L":" + std::to_wstring(port);
  return root;
}

// --- Sending --------------------------------------------------------------------------
bool CZUVAPI::SendAsyncRequest(const std::wstring& url, CZUVAPI* client, Handler handler,
                               const std::wstring& context, void* extra) {
  try {
    ZUV_TRACE(L"CZUVAPI::SendAsyncRequest(\"%s\")\n", url);
    ComPtr<IXMLHTTPRequest> request;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(kXmlHttpProgId, clsid);
    if (SUCCEEDED(hr)) {
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IXMLHTTPRequest::kIID,
                            reinterpret_cast<void**>(request.Receive()));
    }
    if (FAILED(hr) || !request) {
      ZUV_TRACE(L"CZUVAPI::SendAsyncRequest: CreateInstance failed\n");
      return false;
    }
    // The CA file that the API host's certificates are checked against; empty: the system's.
    zuv::msxml::SetCaFile(zp::WideToUtf8(Settings().caFile));

    // The non-throwing new makes an allocation failure return false here instead of passing
    // through the catch.
    auto* event = new (std::nothrow) XMLHttpEvent(request.get(), client, handler, context, extra);
    if (!event) {
      ZUV_TRACE(L"CZUVAPI::SendAsyncRequest: Failed to create XMLHttpEvent\n");
      return false;
    }
    // The event is entered before open and send, so when either fails, deleting the event also
    // removes its entry. With a null client the event is in no table, and no DestroyRequests call
    // can reach it.
    if (client) client->requests_[event] = context;

    // An asynchronous GET (the true argument) with no user or password; its completion arrives
    // through the event object.
    if (FAILED(request->open(L"GET", url, VARIANT(true), VARIANT(), VARIANT()))) {
      ZUV_TRACE(L"CZUVAPI::SendAsyncRequest: open failed\n");
      delete event;
      return false;
    }
    if (FAILED(request->send(VARIANT()))) {
      ZUV_TRACE(L"CZUVAPI::SendAsyncRequest: send failed\n");
      delete event;
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::SendAsyncRequest", false)
}

void CZUVAPI::DestroyRequests() {
  // The pointers are copied first because deleting an event erases its own entry, which would
  // invalidate an iteration over requests_.
  std::vector<XMLHttpEvent*> outstanding;
  outstanding.reserve(requests_.size());
  for (auto& [event, context] : requests_) outstanding.push_back(event);
  for (XMLHttpEvent* event : outstanding) delete event;  // each leaves the table itself
  requests_.clear();
}

// --- Status ---------------------------------------------------------------------------
int CZUVAPI::CheckRequestStatus(IXMLHTTPRequest* request) {
  try {
    int32_t state = 0;
    // A null request or an unreadable state counts as finished with failure, so handlers stop
    // waiting instead of polling forever.
    if (!request || FAILED(request->get_readyState(state))) {
      ZUV_TRACE(L"CZUVAPI::CheckRequestStatus: get_readyState failed\n");
      return 1;
    }
    ZUV_TRACE(L"CZUVAPI::CheckRequestStatus: state %ld\n", state);
    // readyState 4 is the XMLHttpRequest "complete" state; any earlier state means not finished.
    if (state != 4) return 0;
    int32_t status = 0;
    if (FAILED(request->get_status(status))) {
      ZUV_TRACE(L"CZUVAPI::CheckRequestStatus: get_status failed\n");
      return 1;
    }
    ZUV_TRACE(L"CZUVAPI::CheckRequestStatus: status %ld\n", status);
    // Only 200 counts as success; for example, 204 or 304 return 1 just as 500 does.
    return status == 200 ? -1 : 1;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::CheckRequestStatus", 1)
}

// --- Response helpers -----------------------------------------------------------------
ComPtr<IXMLDOMDocument> CZUVAPI::ResponseDocument(IXMLHTTPRequest* request) {
  ComPtr<IDispatch> dispatch;
  ComPtr<IXMLDOMDocument> document;
  // The result stays null when there is no response XML or when the object does not support the
  // document interface.
  if (request && SUCCEEDED(request->get_responseXML(dispatch)) && dispatch) dispatch.As(document);
  return document;
}

void CZUVAPI::TraceResponse(IXMLHTTPRequest* request, const wchar_t* handler) {
  if (!ZUVIsTracing() || !request) return;
  std::wstring text;
  if (SUCCEEDED(request->get_responseText(text)) && !text.empty()) {
    ZUV_TRACE(L"CZUVAPI::%s: server response:\n%s\n", handler, text);
  }
}

// --- The request mutex ----------------------------------------------------------------
bool CZUVAPI::CreateReMutex() {
  try {
    // Opened once per object; the name joins the GUID and the user's SID, so processes of the same
    // user share one mutex.
    if (reMutex_.IsOpen()) return true;
    std::wstring sid;
    ZUVGetCurrentUserTextualSid(sid);
    zp::ErrorCode error = zp::ERROR_SUCCESS;
    if (reMutex_.Open(std::wstring(kReMutexGuid) + L"-" + sid, error)) return true;
    // The error code decides which step the trace names; either way an error report is raised and
    // false is returned.
    if (error == zp::ERROR_ACCESS_DENIED) {
      ZUV_TRACE(L"CZUVAPI::CreateReMutex: OpenMutex failed with %u\n", error);
    } else {
      ZUV_TRACE(L"CZUVAPI::CreateReMutex: CreateMutex failed with %u\n", error);
    }
    CZUVError::ReportError(L"0", L"CZUVAPI::CreateReMutex", ZUV_WFILE, __LINE__);
    return false;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::CreateReMutex", false)
}

bool CZUVAPI::TryTakeReMutex() {
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  // A zero timeout never waits. Abandoned counts as taken, because ownership passes to this thread
  // even though the previous holder ended without releasing it.
  zp::WaitResult result = reMutex_.Wait(0, error);
  if (result != zp::WaitResult::Acquired && result != zp::WaitResult::Abandoned) return false;
  // Each successful take adds one level, because the same thread may take the recursive mutex
  // again; every level needs its own release.
  ++reMutexHolds_;
  return true;
}

void CZUVAPI::ReleaseReMutex() {
  // Without this check, a release by an object holding no level would give up a level it never
  // took.
  if (reMutexHolds_ == 0) return;
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  reMutex_.Release(error);
  --reMutexHolds_;
}

// --- Nonces ---------------------------------------------------------------------------
void CZUVAPI::ClearNonces(const std::wstring& nonces) {
  try {
    size_t start = 0;
    // The test uses <= so that the token after the last blank is read. For example, "a b" yields
    // "a" and then "b"; doubled or trailing blanks give empty tokens, which are skipped, and an
    // empty string ends after one empty token.
    while (start <= nonces.size()) {
      size_t end = nonces.find(L' ', start);
      if (end == std::wstring::npos) end = nonces.size();
      std::wstring token = nonces.substr(start, end - start);
      start = end + 1;
      if (token.empty()) continue;
      ZUV_TRACE(L"CZUVAPI::ClearNonces: removing %s\n", token);
      auto it = nonces_.find(token);
      // Nonces not in the table are ignored, so clearing the same nonce twice does nothing more.
      if (it == nonces_.end()) continue;
      // The target's in-progress mark is cleared before its nonce is forgotten; with no cache,
      // only the table entry goes.
      if (cache_) cache_->SetInprogress(it->second, 0);
      nonces_.erase(it);
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVAPI::ClearNonces")
}

// --- Poke -----------------------------------------------------------------------------
bool CZUVAPI::Poke(const std::wstring& url) {
  try {
    ZUV_TRACE(L"CZUVAPI::Poke(\"%s\")\n", url);
    // Registered with this client, so the destructor can destroy it while in flight; the context
    // is empty and the answer goes unused.
    return SendAsyncRequest(url, this, &CZUVAPI::OnIgnoreEvent, std::wstring(), nullptr);
  }
  ZUV_CATCH_ALL(L"CZUVAPI::Poke", false)
}

int CZUVAPI::OnIgnoreEvent(IXMLHTTPRequest* request, const std::wstring&, void*) {
  try {
    ZUV_TRACE(L"CZUVAPI::OnIgnoreEvent()\n");
    // A success (-1) and a failure (1) both return 1 to end the request; only "not finished" keeps
    // it waiting.
    return CheckRequestStatus(request) == 0 ? 0 : 1;
  }
  ZUV_CATCH_ALL(L"CZUVAPI::OnIgnoreEvent", 1)
}
