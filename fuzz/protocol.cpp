// Fuzz target for CZUVProtocol: addresses from outside (any "zuv:" link or image source a
// page holds reaches the handler), input as UTF-8.
//
// Invariants: nothing crashes; Start reports the address first, answers S_OK or
// INET_E_CANNOT_CONNECT, and on S_OK reports one of the five MIME types and a size that the
// reads deliver exactly, the last read answering S_FALSE; addresses that differ only in the
// letter case of a fixed-table address name the same resource.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "page/ZUVProtocol.h"
#include "platform/kernel/Text.h"

namespace {

using zuvfuzz::Check;

class Sink final : public zuv::com::Object<IInternetProtocolSink> {
 public:
  HRESULT ReportProgress(uint32_t status, const std::wstring& text) override {
    if (reports++ == 0) Check(status == BINDSTATUS_FINDINGRESOURCE && text == url, "the address first");
    if (status == BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE || status == BINDSTATUS_RAWMIMETYPE) mimeType = text;
    return S_OK;
  }
  HRESULT ReportData(uint32_t, uint32_t, uint32_t max) override {
    size = max;
    return S_OK;
  }
  HRESULT ReportResult(HRESULT hr, uint32_t, const std::wstring&) override {
    Check(hr == S_OK, "only success is reported");
    return S_OK;
  }

  std::wstring url, mimeType;
  uint32_t reports = 0, size = 0;
};

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

// The address as the fixed table compares it; a table hit is interpreted as exactly this,
// which no other "zuv:" address can be (its name would hold the "?" or "#" that was cut).
std::wstring TableForm(const std::wstring& url) {
  std::wstring cut = url.substr(0, url.find_first_of(L"?#"));
  for (wchar_t& c : cut) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return cut;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Never the user's own hive: a profile of our own unless the runner gave one.
  if (const char* home = std::getenv("ZUV_HOME"); home == nullptr || *home == 0) {
    static char folder[] = "/tmp/zuvfuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("ZUV_HOME", folder, 1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring url = zuv::platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  ComPtr<IInternetProtocol> protocol;
  Check(CZUVProtocol::CreateInstance(nullptr, IInternetProtocol::kIID, reinterpret_cast<void**>(protocol.Receive())) ==
            S_OK,
        "the handler is made");
  ComPtr<Sink> sink(new Sink);
  sink->url = url;
  HRESULT hr = protocol->Start(url, sink.get(), nullptr, 0, 0);
  Check(hr == S_OK || hr == INET_E_CANNOT_CONNECT, "Start's answers");
  Check(sink->reports >= 2, "finding and connecting are reported");
  if (hr == S_OK) {
    const std::wstring& mime = sink->mimeType;
    Check(mime == L"text/html" || mime == L"text/css" || mime == L"text/javascript" || mime == L"image/png" ||
              mime == L"image/gif",
          "a known MIME type");
    uint32_t total = 0, read = 0;
    char buffer[4096];
    HRESULT step = S_OK;
    while (step == S_OK) {
      step = protocol->Read(buffer, sizeof buffer, read);
      total += read;
    }
    Check(step == S_FALSE && total == sink->size, "the reads deliver the reported size");
  }

  CZUVProtocol::Address address = CZUVProtocol::Interpret(url);
  if (!address.resource.empty() && address.interpreted == TableForm(url)) {
    CZUVProtocol::Address upper = CZUVProtocol::Interpret(Upper(url));
    Check(upper.resource == address.resource && upper.mimeType == address.mimeType, "the table ignores case");
  }
  return 0;
}
