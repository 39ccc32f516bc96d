/*
 * Finds a scheme's handler class in the registry and runs one request through it on the calling
 * thread. The handler is created in-process and started with a Sink that serves as both its
 * protocol sink and its bind info. The Sink records the MIME type and the reported result, and the
 * body is then read in 8192-byte pieces. CoInternetIsFeatureEnabled answers feature queries.
 */
#include "platform/urlmon/Urlmon.h"

#include "platform/com/ComClasses.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"

namespace zuv::urlmon {

namespace zp = zuv::platform;

namespace {
// Collects what the handler reports; used on the requesting thread only.
class Sink final : public com::Object<IInternetProtocolSink, IInternetBindInfo> {
 public:
  HRESULT ReportProgress(uint32_t status, const std::wstring& text) override {
    // Both kinds of MIME report overwrite mimeType, so the last one wins.
    if (status == BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE || status == BINDSTATUS_RAWMIMETYPE) {
      mimeType = zp::WideToUtf8(text);
    }
    return S_OK;
  }
  HRESULT ReportData(uint32_t, uint32_t, uint32_t) override { return S_OK; }
  HRESULT ReportResult(HRESULT hr, uint32_t, const std::wstring&) override {
    result = hr;
    reported = true;
    return S_OK;
  }
  HRESULT GetBindInfo(uint32_t& flags, BINDINFO& info) override {
    flags = 0;
    // The handler gets no bind flags and a BINDINFO that holds only its size.
    info = BINDINFO{};
    return S_OK;
  }

  std::string mimeType;
  HRESULT result = S_OK;
  bool reported = false;
};
}  // namespace

bool FindProtocolHandler(const std::wstring& scheme, CLSID& clsid) {
  // HKCU is tried first; a key without a CLSID that parses falls through to HKLM.
  for (zp::Hive hive : {zp::Hive::CurrentUser, zp::Hive::LocalMachine}) {
    zp::RegKey key;
    if (key.Open(hive, L"Software\\Classes\\PROTOCOLS\\Handler\\" + scheme) != zp::ERROR_SUCCESS) continue;
    std::wstring text;
    if (key.QueryString(L"CLSID", text) == zp::ERROR_SUCCESS && GuidFromString(text, clsid)) return true;
  }
  return false;
}

HRESULT RunProtocolRequest(REFCLSID handler, const std::wstring& url, ProtocolResult& out, size_t maxBytes) {
  out = ProtocolResult{};
  ComPtr<IInternetProtocol> protocol;
  HRESULT hr = CoCreateInstance(handler, nullptr, CLSCTX_INPROC_SERVER, IInternetProtocol::kIID,
                                reinterpret_cast<void**>(protocol.Receive()));
  // The assignment's value is returned, so out.result and the return value always match.
  if (FAILED(hr)) return out.result = hr;
  ComPtr<Sink> sink(new Sink);
  hr = protocol->Start(url, sink.get(), sink.get(), 0, 0);
  if (FAILED(hr)) {
    protocol->Terminate(0);
    return out.result = hr;
  }
  // A handler may report a failure through the sink while Start itself succeeds; that result ends
  // the request before any Read.
  if (sink->reported && FAILED(sink->result)) {
    protocol->Terminate(0);
    return out.result = sink->result;
  }
  char buffer[8192];
  while (out.body.size() < maxBytes) {
    uint32_t read = 0;
    hr = protocol->Read(buffer, sizeof buffer, read);
    // A failing Read keeps the bytes already read, and its HRESULT becomes out.result.
    if (FAILED(hr)) break;
    out.body.append(buffer, read);
    // S_FALSE marks the end of data; the bytes of that last Read are appended first.
    if (hr == S_FALSE) break;
  }
  protocol->Terminate(0);
  out.mimeType = sink->mimeType;
  // A request that ended with S_FALSE is reported as S_OK.
  return out.result = FAILED(hr) ? hr : S_OK;
}

}  // namespace zuv::urlmon

extern "C" HRESULT CoInternetIsFeatureEnabled(uint32_t feature, uint32_t) {
  // Only feature 19 is on; flags are ignored.
  return feature == FEATURE_TABBED_BROWSING ? S_OK : S_FALSE;
}
